#include "model/Chat.h"
#include "tests/protocol/messaging/PeerProcess.h"
#include "tests/support/ScriptProcess.h"
#include "tests/support/TestPki.h"
#include "tests/support/TestRegistry.h"

#include <QJsonArray>
#include <QtTest>

#include <memory>

// Two clients against the test server in its strict mode: every reply and
// push carries only the members the protocol describes, and a new message is
// pushed back to the device that sent it as well, ahead of the answer to its
// request. What each client stores and shows must still be right.
class TestStrictServer : public QObject
{
    Q_OBJECT
private:
    static constexpr int kRequestSent = int(ChatStatus::RequestSent);
    static constexpr int kRequestReceived = int(ChatStatus::RequestReceived);
    static constexpr int kActive = int(ChatStatus::Active);

    TestPki m_pki;
    std::unique_ptr<ScriptProcess> m_server;
    PeerProcess m_alice;
    PeerProcess m_bob;
    qint64 m_aliceId = 0;
    qint64 m_bobId = 0;
    qint64 m_chat = 0;
    bool m_talking = false;   // the chat is active on both sides

    static PeerProcess::Match chatIn(qint64 chat, int status)
    {
        return [chat, status](const QJsonObject& r) {
            return r["chat_id"].toVariant().toLongLong() == chat && r["status"].toInt() == status;
        };
    }

    // The rows a client stores for the chat.
    QJsonArray stored(PeerProcess& peer)
    {
        peer.send("stored " + QByteArray::number(m_chat));
        return peer.waitFor("stored")["messages"].toArray();
    }

    static QJsonArray rowsWithText(const QJsonArray& rows, const QString& text)
    {
        QJsonArray found;
        for (const QJsonValue& row : rows) {
            if (row["text"].toString() == text)
                found.append(row);
        }
        return found;
    }

private slots:
    void initTestCase()
    {
        m_server = std::make_unique<ScriptProcess>();
        QString error = startPeerServer(m_pki, *m_server, {"--strict"});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QPair<qint64, qint64> ids = signUpPair(m_alice, m_bob, m_server->port(), m_pki.certificatePath("ca"), {},
                                                     error);
        QVERIFY2(ids.first != 0, qPrintable(error));
        m_aliceId = ids.first;
        m_bobId = ids.second;
    }

    // Alice's request reaches Bob as a request; they talk once he accepts.
    void aContactRequestWaitsForTheOtherSide()
    {
        m_alice.send("add " + QByteArray::number(m_bobId));
        const QJsonObject asked = m_alice.waitFor("chat");
        m_chat = asked["chat_id"].toVariant().toLongLong();
        QVERIFY2(m_chat, qPrintable(m_alice.errors()));
        const int status = asked["status"].toInt();
        const bool requested = !m_bob.waitFor("chat", chatIn(m_chat, kRequestReceived)).isEmpty();
        // Bob accepts (the chat the later functions talk in), whatever came before.
        m_bob.send("add " + QByteArray::number(m_aliceId));
        m_talking = !m_bob.waitFor("chat", chatIn(m_chat, kActive)).isEmpty()
            && !m_alice.waitFor("chat", chatIn(m_chat, kActive)).isEmpty();
        QCOMPARE(status, kRequestSent);
        QVERIFY(requested);
        QVERIFY(m_talking);
    }

    // The later functions talk in that chat: without it they are skipped.
    void init()
    {
        if (!m_talking && TestRegistry::runningAfter(*this, "aContactRequestWaitsForTheOtherSide"))
            QSKIP("Alice and Bob have no active chat (see aContactRequestWaitsForTheOtherSide)");
    }

    // The sender's own message comes back to it before the answer to the
    // send: it keeps one row, which goes on to Delivered; the receiver's
    // delivery report, answered without an event, is made once.
    void ownMessageKeptOnceAndDeliveredOnce()
    {
        const QString text = QStringLiteral("one row for this");
        m_alice.send(QStringLiteral("send %1 %2").arg(m_chat).arg(text).toUtf8());
        const QJsonObject sent = m_alice.waitFor("sent");
        const QJsonObject accepted = m_alice.waitFor("status", field("local_id", sent["local_id"]));
        QCOMPARE(accepted["status"].toString(), QStringLiteral("sent"));
        const QJsonValue serverId = accepted["server_id"];
        QVERIFY(!m_bob.waitFor("received", field("server_id", serverId)).isEmpty());
        QVERIFY(!m_alice.waitFor("status", [serverId](const QJsonObject& r) {
            return r["server_id"] == serverId && r["status"].toString() == QLatin1String("delivered");
        }).isEmpty());
        QCOMPARE(m_alice.count("received", field("server_id", serverId)), 0);
        const QJsonArray rows = rowsWithText(stored(m_alice), text);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0]["local_id"], sent["local_id"]);
        QCOMPARE(rows[0]["server_id"], serverId);
        QCOMPARE(rows[0]["status"].toInt(), int(Message::Delivered));
        m_bob.send("count " + QByteArray::number(m_chat));
        QCOMPARE(m_bob.waitFor("count")["undelivered"].toInt(), 0);
    }

    // The edit push carries no signature: the edit applies, shown as not verified.
    void anUnsignedEditApplies()
    {
        m_alice.send(QStringLiteral("send %1 a typo hree").arg(m_chat).toUtf8());
        const QJsonObject sent = m_alice.waitFor("sent");
        const QJsonValue serverId = m_alice.waitFor("status", field("local_id", sent["local_id"]))["server_id"];
        QVERIFY(m_bob.waitFor("received", field("server_id", serverId))["verified"].toBool());
        m_alice.send(QStringLiteral("edit %1 %2 a typo here").arg(m_chat).arg(sent["local_id"].toInt()).toUtf8());
        const QJsonObject edited = m_bob.waitFor("edited", field("server_id", serverId));
        QCOMPARE(edited["text"].toString(), QStringLiteral("a typo here"));
        QVERIFY(!edited["verified"].toBool());
        const QJsonArray rows = rowsWithText(stored(m_bob), QStringLiteral("a typo here"));
        QCOMPARE(rows.size(), 1);
        QVERIFY(!rows[0]["verified"].toBool());
    }

    // "Not limited" reaches the other side as a whole sentence.
    void lifetimeSwitchedOff()
    {
        const auto sentence = [](const QString& words) {
            return [words](const QJsonObject& r) { return r["display"].toString().contains(words); };
        };
        m_alice.send(QStringLiteral("lifetime %1 60").arg(m_chat).toUtf8());
        QVERIFY(!m_bob.waitFor("received", sentence("has set messages lifetime to 1 minute")).isEmpty());
        m_server->clearRecords();
        m_alice.send(QStringLiteral("lifetime %1 0").arg(m_chat).toUtf8());
        const QJsonObject off = m_bob.waitFor("received", sentence("has disabled the message lifetime limit"));
        QVERIFY2(!off.isEmpty(), qPrintable(m_bob.errors()));
        QCOMPARE(off["from_id"].toVariant().toLongLong(), m_aliceId);
        // The server says "not limited" with null, as the client asked for it.
        const QJsonObject pushed = m_server->waitForRecord("push", TestWait::kEvent, [](const QJsonObject& r) {
            return r["push"].toObject()["event"].toString() == QLatin1String("messages_lifetime_set");
        })["push"].toObject();
        QVERIFY(pushed.contains("messages_lifetime"));
        QVERIFY(pushed["messages_lifetime"].isNull());
    }

    void cleanupTestCase()
    {
        m_alice.stop();
        m_bob.stop();
    }
};

VARNO_REGISTER_TEST(TestStrictServer)
#include "tst_strictserver.moc"
