#pragma once

#include <QObject>
#include <QString>

// Watches the commits of the account's database for the disk: the first one
// the disk fails (no space left, an I/O error) makes the user's notice, the
// first one stored after that takes it back, and what waited for space (the
// reports owed, kept in storage) goes then. Worker thread.
class StorageWatch : public QObject
{
    Q_OBJECT
public:
    explicit StorageWatch(QObject* parent = nullptr) : QObject(parent) {}

    // An outermost commit ended (Database::CommitListener).
    void commitEnded(bool stored, bool diskFailed);
    // The account was left: its notice goes with it.
    void reset();
    bool diskFailing() const { return m_failing; }
    // The notice while the disk fails.
    static QString fullText();

signals:
    // The text to show the user; empty: nothing (any more).
    void storageNotice(QString text);
    // A commit was stored after the disk had failed: there is space again.
    void diskWritable();

private:
    bool m_failing = false;
};
