#pragma once

#include "tests/support/ScriptProcess.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include "tests/support/Waits.h"

class TestPki;

// The loopback websocket server (tests/server/loopback_server.py): TLS on
// 127.0.0.1 with a certificate of the test PKI. Records what clients send
// ("connected", "frame", "ping", "disconnected" records) and pushes, echoes,
// drops or ignores pings on command.
class LoopbackServer : public ScriptProcess
{
    Q_OBJECT
public:
    explicit LoopbackServer(QObject* parent = nullptr);

    // port 0: any free port; otherwise that one (to come back after a kill).
    bool start(const QString& certificatePath, const QString& keyPath, quint16 port = 0);
    // Server certificate `name` of the PKI.
    bool start(const TestPki& pki, const QString& name, quint16 port = 0);

    // Text frames received so far, in order (all connections).
    QStringList textFrames() const;
    bool waitForTextFrames(int n, int timeoutMs = TestWait::kEvent);

    bool push(const QString& text, int fragments = 1);
    // `count` messages of `size` characters made by the server, each starting
    // with "<index>:"; random ones compress poorly.
    bool pushGenerated(int size, int count = 1, bool random = false);
    // One random message of `size` characters in a single frame written
    // straight to the socket, deflated or not.
    bool pushRawFrame(int size, bool compress);
    bool setEcho(bool on);
    bool setAnswerPings(bool on);
    // After each message of 64 KB or more the server reads nothing for `ms`
    // (0: off), as one busy with it: a ping behind it is answered that late.
    bool setDigest(int ms);
    bool dropConnections();
    bool closeConnections(int code = 1000);

    // Protocol mode: answers requests whose "action" matches with `reply`
    // (plus the request's "request_id"); a null reply leaves them unanswered.
    // times < 0: every matching request.
    bool script(const QString& action, const QJsonValue& reply, int times = -1);
    bool unscript(const QString& action = QString());
    // The JSON requests received so far, in order.
    QList<QJsonObject> requests() const;

private:
    QString m_certificate;
    QString m_key;
};
