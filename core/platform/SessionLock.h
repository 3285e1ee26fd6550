#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

class QDBusPendingCallWatcher;

// Follows the lock of the desktop session: the screen saver's ActiveChanged
// signal on the session bus (the freedesktop name and the desktops' own) and
// logind's Lock and Unlock of this process's own session on the system bus.
// Reports each change once, whichever source sees it first.
class SessionLock : public QObject
{
    Q_OBJECT
public:
    // Listens on the user's session bus and the system bus.
    explicit SessionLock(QObject* parent = nullptr);
    // Listens on the given buses (tests pass a private bus for both).
    SessionLock(const QDBusConnection& sessionBus, const QDBusConnection& systemBus, QObject* parent = nullptr);

    bool isLocked() const { return m_locked; }
    // The logind session followed, once known (empty without logind).
    QString logindSessionPath() const { return m_sessionPath; }

signals:
    void locked();
    void unlocked();
    void logindSessionFound(QString path);

private slots:
    void onScreenSaverActiveChanged(bool active);
    void onSessionLock();
    void onSessionUnlock();
    void onSessionPathReply(QDBusPendingCallWatcher* call);

private:
    void listenToScreenSavers();
    void askForLogindSession();
    void setLocked(bool value);

    QDBusConnection m_sessionBus;
    QDBusConnection m_systemBus;
    QString m_sessionPath;
    bool m_locked = false;
};
