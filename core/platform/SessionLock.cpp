#include "core/platform/SessionLock.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>

namespace {

const char kLogindService[] = "org.freedesktop.login1";
const char kLogindPath[] = "/org/freedesktop/login1";
const char kLogindManager[] = "org.freedesktop.login1.Manager";
const char kLogindSession[] = "org.freedesktop.login1.Session";

// The screen savers announce their state under these interfaces.
const char* const kScreenSaverInterfaces[] = {
    "org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver", "org.mate.ScreenSaver",
    "org.cinnamon.ScreenSaver", "org.xfce.ScreenSaver",
};

} // namespace

SessionLock::SessionLock(QObject* parent)
    : SessionLock(QDBusConnection::sessionBus(), QDBusConnection::systemBus(), parent)
{
}

SessionLock::SessionLock(const QDBusConnection& sessionBus, const QDBusConnection& systemBus, QObject* parent)
    : QObject(parent)
    , m_sessionBus(sessionBus)
    , m_systemBus(systemBus)
{
    listenToScreenSavers();
    askForLogindSession();
}

void SessionLock::listenToScreenSavers()
{
    if (!m_sessionBus.isConnected()) {
        qDebug() << "SessionLock: no session bus";
        return;
    }
    // Any sender: the screen saver's bus name differs from desktop to desktop.
    for (const char* interface : kScreenSaverInterfaces)
        m_sessionBus.connect(QString(), QString(), QLatin1String(interface), QStringLiteral("ActiveChanged"),
                             this, SLOT(onScreenSaverActiveChanged(bool)));
}

void SessionLock::askForLogindSession()
{
    if (!m_systemBus.isConnected()) {
        qDebug() << "SessionLock: no system bus";
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kLogindService), QLatin1String(kLogindPath),
                                                       QLatin1String(kLogindManager),
                                                       QStringLiteral("GetSessionByPID"));
    call << quint32(QCoreApplication::applicationPid());
    auto* watcher = new QDBusPendingCallWatcher(m_systemBus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &SessionLock::onSessionPathReply);
}

void SessionLock::onSessionPathReply(QDBusPendingCallWatcher* call)
{
    call->deleteLater();
    const QDBusPendingReply<QDBusObjectPath> reply = *call;
    if (reply.isError()) {
        qDebug() << "SessionLock: no logind session:" << reply.error().message();
        return;
    }
    m_sessionPath = reply.value().path();
    // Only logind itself speaks for the session, and only for ours.
    m_systemBus.connect(QLatin1String(kLogindService), m_sessionPath, QLatin1String(kLogindSession),
                        QStringLiteral("Lock"), this, SLOT(onSessionLock()));
    m_systemBus.connect(QLatin1String(kLogindService), m_sessionPath, QLatin1String(kLogindSession),
                        QStringLiteral("Unlock"), this, SLOT(onSessionUnlock()));
    emit logindSessionFound(m_sessionPath);
}

void SessionLock::onScreenSaverActiveChanged(bool active)
{
    setLocked(active);
}

void SessionLock::onSessionLock()
{
    setLocked(true);
}

void SessionLock::onSessionUnlock()
{
    setLocked(false);
}

void SessionLock::setLocked(bool value)
{
    if (value == m_locked)
        return;
    m_locked = value;
    qDebug() << (value ? "Desktop session locked" : "Desktop session unlocked");
    if (value)
        emit locked();
    else
        emit unlocked();
}
