/*
 * Starts a bus daemon and learns its address from the first line it prints; connect() and
 * sendSignal() then use that address. If the daemon fails to start or prints nothing in time, the
 * address stays empty, which is how isRunning() reports failure.
 */
#include "tests/support/PrivateBus.h"
#include "tests/support/Waits.h"

PrivateBus::PrivateBus()
{
    // With --nofork the daemon stays the direct child of m_daemon, so the destructor's terminate()
    // and kill() reach it.
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                    QStringLiteral("--address=unix:tmpdir=/tmp"), QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted(TestWait::kEvent))
        return;
    // A read may bring only part of the line, so this goes on until a whole one is there or a wait
    // fails.
    while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(TestWait::kEvent)) {
    }
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
}

PrivateBus::~PrivateBus()
{
    // Qt keeps named connections until they are disconnected, so the ones recorded by connect()
    // are dropped here, before the daemon stops.
    for (const QString& name : m_connections)
        QDBusConnection::disconnectFromBus(name);
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(TestWait::kEvent))
            m_daemon.kill();
        m_daemon.waitForFinished(TestWait::kEvent);
    }
}

QDBusConnection PrivateBus::connect(const QString& name) const
{
    m_connections << name;
    return QDBusConnection::connectToBus(m_address, name);
}

bool PrivateBus::sendSignal(const QString& path, const QString& member, const QStringList& arguments) const
{
    QProcess send;
    send.start(QStringLiteral("dbus-send"),
               QStringList{QStringLiteral("--bus=") + m_address, QStringLiteral("--type=signal"), path, member}
                   + arguments);
    return send.waitForFinished(TestWait::kEvent) && send.exitStatus() == QProcess::NormalExit && send.exitCode() == 0;
}
