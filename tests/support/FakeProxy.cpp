/*
 * Starts the proxy script in one of its modes and describes it as a QNetworkProxy for the client
 * under test.
 */
#include "tests/support/FakeProxy.h"

FakeProxy::FakeProxy(QObject* parent)
    : ScriptProcess(parent)
{
}

bool FakeProxy::start(Mode mode, const QStringList& extraArguments)
{
    m_mode = mode;
    // Indexed by Mode, so the order must match the enum.
    static const char* const names[] = {"socks5", "http-endless", "silent"};
    return ScriptProcess::start(QStringLiteral("fake_proxy.py"),
                                QStringList{QString::fromLatin1(names[mode])} + extraArguments);
}

QNetworkProxy FakeProxy::networkProxy(const QString& user, const QString& password) const
{
    // Silent, like HttpEndless, is addressed as an HTTP proxy.
    return QNetworkProxy(m_mode == Socks5 ? QNetworkProxy::Socks5Proxy : QNetworkProxy::HttpProxy,
                         QStringLiteral("127.0.0.1"), port(), user, password);
}
