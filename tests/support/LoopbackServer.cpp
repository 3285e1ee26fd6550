/*
 * Drives the websocket server script: start launches it, and the other calls either send it a
 * command or read back what it recorded. Each command is a JSON object whose "cmd" names the
 * operation, and the caller gets the result of command. The reading side builds up in steps:
 * requests parses what textFrames returns, which in turn filters the "frame" records.
 */
#include "tests/support/LoopbackServer.h"

#include <QJsonDocument>

#include "tests/support/TestPki.h"

LoopbackServer::LoopbackServer(QObject* parent)
    : ScriptProcess(parent)
{
}

bool LoopbackServer::start(const QString& certificatePath, const QString& keyPath, quint16 port)
{
    // The base class has to be named, since the two overloads here hide its start.
    return ScriptProcess::start(QStringLiteral("loopback_server.py"),
                                {QStringLiteral("--cert"), certificatePath, QStringLiteral("--key"), keyPath,
                                 QStringLiteral("--port"), QString::number(port)});
}

bool LoopbackServer::start(const TestPki& pki, const QString& name, quint16 port)
{
    return start(pki.certificatePath(name), pki.keyPath(name), port);
}

QStringList LoopbackServer::textFrames() const
{
    // Built anew from the records on each call, so a list taken earlier does not grow.
    QStringList texts;
    for (const QJsonObject& record : records(QStringLiteral("frame")))
        if (record.value(QStringLiteral("type")).toString() == QLatin1String("text"))
            texts.append(record.value(QStringLiteral("data")).toString());
    return texts;
}

bool LoopbackServer::waitForTextFrames(int n, int timeoutMs)
{
    return waitForCount(QStringLiteral("frame"), n, timeoutMs);
}

bool LoopbackServer::push(const QString& text, int fragments)
{
    return command({{"cmd", "push"}, {"text", text}, {"fragments", fragments}});
}

bool LoopbackServer::pushGenerated(int size, int count, bool random)
{
    // Making and compressing large messages takes the server a while.
    return command({{"cmd", "push"}, {"size", size}, {"count", count}, {"random", random}}, 2 * TestWait::kEvent);
}

bool LoopbackServer::pushRawFrame(int size, bool compress)
{
    // Gets the doubled wait of pushGenerated, as the message can be just as large.
    return command({{"cmd", "push_raw"}, {"size", size}, {"compress", compress}}, 2 * TestWait::kEvent);
}

bool LoopbackServer::setEcho(bool on)
{
    return command({{"cmd", "echo"}, {"on", on}});
}

bool LoopbackServer::setAnswerPings(bool on)
{
    return command({{"cmd", "answer_pings"}, {"on", on}});
}

bool LoopbackServer::setDigest(int ms)
{
    return command({{"cmd", "digest"}, {"ms", ms}});
}

bool LoopbackServer::dropConnections()
{
    return command({{"cmd", "drop"}});
}

bool LoopbackServer::closeConnections(int code)
{
    return command({{"cmd", "close"}, {"code", code}});
}

bool LoopbackServer::script(const QString& action, const QJsonValue& reply, int times)
{
    // A null reply stays in the object as a JSON null, so the key is sent even when requests are
    // to go unanswered.
    QJsonObject c{{"cmd", "script"}, {"action", action}, {"reply", reply}};
    // A negative count is expressed by leaving the key out; 0 is still sent.
    if (times >= 0)
        c.insert("times", times);
    return command(c);
}

bool LoopbackServer::unscript(const QString& action)
{
    QJsonObject c{{"cmd", "unscript"}};
    // Without an action the key is left out rather than sent as an empty string.
    if (!action.isEmpty())
        c.insert("action", action);
    return command(c);
}

QList<QJsonObject> LoopbackServer::requests() const
{
    QList<QJsonObject> list;
    for (const QString& text : textFrames()) {
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
        // Text that is not a JSON object is skipped, so positions here can differ from those in
        // textFrames.
        if (doc.isObject())
            list.append(doc.object());
    }
    return list;
}
