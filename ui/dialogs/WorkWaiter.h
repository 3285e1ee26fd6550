#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;
class WaitingDialog;

// Keeps the user waiting in a WaitingDialog while some work runs elsewhere.
// The end of the work (finish) is taken from the moment arm() is called,
// before the work starts, so an end that comes before the box is shown
// means no box at all, and one that comes while it shows closes it.
class WorkWaiter : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The work is about to start.
    void arm();
    // Runs the box modally, centred over `centre`, until finish(); returns at
    // once when the work has ended already.
    void wait(const QString& text, QWidget* centre);
    bool isWaiting() const { return m_pending; }

public slots:
    void finish();

private:
    bool m_pending = false;
    QPointer<WaitingDialog> m_dialog;
};
