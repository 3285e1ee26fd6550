#include "model/Chat.h"
#include "model/Message.h"
#include "tests/protocol/messaging/PeerProcess.h"
#include "tests/support/ScriptProcess.h"
#include "tests/support/TestNet.h"
#include "tests/support/TestPki.h"
#include "tests/support/TestRegistry.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <functional>
#include <memory>
#include "tests/support/Waits.h"

// Alice writes to Bob, who has two devices; the second one shows a contact
// list row and the tray's count (messaging_peer --windows). What that row and
// count say must equal what its storage holds, also when a message and what
// happens to it next (read on Bob's first device, deleted or cleared for
// everyone) reach the device in one write, as one burst of pushes.
class TestReadMarks : public QObject
{
    Q_OBJECT
private:
    TestPki m_pki;
    std::unique_ptr<ScriptProcess> m_server;
    PeerProcess m_alice;
    PeerProcess m_bob;
    PeerProcess m_bob2;
    qint64 m_bobId = 0;
    qint64 m_chat = 0;

    bool startPeer(PeerProcess& peer, const QString& login, const QStringList& extra = {})
    {
        return peer.start(login, m_server->port(), m_pki.certificatePath("ca"), extra);
    }

    // Sends from Alice; the server id once the server took it.
    qint64 send(const QString& text)
    {
        m_alice.send(QStringLiteral("send %1 %2").arg(m_chat).arg(text).toUtf8());
        const QJsonObject sent = m_alice.waitFor("sent");
        return m_alice.waitFor("status", field("local_id", sent["local_id"]))["server_id"].toVariant().toLongLong();
    }

    // The chat's row on Bob's second device (found, bold, total_unread: the tray's count).
    QJsonObject row()
    {
        m_bob2.send("row " + QByteArray::number(m_chat));
        return m_bob2.waitFor("row");
    }

    // The status Bob's second device has stored for the message; 0 when it has no such row.
    int storedStatus(qint64 serverId)
    {
        m_bob2.send("stored " + QByteArray::number(m_chat));
        for (const QJsonValue& m : m_bob2.waitFor("stored", field("chat_id", m_chat))["messages"].toArray()) {
            if (m["server_id"].toVariant().toLongLong() == serverId)
                return m["status"].toInt();
        }
        return 0;
    }

    // Bob's pushes, gathered since gather_pushes, written to each of his devices at once.
    bool flushBobsPushes()
    {
        const int before = m_server->count(QStringLiteral("pushes_flushed"));
        if (!m_server->command({{"cmd", "flush_pushes"}}))
            return false;
        return TestNet::waitUntil([&] { return m_server->count(QStringLiteral("pushes_flushed")) > before; },
                                  TestWait::kEvent);
    }

    // The index of the first record of Bob's second device that matches; -1 when none.
    int indexOf(const QString& event, const PeerProcess::Match& match) const
    {
        const QList<QJsonObject> records = m_bob2.records();
        for (int i = 0; i < records.size(); ++i) {
            if (records[i]["event"].toString() == event && match(records[i]))
                return i;
        }
        return -1;
    }

    // What the server holds of Bob's reports: its "unread" record (chats:
    // the unread count by chat; statuses: the state of each message of others).
    QJsonObject serverRecords()
    {
        if (!m_server->command({{"cmd", "unread"}, {"login", "bob"}}))
            return {};
        const QList<QJsonObject> found = m_server->records(QStringLiteral("unread"));
        return found.isEmpty() ? QJsonObject() : found.last();
    }

    static int serverUnread(const QJsonObject& records, qint64 chat)
    {
        return records["chats"].toObject()[QString::number(chat)].toInt();
    }

    static QString serverStatus(const QJsonObject& records, qint64 id)
    {
        return records["statuses"].toObject()[QString::number(id)].toString();
    }

    // Waits until the server's records of Bob match; the last ones read.
    QJsonObject waitForServer(const std::function<bool(const QJsonObject&)>& match, int timeoutMs)
    {
        QJsonObject records;
        const QDeadlineTimer deadline(timeoutMs);
        do {
            records = serverRecords();
            if (match(records))
                break;
            QTest::qWait(200);
        } while (!deadline.hasExpired());
        return records;
    }

    // Whether the server took a report of the action naming the message (an answer that is no error).
    bool taken(const QString& action, qint64 id) const
    {
        for (const QJsonObject& r : m_server->records(QStringLiteral("reply"))) {
            const QJsonObject reply = r["reply"].toObject();
            if (r["action"].toString() == action && reply["event"].toString() != QLatin1String("error")
                && reply["ids"].toArray().contains(id))
                return true;
        }
        return false;
    }

    // Waits until the server has refused the action `n` times in all.
    bool refusedTimes(const QString& action, int n)
    {
        const auto refusals = [this, action] {
            int count = 0;
            for (const QJsonObject& r : m_server->records(QStringLiteral("reply")))
                count += r["action"].toString() == action
                    && r["reply"].toObject()["event"].toString() == QLatin1String("error");
            return count;
        };
        return TestNet::waitUntil([&] { return refusals() >= n; }, TestWait::kEvent);
    }

    // The next `count` delivered and read reports are each refused.
    bool refuseReports(int count)
    {
        for (const char* action : {"set_messages_delivered", "set_messages_read"}) {
            if (!m_server->command({{"cmd", "fault"}, {"action", action}, {"kind", "error"},
                                    {"type", "internal_error"}, {"count", count}}))
                return false;
        }
        return true;
    }

private slots:
    void initTestCase()
    {
        m_server = std::make_unique<ScriptProcess>();
        const QString error = startPeerServer(m_pki, *m_server);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(startPeer(m_alice, "alice"));
        QVERIFY(startPeer(m_bob, "bob"));
        // Sign-up and sign-in derive the keys with Argon2 (seconds each).
        for (PeerProcess* p : {&m_alice, &m_bob})
            QVERIFY2(!p->waitFor("ready", {}, 2 * TestWait::kEvent).isEmpty(), qPrintable(p->errors()));
        QVERIFY(startPeer(m_bob2, "bob", {"--sign-in", "--windows"}));
        QVERIFY2(!m_bob2.waitFor("ready", {}, 2 * TestWait::kEvent).isEmpty(), qPrintable(m_bob2.errors()));
        const auto idOf = [](const PeerProcess& p) {
            return p.find("ready", [](const QJsonObject&) { return true; })["user_id"].toVariant().toLongLong();
        };
        m_bobId = idOf(m_bob);
        QCOMPARE(idOf(m_bob2), m_bobId);
        m_chat = makeContacts(m_alice, idOf(m_alice), m_bob, m_bobId);
        QVERIFY2(m_chat, qPrintable(m_alice.errors() + m_bob.errors()));
        QVERIFY2(!m_bob2.waitFor("chat", [this](const QJsonObject& r) {
                         return r["chat_id"].toVariant().toLongLong() == m_chat
                             && r["status"].toInt() == int(ChatStatus::Active);
                     }).isEmpty(),
                 qPrintable(m_bob2.errors()));
    }

    // Bob reads each message on his first device while the pushes to his
    // devices wait: the second one gets the message and the report that he
    // read it in one write. Its row is not bold and the tray counts nothing,
    // as its storage has the message Read; the page heard of the mark after
    // the message. Several rounds, as a burst may be cut anywhere.
    void readMarksWrittenWithTheirMessages()
    {
        for (int round = 0; round < 3; ++round) {
            QVERIFY(m_server->command({{"cmd", "gather_pushes"}, {"user_id", m_bobId}}));
            const qint64 id = send(QStringLiteral("read at once %1").arg(round));
            QVERIFY2(id, qPrintable(m_alice.errors()));
            m_bob.send(QStringLiteral("read %1 %2").arg(m_chat).arg(id).toUtf8());
            // The reply comes once the server has pushed the mark to the other device.
            QVERIFY2(!m_bob.waitFor("status", [id](const QJsonObject& r) {
                             return r["server_id"].toVariant().toLongLong() == id
                                 && r["status"].toString() == QLatin1String("read");
                         }).isEmpty(),
                     qPrintable(m_bob.errors()));
            QVERIFY(flushBobsPushes());

            QVERIFY2(!m_bob2.waitFor("received", field("server_id", id)).isEmpty(), qPrintable(m_bob2.errors()));
            const QJsonObject shown = row();
            QVERIFY2(shown["found"].toBool(), qPrintable(QJsonDocument(shown).toJson()));
            QCOMPARE(storedStatus(id), int(Message::Read));
            QVERIFY2(!shown["bold"].toBool(), qPrintable(QStringLiteral("round %1").arg(round)));
            QCOMPARE(shown["total_unread"].toInt(), 0);
            const int received = indexOf(QStringLiteral("received"), field("server_id", id));
            const int read = indexOf(QStringLiteral("status"), [id](const QJsonObject& r) {
                return r["server_id"].toVariant().toLongLong() == id && r["status"].toString() == QLatin1String("read");
            });
            QVERIFY2(received >= 0 && read > received, qPrintable(QStringLiteral("received at %1, read at %2")
                                                                       .arg(received).arg(read)));
        }
    }

    // A message Bob has not read leaves his row and the tray's count when
    // Alice deletes it for everyone. (A history cleared for everyone reaches
    // his devices as a push too, as the test server tells every member at
    // once; test_messaging covers its count.)
    void unreadMessageDeletedForEveryoneIsNotCounted()
    {
        const QString command = QStringLiteral("delete");
        const QString heard = QStringLiteral("removed");
        const qint64 id = send(QStringLiteral("unread, then gone: %1").arg(command));
        QVERIFY2(id, qPrintable(m_alice.errors()));
        QVERIFY2(!m_bob2.waitFor("received", field("server_id", id)).isEmpty(), qPrintable(m_bob2.errors()));
        QJsonObject shown = row();
        QVERIFY(shown["bold"].toBool());
        QCOMPARE(shown["total_unread"].toInt(), 1);

        m_alice.send(QStringLiteral("%1 %2 %3").arg(command).arg(m_chat).arg(id).toUtf8());
        QVERIFY2(!m_bob2.waitFor(heard, field("chat_id", m_chat)).isEmpty(), qPrintable(m_bob2.errors()));
        QCOMPARE(storedStatus(id), 0);
        shown = row();
        QVERIFY(!shown["bold"].toBool());
        QCOMPARE(shown["total_unread"].toInt(), 0);
    }

    // Bob's second device has its delivered and read reports refused
    // ({"event": "error"}): it shows the message read as stored, owes both
    // reports in storage and makes them again until the server takes them, a
    // little later while connected, and after a restart when they were
    // refused until it quit. The server's unread count equals the device's
    // after each step, and its records show the reports taken.
    void refusedReportsAreMadeAgain()
    {
        // Bob's first device would report for him as well.
        m_bob.stop();
        const auto equal = [this](qint64 id, const QString& status, int unread) {
            return [this, id, status, unread](const QJsonObject& r) {
                return serverStatus(r, id) == status && serverUnread(r, m_chat) == unread;
            };
        };
        const int before = serverUnread(serverRecords(), m_chat);
        QCOMPARE(row()["total_unread"].toInt(), before);

        // Refused once each: taken a little later, connected all along.
        QVERIFY(refuseReports(1));
        const qint64 read = send(QStringLiteral("read, its report refused once"));
        QVERIFY2(!m_bob2.waitFor("received", field("server_id", read)).isEmpty(), qPrintable(m_bob2.errors()));
        QVERIFY(refusedTimes(QStringLiteral("set_messages_delivered"), 1));
        m_bob2.send(QStringLiteral("read %1 %2").arg(m_chat).arg(read).toUtf8());
        QVERIFY(refusedTimes(QStringLiteral("set_messages_read"), 1));
        QCOMPARE(storedStatus(read), int(Message::Read));
        QJsonObject server = waitForServer(equal(read, QStringLiteral("read"), before), 30000 * TestWait::timeFactor());
        QVERIFY2(equal(read, QStringLiteral("read"), before)(server), qPrintable(QJsonDocument(server).toJson()));
        QVERIFY(taken(QStringLiteral("set_messages_read"), read));
        QCOMPARE(row()["total_unread"].toInt(), before);

        // Refused until the device quits: taken after its restart.
        QVERIFY(refuseReports(1000));
        const qint64 readLater = send(QStringLiteral("read, its report refused until a restart"));
        const qint64 unread = send(QStringLiteral("unread, its delivery refused until a restart"));
        QVERIFY2(!m_bob2.waitFor("received", field("server_id", unread)).isEmpty(), qPrintable(m_bob2.errors()));
        QVERIFY(refusedTimes(QStringLiteral("set_messages_delivered"), 2));
        m_bob2.send(QStringLiteral("read %1 %2").arg(m_chat).arg(readLater).toUtf8());
        QVERIFY(refusedTimes(QStringLiteral("set_messages_read"), 2));
        QCOMPARE(storedStatus(readLater), int(Message::Read));
        QCOMPARE(row()["total_unread"].toInt(), before + 1);
        m_bob2.stop();
        server = serverRecords();
        QCOMPARE(serverStatus(server, readLater), QStringLiteral("sent"));
        QCOMPARE(serverStatus(server, unread), QStringLiteral("sent"));
        QCOMPARE(serverUnread(server, m_chat), before + 2);

        QVERIFY(m_server->command({{"cmd", "clear_faults"}}));
        QVERIFY(startPeer(m_bob2, "bob", {"--resume", "--windows"}));
        int listed = -1;
        for (const QJsonValue& entry : m_bob2.waitFor("contacts")["list"].toArray()) {
            if (entry["chat_id"].toVariant().toLongLong() == m_chat)
                listed = entry["unread"].toInt();
        }
        QCOMPARE(listed, before + 1);
        server = waitForServer(equal(readLater, QStringLiteral("read"), before + 1), TestWait::kEvent);
        QVERIFY2(equal(readLater, QStringLiteral("read"), before + 1)(server), qPrintable(QJsonDocument(server).toJson()));
        QVERIFY(taken(QStringLiteral("set_messages_read"), readLater));
        server = waitForServer([&](const QJsonObject& r) { return serverStatus(r, unread) == QLatin1String("delivered"); },
                               TestWait::kEvent);
        QCOMPARE(serverStatus(server, unread), QStringLiteral("delivered"));
        QVERIFY(taken(QStringLiteral("set_messages_delivered"), unread));
        QCOMPARE(row()["total_unread"].toInt(), serverUnread(server, m_chat));
        QCOMPARE(storedStatus(unread), int(Message::Delivered));
    }

    void cleanupTestCase()
    {
        m_alice.stop();
        m_bob.stop();
        m_bob2.stop();
    }
};

VARNO_REGISTER_TEST(TestReadMarks)
#include "tst_readmarks.moc"
