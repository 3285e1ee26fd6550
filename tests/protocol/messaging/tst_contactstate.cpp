#include "model/Chat.h"
#include "tests/protocol/messaging/PeerProcess.h"
#include "tests/support/ScriptProcess.h"
#include "tests/support/TestPki.h"
#include "tests/support/TestRegistry.h"

#include <QJsonArray>
#include <QtTest>

#include <memory>

// Three clients and the test server, in each of its modes: what a client
// learns while it stays connected, and what its contact list says after a
// reconnect. A device Alice signs in on reads what Bob, connected since
// before, writes next; a request Bob declines and a contact he removes stay
// in the other side's list as declined and removed; a message that came while
// Bob was away is unread in his list, in bold, and in the tray's count.
class ContactStateTest : public QObject
{
    Q_OBJECT
public:
    explicit ContactStateTest(bool strict)
        : m_strict(strict)
    {
    }

private:
    // Sign-ups derive keys with Argon2: seconds each, minutes on a busy machine.
    const int kLong = 2 * TestWait::kEvent;

    bool m_strict;
    TestPki m_pki;
    std::unique_ptr<ScriptProcess> m_server;
    PeerProcess m_alice;
    PeerProcess m_bob;
    PeerProcess m_carol;
    PeerProcess m_aliceSecond;
    qint64 m_aliceId = 0;
    qint64 m_bobId = 0;
    qint64 m_chat = 0;
    qint64 m_unreadAtBob = 0;

    QString ca() { return m_pki.certificatePath("ca"); }

    static PeerProcess::Match chatIn(qint64 chat, ChatStatus status)
    {
        return [chat, status](const QJsonObject& r) {
            return r["chat_id"].toVariant().toLongLong() == chat && r["status"].toInt() == int(status);
        };
    }

    // Quits a client and starts it again on its stored session: its contact list.
    QJsonObject restart(PeerProcess& peer, const QString& login, const QStringList& extra = {})
    {
        peer.stop();
        if (!peer.start(login, m_server->port(), ca(), QStringList{"--resume"} + extra))
            return {};
        return peer.waitFor("contacts", {}, kLong);
    }

    // The chat's entry in a contact list record (chat_id, status, unread); empty when not there.
    static QJsonObject entry(const QJsonObject& contacts, qint64 chat)
    {
        for (const QJsonValue& v : contacts["list"].toArray()) {
            if (v["chat_id"].toVariant().toLongLong() == chat)
                return v.toObject();
        }
        return {};
    }

    // The server id a client's sent message got.
    qint64 sendText(PeerProcess& peer, qint64 chat, const QString& text) const
    {
        peer.send(QStringLiteral("send %1 %2").arg(chat).arg(text).toUtf8());
        const QJsonObject sent = peer.waitFor("sent");
        return peer.waitFor("status", field("local_id", sent["local_id"]), kLong)["server_id"].toVariant().toLongLong();
    }

    // Bob reports messages read; true once the server has answered.
    bool readAtBob(const QList<qint64>& ids)
    {
        QByteArray command = "read " + QByteArray::number(m_chat);
        for (qint64 id : ids)
            command += ' ' + QByteArray::number(id);
        m_bob.send(command);
        const qint64 last = ids.last();
        return !m_bob.waitFor("status", [last](const QJsonObject& r) {
                          return r["server_id"].toVariant().toLongLong() == last
                              && r["status"].toString() == QLatin1String("read");
                      }, kLong).isEmpty();
    }

private slots:
    void initTestCase()
    {
        m_server = std::make_unique<ScriptProcess>();
        QString error = startPeerServer(m_pki, *m_server, m_strict ? QStringList{"--strict"} : QStringList{});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QPair<qint64, qint64> ids = signUpPair(m_alice, m_bob, m_server->port(), ca(), {}, error);
        QVERIFY2(ids.first != 0, qPrintable(error));
        m_aliceId = ids.first;
        m_bobId = ids.second;
        m_chat = makeContacts(m_alice, m_aliceId, m_bob, m_bobId);
        QVERIFY(m_chat != 0);
        QVERIFY(m_carol.start("carol", m_server->port(), ca(), {"--windows"}));
        QVERIFY2(!m_carol.waitFor("ready", {}, kLong).isEmpty(), qPrintable(m_carol.errors()));
    }

    // Alice signs in on a second device. Her first device and Bob, both
    // connected since before, hear of its key: what either of them writes
    // next, the new device reads, without anybody reconnecting.
    void aNewDeviceReadsWhatComesNext()
    {
        QVERIFY(m_aliceSecond.start("alice", m_server->port(), ca(), {"--sign-in"}));
        const qint64 second = m_aliceSecond.waitFor("ready", {}, kLong)["device_id"].toVariant().toLongLong();
        QVERIFY2(second != 0, qPrintable(m_aliceSecond.errors()));
        QVERIFY(!m_aliceSecond.waitFor("contacts", {}, kLong).isEmpty());
        QVERIFY2(!m_alice.waitFor("devices", [second](const QJsonObject& r) {
                              return r["ids"].toArray().contains(second);
                          }, kLong).isEmpty(),
                 "Alice's first device did not hear of the second one");
        const QString fromBob = QStringLiteral("Bob writes to both of Alice's devices");
        sendText(m_bob, m_chat, fromBob);
        QVERIFY2(!m_aliceSecond.waitFor("received", field("text", fromBob), kLong).isEmpty(),
                 qPrintable(m_aliceSecond.errors()));
        const QString fromAlice = QStringLiteral("Alice writes from her first device");
        m_unreadAtBob = sendText(m_alice, m_chat, fromAlice);
        QVERIFY2(!m_aliceSecond.waitFor("received", field("text", fromAlice), kLong).isEmpty(),
                 qPrintable(m_aliceSecond.errors()));
        m_aliceSecond.stop();
    }

    // Messages Alice writes while Bob's program is closed are unread in his
    // contact list when it starts again: the row is bold and the tray counts
    // them. Once he has read them, a later start shows nothing unread.
    void messagesThatCameMeanwhileAreUnread()
    {
        if (m_unreadAtBob != 0)
            QVERIFY(readAtBob({m_unreadAtBob}));
        m_bob.stop();
        const qint64 first = sendText(m_alice, m_chat, QStringLiteral("while you were away"));
        const qint64 second = sendText(m_alice, m_chat, QStringLiteral("and once more"));
        QVERIFY(first && second);
        QJsonObject contacts = restart(m_bob, "bob", {"--windows"});
        QVERIFY2(!contacts.isEmpty(), qPrintable(m_bob.errors()));
        QCOMPARE(entry(contacts, m_chat)["unread"].toInt(), 2);
        QCOMPARE(contacts["total_unread"].toInt(), 2);
        m_bob.send("row " + QByteArray::number(m_chat));
        QJsonObject row = m_bob.waitFor("row");
        QVERIFY(row["found"].toBool());
        QVERIFY(row["bold"].toBool());
        QCOMPARE(row["total_unread"].toInt(), 2);

        QVERIFY(readAtBob({first, second}));
        contacts = restart(m_bob, "bob", {"--windows"});
        QVERIFY2(!contacts.isEmpty(), qPrintable(m_bob.errors()));
        QCOMPARE(entry(contacts, m_chat)["unread"].toInt(), 0);
        QCOMPARE(contacts["total_unread"].toInt(), 0);
        m_bob.send("row " + QByteArray::number(m_chat));
        row = m_bob.waitFor("row");
        QVERIFY(row["found"].toBool());
        QVERIFY(!row["bold"].toBool());
    }

    // Carol asks Bob to be her contact and he declines: her list keeps the
    // chat as declined, its window says so, also after a reconnect; Bob's
    // list no longer holds it.
    void aDeclinedRequestStaysWithTheAsker()
    {
        m_carol.send("add " + QByteArray::number(m_bobId));
        const qint64 chat = m_carol.waitFor("chat", {}, kLong)["chat_id"].toVariant().toLongLong();
        QVERIFY2(chat != 0, qPrintable(m_carol.errors()));
        QVERIFY(!m_bob.waitFor("chat", chatIn(chat, ChatStatus::RequestReceived), kLong).isEmpty());
        m_bob.send("leave " + QByteArray::number(chat));
        QVERIFY(!m_carol.waitFor("chat", chatIn(chat, ChatStatus::RequestDeclined), kLong).isEmpty());

        const QJsonObject kept = entry(restart(m_carol, "carol", {"--windows"}), chat);
        QVERIFY2(!kept.isEmpty(), "the chat left Carol's list");
        QCOMPARE(kept["status"].toInt(), int(ChatStatus::RequestDeclined));
        m_carol.send("window " + QByteArray::number(chat));
        QVERIFY(!m_carol.waitFor("window", {}, kLong).isEmpty());
        m_carol.send("state " + QByteArray::number(chat));
        const QJsonObject state = m_carol.waitFor("state");
        QVERIFY2(state["notice"].toString().endsWith(QLatin1String("declined your request")),
                 qPrintable(state["notice"].toString()));
        QVERIFY(state["locked"].toBool());
        QVERIFY(entry(restart(m_bob, "bob"), chat).isEmpty());
    }

    // Bob removes Alice: her list keeps the chat as removed, also after a
    // reconnect; his no longer holds it.
    void aRemovedContactStaysRemoved()
    {
        m_bob.send("leave " + QByteArray::number(m_chat));
        QVERIFY(!m_alice.waitFor("chat", chatIn(m_chat, ChatStatus::Removed), kLong).isEmpty());
        const QJsonObject kept = entry(restart(m_alice, "alice"), m_chat);
        QVERIFY2(!kept.isEmpty(), "the chat left Alice's list");
        QCOMPARE(kept["status"].toInt(), int(ChatStatus::Removed));
        QVERIFY(entry(restart(m_bob, "bob"), m_chat).isEmpty());
    }

    void cleanupTestCase()
    {
        m_alice.stop();
        m_bob.stop();
        m_carol.stop();
    }
};

class ContactStateTestPlain : public ContactStateTest
{
    Q_OBJECT
public:
    ContactStateTestPlain()
        : ContactStateTest(false)
    {
    }
};

// The server sends only the members the protocol describes.
class ContactStateTestStrict : public ContactStateTest
{
    Q_OBJECT
public:
    ContactStateTestStrict()
        : ContactStateTest(true)
    {
    }
};

VARNO_REGISTER_TEST(ContactStateTestPlain)
VARNO_REGISTER_TEST(ContactStateTestStrict)
#include "tst_contactstate.moc"
