#pragma once

#include <QNetworkProxy>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A proxy from Debian's packages started on a free loopback port with a
// generated configuration: tinyproxy (HTTP CONNECT, optional Basic
// authentication) or dante's danted (SOCKS5 without authentication; its
// user/password method checks system accounts, which tests do not create).
class SystemProxy
{
public:
    enum Kind { Tinyproxy, Dante };

    SystemProxy() = default;
    ~SystemProxy();
    SystemProxy(const SystemProxy&) = delete;
    SystemProxy& operator=(const SystemProxy&) = delete;

    // user/password: tinyproxy's BasicAuth; must be empty for dante.
    bool start(Kind kind, const QString& user = QString(), const QString& password = QString());
    void stop();
    quint16 port() const { return m_port; }
    QNetworkProxy networkProxy(const QString& user = QString(), const QString& password = QString()) const;
    // Configuration problems and the proxy's own output.
    QString output() const;

private:
    Kind m_kind = Tinyproxy;
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};
