#include "tests/protocol/messaging/PeerProcess.h"
#include "tests/support/ScriptProcess.h"
#include "tests/support/TestNet.h"
#include "tests/support/TestPki.h"
#include "tests/support/TestRegistry.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include <memory>

// A flood of large incoming messages, sent by the server as fast as the
// connection takes them, so that the client is soon far behind, while the
// server pings and drops a connection whose pong is 20 s late: the client
// answers in time, stays connected, and stores every message once. (Handed
// to the connection all at once, the test server compressed the whole flood
// before it sent any of it, deaf for tens of seconds to the client's own
// pings, which then gave the connection up, and to the catch-up after.)
class TestFloodKeepAlive : public QObject
{
    Q_OBJECT
private:
    static inline const int kLong = 600000 * TestWait::timeFactor();
    // The server's keep-alive: a ping every 2 s, the connection dropped when
    // its pong is 20 s late (times the test time factor).
    static constexpr int kPingSeconds = 2;
    static inline const int kPongSeconds = 20 * TestWait::timeFactor();

    TestPki m_pki;
    std::unique_ptr<ScriptProcess> m_server;
    PeerProcess m_bob;
    qint64 m_chat = 0;

    // Messages of the flood, of about 7 MB each once encrypted and encoded:
    // VARNO_FLOOD_MESSAGES, by default 30 (storing them takes the client far
    // longer than the pong timeout; the flood first reported had 80).
    static int floodCount()
    {
        const int asked = qEnvironmentVariableIntValue("VARNO_FLOOD_MESSAGES");
        return asked > 0 ? asked : 30;
    }
    static constexpr int kTextBytes = 5 * 1024 * 1024;

private slots:
    void initTestCase()
    {
        QVERIFY(m_pki.createCa("ca") && m_pki.createServerCertificate("server", "ca", {"127.0.0.1"}));
        m_server = std::make_unique<ScriptProcess>();
        QVERIFY2(m_server->start("varno_server.py", {"--cert", m_pki.certificatePath("server"), "--key",
                                                     m_pki.keyPath("server"), "--ping-interval",
                                                     QString::number(kPingSeconds), "--ping-timeout",
                                                     QString::number(kPongSeconds)}),
                 qPrintable(m_server->errorOutput()));
        QVERIFY(m_server->command({{"cmd", "peer_user"}, {"login", "carol"}}));
        const qint64 carol = m_server->waitForRecord("peer_user")["user_id"].toVariant().toLongLong();
        QVERIFY(carol != 0);

        QVERIFY(m_bob.start("bob", m_server->port(), m_pki.certificatePath("ca")));
        QVERIFY2(!m_bob.waitFor("ready", {}, 2 * TestWait::kEvent).isEmpty(), qPrintable(m_bob.errors()));
        m_bob.send("add " + QByteArray::number(carol));
        m_chat = m_bob.waitFor("chat")["chat_id"].toVariant().toLongLong();
        QVERIFY(m_chat != 0);
    }

    void floodKeepsTheConnection()
    {
        const int count = floodCount();
        QVERIFY(m_server->command({{"cmd", "peer_texts"}, {"from", "carol"}, {"to", "bob"}, {"count", count},
                                   {"size", kTextBytes}, {"hold", true}}));
        QVERIFY(!m_server->waitForRecord("peer_sealed", kLong).isEmpty());
        // Sealing the flood keeps the server busy: the client may have
        // reconnected meanwhile. The flood goes to a connection that is up.
        m_bob.send("count " + QByteArray::number(m_chat));
        QVERIFY(!m_bob.waitFor("count").isEmpty());
        QVERIFY(TestNet::waitUntil([this] { return m_server->count("connected") > m_server->count("disconnected"); },
                                   kLong));
        const int connectionsBefore = m_server->count("connected");
        const int dropsBefore = m_bob.count("connection", field("up", false));
        QVERIFY(m_server->command({{"cmd", "peer_release"}}));
        const QJsonArray sent = m_server->waitForRecord("peer_texts", kLong)["ids"].toArray();
        QCOMPARE(sent.size(), count);

        // Every message arrives, in order, and the connection it came on stays.
        const qint64 last = sent.last().toVariant().toLongLong();
        QVERIFY2(!m_bob.waitFor("received", field("server_id", last), kLong).isEmpty(), qPrintable(m_bob.errors()));
        QCOMPARE(m_bob.count("connection", field("up", false)), dropsBefore);
        QCOMPARE(m_server->count("connected"), connectionsBefore);
        QCOMPARE(m_server->count("disconnected"), connectionsBefore - 1);

        // Stored once each, whole.
        m_bob.send("stored " + QByteArray::number(m_chat));
        const QJsonArray rows = m_bob.waitFor("stored", {}, kLong)["messages"].toArray();
        static const QRegularExpression flood(QStringLiteral("^(\\d+):abc.*\\.\\.\\.\\((\\d+) bytes\\)$"));
        QSet<int> numbers;
        for (const QJsonValue& row : rows) {
            const QRegularExpressionMatch match = flood.match(row["text"].toString());
            if (!match.hasMatch())
                continue;
            QCOMPARE(match.captured(2).toInt(), kTextBytes);
            QVERIFY2(!numbers.contains(match.captured(1).toInt()), "a message stored twice");
            numbers.insert(match.captured(1).toInt());
        }
        QCOMPARE(numbers.size(), count);
    }

    void cleanupTestCase()
    {
        m_bob.stop();
        if (m_server)
            m_server->stop();
    }
};

VARNO_REGISTER_TEST(TestFloodKeepAlive)
#include "tst_floodkeepalive.moc"
