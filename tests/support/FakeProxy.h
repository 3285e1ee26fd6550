#pragma once

#include "tests/support/ScriptProcess.h"

#include <QNetworkProxy>

// The scripted proxy of tests/server/fake_proxy.py: a recording SOCKS5 proxy
// (optionally with user/password, a chosen bound-address type or a broken
// CONNECT reply), a proxy whose HTTP reply head never ends, or one that never
// answers. Records "greeting", "auth", "connect", "request", "tunnel",
// "refused" and "closed".
class FakeProxy : public ScriptProcess
{
    Q_OBJECT
public:
    enum Mode { Socks5, HttpEndless, Silent };

    explicit FakeProxy(QObject* parent = nullptr);

    // extraArguments: "--user", "--password", "--bound", "--reply" of the script.
    bool start(Mode mode, const QStringList& extraArguments = {});
    QNetworkProxy networkProxy(const QString& user = QString(), const QString& password = QString()) const;

private:
    Mode m_mode = Socks5;
};
