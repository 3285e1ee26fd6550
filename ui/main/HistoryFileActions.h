#pragma once

#include "core/SecureBuffer.h"
#include "ui/dialogs/WorkWaiter.h"

#include <QObject>
#include <QString>

#include <functional>

class QWidget;

// "Export history" and "Import history" of the main menu: the file and the
// passphrase are asked for, the storage does the work while the user waits,
// and its result is shown in a box. The passphrase leaves here only as a
// new[] buffer that the receiver wipes.
class HistoryFileActions : public QObject
{
    Q_OBJECT
public:
    explicit HistoryFileActions(QWidget* main, QObject* parent = nullptr);

    // The text that keys an export file: the Base64 of the passphrase's UTF-8
    // bytes, so every passphrase keys the file the same way whatever it holds.
    static SecureBuffer fileKey(const SecureBuffer& passphrase);
    // Whether the program is locked: then its history is closed, and the
    // actions say so instead of asking for a file.
    void setLockedCheck(std::function<bool()> locked) { m_locked = std::move(locked); }
    // Whether an account is signed in (maybe offline since): signed out
    // there is no history to export or import into, and nothing is asked.
    void setAccountCheck(std::function<bool()> open) { m_accountOpen = std::move(open); }

signals:
    // password: a new[] buffer of password_len bytes for the receiver to wipe.
    void exportHistory(QString filepath, char* password, int password_len, QString username);
    void importHistory(QString filepath, char* password, int password_len, QString username);

public slots:
    void runExport();
    void runImport();
    void exportFinished(int count, QString error);
    void importFinished(int totalCount, int count, QString error);

private:
    void run(bool import);
    // Hands the key to whoever listens; false (key wiped) when nobody does.
    bool handOver(bool import, const QString& path, SecureBuffer key);
    void showResult(bool import);

    QWidget* m_main;
    std::function<bool()> m_locked;
    std::function<bool()> m_accountOpen;
    WorkWaiter m_waiter;
    int m_totalCount = 0;
    int m_count = 0;
    QString m_error;
};
