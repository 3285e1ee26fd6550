#include "tests/protocol/messaging/PeerProcess.h"
#include "tests/support/ScriptProcess.h"
#include "tests/support/TestPki.h"
#include "tests/support/TestRegistry.h"

#include <QtTest>

#include <memory>

// The network between a client and the server goes silent (no reset, every
// byte swallowed) for longer than the client's keep-alive and several of its
// attempts' deadlines, and comes back: the client is connected again and what it sends
// reaches the peer.
class TestSilentDrop : public QObject
{
    Q_OBJECT
private:
    static constexpr int kLong = 600000;

    TestPki m_pki;
    std::unique_ptr<ScriptProcess> m_server;
    std::unique_ptr<ScriptProcess> m_link;   // Alice's way to the server
    PeerProcess m_alice;
    PeerProcess m_bob;
    qint64 m_chat = 0;

    // The link stays silent through this many new attempts of the client,
    // each held to its deadline: VARNO_SILENT_ATTEMPTS, by default 3.
    static int silentAttempts()
    {
        const int asked = qEnvironmentVariableIntValue("VARNO_SILENT_ATTEMPTS");
        return asked > 0 ? asked : 3;
    }

private slots:
    void initTestCase()
    {
        m_server = std::make_unique<ScriptProcess>();
        const QString error = startPeerServer(m_pki, *m_server);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        m_link = std::make_unique<ScriptProcess>();
        QVERIFY2(m_link->start("link_relay.py", {"--target-port", QString::number(m_server->port())}),
                 qPrintable(m_link->errorOutput()));
        QString failure;
        m_chat = startChatPair(m_alice, m_bob, m_server->port(), m_pki.certificatePath("ca"), {}, failure,
                               m_link->port());
        QVERIFY2(m_chat != 0, qPrintable(failure));
    }

    void backOnlineAfterTheNetworkReturns()
    {
        QVERIFY(m_link->command({{"cmd", "cut"}}));
        const int acceptedBefore = m_link->count("accepted");
        // Alice notices the silence and tries again and again, in vain.
        QVERIFY(!m_alice.waitFor("connection", field("up", false), kLong).isEmpty());
        QVERIFY(m_link->waitForCount("accepted", acceptedBefore + silentAttempts(), kLong));

        QVERIFY(m_link->command({{"cmd", "restore"}}));
        QVERIFY2(!m_alice.waitFor("connection", field("up", true), kLong).isEmpty(), qPrintable(m_alice.errors()));
        m_alice.send(QStringLiteral("send %1 after the outage").arg(m_chat).toUtf8());
        const QJsonObject received = m_bob.waitFor("received", [](const QJsonObject& r) {
            return r["text"].toString() == QLatin1String("after the outage");
        }, kLong);
        QVERIFY2(!received.isEmpty(), qPrintable(m_alice.errors()));
        QVERIFY(received["verified"].toBool());
    }

    void cleanupTestCase()
    {
        m_alice.stop();
        m_bob.stop();
        if (m_link)
            m_link->stop();
        if (m_server)
            m_server->stop();
    }
};

VARNO_REGISTER_TEST(TestSilentDrop)
#include "tst_silentdrop.moc"
