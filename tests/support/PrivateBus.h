#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>

// A D-Bus daemon of the test's own (dbus-daemon --session), so that signals
// sent in a test reach nobody else and nothing of the desktop reaches the test.
class PrivateBus
{
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool isRunning() const { return !m_address.isEmpty(); }
    QString address() const { return m_address; }
    // A new connection to the bus under a name of its own.
    QDBusConnection connect(const QString& name) const;
    // Sends a signal with dbus-send: object path, "interface.Member", typed arguments
    // as dbus-send takes them ("boolean:true"). True when dbus-send succeeded.
    bool sendSignal(const QString& path, const QString& member, const QStringList& arguments = {}) const;

private:
    QProcess m_daemon;
    QString m_address;
    mutable QStringList m_connections;
};
