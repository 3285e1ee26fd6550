#include "tests/protocol/messaging/PeerProcess.h"
#include "tests/support/ScriptProcess.h"
#include "tests/support/TestNet.h"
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
    static inline const int kLong = 600000 * TestWait::timeFactor();
    // How late the server answers the first authorize and contact list after the outage.
    static constexpr int kLateSeconds = 8;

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

    // Once the network is back, the session is resumed on the new
    // connection (authorize, then the contact list), and only then does the
    // conversation take a text: a send before that finds the account's store
    // closed and is refused. Both answers come late here, so that the text
    // goes out while the contact list is on its way: the contact list sends
    // again what it finds unsent, and the server's refusal of that second
    // copy leaves Alice's message as the first answer made it.
    void backOnlineAfterTheNetworkReturns()
    {
        QVERIFY(m_link->command({{"cmd", "cut"}}));
        const int acceptedBefore = m_link->count("accepted");
        // Alice notices the silence and tries again and again, in vain.
        QVERIFY(!m_alice.waitFor("connection", field("up", false), kLong).isEmpty());
        QVERIFY(m_link->waitForCount("accepted", acceptedBefore + silentAttempts(), kLong));

        for (const char* action : {"authorize", "get_contacts"})
            QVERIFY(m_server->command({{"cmd", "fault"}, {"action", action}, {"kind", "delay"}, {"delay", kLateSeconds}}));
        QVERIFY(m_link->command({{"cmd", "restore"}}));
        QVERIFY2(!m_alice.waitFor("connection", field("up", true), kLong).isEmpty(), qPrintable(m_alice.errors()));
        QVERIFY2(!m_alice.waitFor("ready", {}, kLong).isEmpty(), qPrintable(m_alice.errors()));
        m_alice.send(QStringLiteral("send %1 after the outage").arg(m_chat).toUtf8());
        const qint64 localId = m_alice.waitFor("sent")["local_id"].toVariant().toLongLong();
        QVERIFY2(localId != 0, "the text was refused");
        const QJsonObject received = m_bob.waitFor("received", [](const QJsonObject& r) {
            return r["text"].toString() == QLatin1String("after the outage");
        }, kLong);
        QVERIFY2(!received.isEmpty(), qPrintable(m_alice.errors()));
        QVERIFY(received["verified"].toBool());

        // Alice keeps her message once, under the id Bob has.
        const auto mine = [localId](const QJsonObject& r) {
            return r["local_id"].toVariant().toLongLong() == localId;
        };
        QVERIFY(!m_alice.waitFor("status", [&](const QJsonObject& r) {
                    return mine(r) && r["status"].toString() == QLatin1String("sent");
                }, kLong).isEmpty());
        // Every copy the server read has been answered.
        const auto sends = [this](const char* event) {
            int n = 0;
            for (const QJsonObject& r : m_server->records(QLatin1String(event)))
                n += r["action"].toString() == QLatin1String("send_message");
            return n;
        };
        QVERIFY(TestNet::waitUntil([&] { return sends("reply") == sends("request"); }, kLong));
        m_alice.send(QStringLiteral("stored %1").arg(m_chat).toUtf8());
        QList<QJsonObject> rows;
        for (const QJsonValue& row : m_alice.waitFor("stored", {}, kLong)["messages"].toArray())
            if (row["text"].toString() == QLatin1String("after the outage"))
                rows.append(row.toObject());
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first()["server_id"], received["server_id"]);
        QCOMPARE(m_alice.count("withdrawn", mine), 0);
        QCOMPARE(m_alice.count("status", [&](const QJsonObject& r) {
                     return mine(r) && r["status"].toString() == QLatin1String("error");
                 }), 0);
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
