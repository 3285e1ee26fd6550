#include "model/Chat.h"
#include "tests/protocol/messaging/PeerProcess.h"
#include "tests/support/ScriptProcess.h"
#include "tests/support/TestNet.h"
#include "tests/support/TestPki.h"
#include "tests/support/TestRegistry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QtTest>

#include <memory>
#include "tests/support/Waits.h"

// Two accounts with two devices each, through the loopback server: what one
// device does reaches the other devices of its account, and a device that
// was away fetches the history it missed.
class TestHistoryEndToEnd : public QObject
{
    Q_OBJECT
private:
    TestPki m_pki;
    std::unique_ptr<ScriptProcess> m_server;
    PeerProcess m_alice;
    PeerProcess m_alice2;
    PeerProcess m_bob;
    PeerProcess m_bob2;
    qint64 m_chat = 0;
    qint64 m_edited = 0;        // the message edited while a device was away
    qint64 m_bobId = 0;
    QList<qint64> m_ids;        // server ids of every message of the chat, in order
    QList<qint64> m_localIds;   // their ids on Alice's first device
    QStringList m_texts;        // their texts
    int m_sentWhileAway = 0;    // index in m_ids of the first message sent while Bob's second device was away

    bool startPeer(PeerProcess& peer, const QString& login, const QStringList& extra = {})
    {
        return peer.start(login, m_server->port(), m_pki.certificatePath("ca"), extra);
    }

    // Sends from Alice's first device; the server id once the server took it.
    qint64 send(const QString& text)
    {
        m_alice.send(QStringLiteral("send %1 %2").arg(m_chat).arg(text).toUtf8());
        const QJsonObject sent = m_alice.waitFor("sent");
        const QJsonObject accepted = m_alice.waitFor("status", field("local_id", sent["local_id"]));
        const qint64 id = accepted["server_id"].toVariant().toLongLong();
        if (id) {
            m_ids.append(id);
            m_localIds.append(sent["local_id"].toVariant().toLongLong());
            m_texts.append(text);
        }
        return id;
    }

    static QSet<qint64> idsOf(const QJsonObject& page)
    {
        QSet<qint64> ids;
        for (const QJsonValue& id : page["ids"].toArray())
            ids.insert(id.toVariant().toLongLong());
        return ids;
    }

    QJsonObject count(PeerProcess& peer)
    {
        peer.send(QStringLiteral("count %1").arg(m_chat).toUtf8());
        return peer.waitFor("count");
    }

    // Leaves the peer away while `meanwhile` runs, then resumes its session.
    void awayWhile(PeerProcess& peer, const QString& login, const std::function<void()>& meanwhile)
    {
        peer.stop();
        meanwhile();
        QVERIFY(startPeer(peer, login, {"--resume"}));
        QVERIFY2(!peer.waitFor("contacts", {}, TestWait::kEvent).isEmpty(), qPrintable(peer.errors()));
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
        QVERIFY(startPeer(m_alice2, "alice", {"--sign-in"}));
        QVERIFY(startPeer(m_bob2, "bob", {"--sign-in"}));
        for (PeerProcess* p : {&m_alice2, &m_bob2})
            QVERIFY2(!p->waitFor("ready", {}, 2 * TestWait::kEvent).isEmpty(), qPrintable(p->errors()));
        m_bobId = m_bob.find("ready", [](const QJsonObject&) { return true; })["user_id"].toVariant().toLongLong();
        QCOMPARE(m_bob2.find("ready", [](const QJsonObject&) { return true; })["user_id"].toVariant().toLongLong(), m_bobId);

        // Every device of both accounts learns of the request and of its acceptance.
        m_alice.send("add " + QByteArray::number(m_bobId));
        m_chat = m_alice.waitFor("chat")["chat_id"].toVariant().toLongLong();
        QVERIFY(m_chat);
        for (PeerProcess* p : {&m_alice2, &m_bob, &m_bob2})
            QVERIFY2(!p->waitFor("chat", field("chat_id", m_chat)).isEmpty(), qPrintable(p->errors()));
        const qint64 aliceId = m_alice.find("ready", [](const QJsonObject&) { return true; })["user_id"].toVariant().toLongLong();
        m_bob.send("add " + QByteArray::number(aliceId));
        const auto active = [this](const QJsonObject& r) {
            return r["chat_id"].toVariant().toLongLong() == m_chat && r["status"].toInt() == int(ChatStatus::Active);
        };
        for (PeerProcess* p : {&m_alice, &m_alice2, &m_bob, &m_bob2})
            QVERIFY2(!p->waitFor("chat", active).isEmpty(), qPrintable(p->errors()));
    }

    void readingOnOneDeviceClearsTheOther()
    {
        for (int i = 0; i < 3; ++i)
            QVERIFY(send(QStringLiteral("unread %1").arg(i)));
        QJsonArray read;
        for (qint64 id : m_ids)
            read.append(id);
        for (PeerProcess* p : {&m_bob, &m_bob2}) {
            const QJsonObject last = p->waitFor("received", field("server_id", read.last()));
            QVERIFY2(last["verified"].toBool(), qPrintable(p->errors()));
            QCOMPARE(last["unread"].toInt(), 3);
        }
        QByteArray command = "read " + QByteArray::number(m_chat);
        for (qint64 id : m_ids)
            command += ' ' + QByteArray::number(id);
        m_bob.send(command);
        // The other device of the reader clears its count; the sender sees every message Read.
        QVERIFY2(!m_bob2.waitFor("chat", field("unread", 0)).isEmpty(), qPrintable(m_bob2.errors()));
        for (qint64 id : m_ids) {
            const QJsonObject status = m_alice.waitFor("status", [id](const QJsonObject& r) {
                return r["server_id"].toVariant().toLongLong() == id && r["status"].toString() == QLatin1String("read");
            });
            QVERIFY2(!status.isEmpty(), qPrintable(m_alice.errors()));
        }
    }

    // An edit and a deletion made while a device was away reach it when it returns.
    void changesMadeWhileAwayAreApplied()
    {
        const qint64 edited = m_ids.at(0);
        const qint64 deleted = m_ids.at(2);
        awayWhile(m_bob2, "bob", [&] {
            m_alice.send(QStringLiteral("edit %1 %2 unread 0, edited").arg(m_chat).arg(m_localIds.at(0)).toUtf8());
            // What the server holds, which the later functions expect, is
            // noted as soon as it changed, before Bob's device is checked.
            if (!m_alice.waitFor("edited", field("server_id", edited)).isEmpty())
                m_edited = edited;
            m_alice.send(QStringLiteral("delete %1 %2").arg(m_chat).arg(deleted).toUtf8());
            if (!m_server->waitForRecord("reply", TestWait::kEvent, field("action", "delete_messages")).isEmpty()) {
                m_ids.removeAt(2);
                m_localIds.removeAt(2);
                m_texts.removeAt(2);
            }
        });
        QVERIFY(m_edited == edited && !m_ids.contains(deleted));
        const QJsonObject edit = m_bob2.waitFor("edited", field("server_id", edited));
        QCOMPARE(edit["text"].toString(), QStringLiteral("unread 0, edited"));
        // Edits travel unsigned: the new text is shown as not verified.
        QVERIFY(!edit["verified"].toBool());
        const QJsonObject removal = m_bob2.waitFor("removed");
        QCOMPARE(removal["ids"].toArray(), QJsonArray{deleted});
    }

    // A device that was away gets the newest messages after the contact list
    // and the older ones when it pages back; every message verifies but the
    // one edited (edits come unsigned).
    void secondDeviceFetchesWhatItMissed()
    {
        m_sentWhileAway = m_ids.size();
        awayWhile(m_bob2, "bob", [this] {
            for (int i = 0; i < 70; ++i)
                QVERIFY(send(QStringLiteral("history %1").arg(i)));
        });
        m_bob2.send(QStringLiteral("history %1 0").arg(m_chat).toUtf8());
        const QJsonObject newest = m_bob2.waitFor("history");
        QVERIFY2(newest["verified"].toBool(), qPrintable(m_bob2.errors()));
        const auto onlyTheEdited = [this](const QJsonObject& page) {
            for (const QJsonValue& id : page["unverified"].toArray()) {
                if (id.toVariant().toLongLong() != m_edited)
                    return false;
            }
            return true;
        };
        QSet<qint64> seen = idsOf(newest);
        QVERIFY(seen.contains(m_ids.last()));
        const qint64 oldest = *std::min_element(seen.begin(), seen.end());
        m_bob2.send(QStringLiteral("history %1 %2").arg(m_chat).arg(oldest).toUtf8());
        const QJsonObject older = m_bob2.waitFor("history");
        QVERIFY2(onlyTheEdited(older), qPrintable(QJsonDocument(older).toJson()));
        seen += idsOf(older);
        QCOMPARE(seen, QSet<qint64>(m_ids.begin(), m_ids.end()));
        // Texts came through the history road decrypted.
        const QJsonArray texts = newest["texts"].toArray();
        QVERIFY(texts.contains(m_texts.last()));
    }

    // Own messages read while the sender was away show Read once its window
    // pages through them: the statuses come from the server.
    void statusesReachTheAwaySender()
    {
        // The receiver's reports of delivery were answered: nothing is left to report again.
        QCOMPARE(count(m_bob)["undelivered"].toInt(), 0);
        const QList<qint64> unread = m_ids.mid(m_sentWhileAway);
        awayWhile(m_alice, "alice", [&] {
            QByteArray command = "read " + QByteArray::number(m_chat);
            for (qint64 id : unread)
                command += ' ' + QByteArray::number(id);
            m_bob.send(command);
            QVERIFY(!m_server->waitForRecord("reply", TestWait::kEvent, field("action", "set_messages_read")).isEmpty());
        });
        m_alice.send(QStringLiteral("history %1 0").arg(m_chat).toUtf8());
        QVERIFY(!m_alice.waitFor("history").isEmpty());
        const QJsonObject status = m_alice.waitFor("status", [&](const QJsonObject& r) {
            return r["server_id"].toVariant().toLongLong() == unread.last() && r["status"].toString() == "read";
        });
        QVERIFY2(!status.isEmpty(), qPrintable(m_alice.errors()));
    }

    // Local clearing keeps what is newer; the full download fetches the rest
    // back from the server; clearing everything leaves no message and no gap.
    void fullDownloadAndLocalClearing()
    {
        const qint64 middle = m_ids.at(40);
        m_bob2.send(QStringLiteral("clear_local %1 %2").arg(m_chat).arg(middle).toUtf8());
        QVERIFY(!m_bob2.waitFor("local_cleared").isEmpty());
        QCOMPARE(count(m_bob2)["messages"].toInt(), m_ids.size() - 41);

        m_bob2.send("stats");
        const QJsonObject stats = m_bob2.waitFor("stats");
        QCOMPARE(stats["server"].toInt(), m_ids.size());
        QCOMPARE(stats["local"].toInt(), m_ids.size() - 41);

        m_bob2.send("download_all");
        QVERIFY2(!m_bob2.waitFor("history_downloaded", {}, TestWait::kEvent).isEmpty(), qPrintable(m_bob2.errors()));
        const QJsonObject all = count(m_bob2);
        QCOMPARE(all["messages"].toInt(), m_ids.size());
        QCOMPARE(all["gaps"].toInt(), 0);

        m_bob2.send("clear_all_local");
        QVERIFY(!m_bob2.waitFor("local_cleared", field("chat_id", 0)).isEmpty());
        const QJsonObject none = count(m_bob2);
        QCOMPARE(none["messages"].toInt(), 0);
        QCOMPARE(none["gaps"].toInt(), 0);
        // Nothing went to the server: the other device still reads the whole chat there.
        QVERIFY(m_server->waitForRecord("request", 500, field("action", "clear_history")).isEmpty());
    }

    // History cleared for everyone while a device was away: the first replay
    // meets an error reply and changes nothing; the next one clears.
    void clearedWhileAwayIsAppliedOnTheNextTry()
    {
        QCOMPARE(count(m_bob)["messages"].toInt(), m_ids.size());
        const qint64 upTo = m_ids.at(m_ids.size() - 3);   // the newest two stay
        awayWhile(m_bob, "bob", [&] {
            m_alice.send(QStringLiteral("clear %1 %2").arg(m_chat).arg(upTo).toUtf8());
            QVERIFY(!m_server->waitForRecord("reply", TestWait::kEvent, field("action", "clear_history")).isEmpty());
            QVERIFY(m_server->command({{"cmd", "fault"}, {"action", "get_message_events"}, {"kind", "error"},
                                       {"type", "internal_error"}}));
        });
        QVERIFY(!m_server->waitForRecord("reply", TestWait::kEvent, [](const QJsonObject& r) {
                    return r["action"].toString() == QLatin1String("get_message_events")
                        && r["reply"].toObject()["event"].toString() == QLatin1String("error");
                }).isEmpty());
        QCOMPARE(count(m_bob)["messages"].toInt(), m_ids.size());

        awayWhile(m_bob, "bob", [] {});
        QVERIFY2(!m_bob.waitFor("cleared", field("up_to", upTo)).isEmpty(), qPrintable(m_bob.errors()));
        QCOMPARE(count(m_bob)["messages"].toInt(), 2);
    }

    // Chat events made while a device was away reach it in its history pages,
    // stored among the messages as system messages.
    void chatEventsComeWithTheHistory()
    {
        qint64 group = 0;
        awayWhile(m_bob2, "bob", [&] {
            m_alice.send("group Plans " + QByteArray::number(m_bobId));
            group = m_alice.waitFor("chat", field("is_group", true))["chat_id"].toVariant().toLongLong();
            m_alice.send(QStringLiteral("lifetime %1 60").arg(group).toUtf8());
            QVERIFY(!m_server->waitForRecord("reply", TestWait::kEvent, field("action", "set_messages_lifetime")).isEmpty());
        });
        QVERIFY(group);
        m_bob2.send(QStringLiteral("history %1 0").arg(group).toUtf8());
        const QJsonObject page = m_bob2.waitFor("history", field("chat_id", group));
        QVERIFY2(!page.isEmpty(), qPrintable(m_bob2.errors()));
        QStringList types;
        for (const QJsonValue& text : page["texts"].toArray())
            types.append(QJsonDocument::fromJson(text.toString().toUtf8()).object()["type"].toString());
        types.sort();
        QCOMPARE(types, (QStringList{"created", "messages_lifetime_updated"}));
        QVERIFY(page["verified"].toBool());
    }

    // A thousand messages sent while a device was away (and history cleared
    // before them): it pages back through them 150 at a time at most until
    // the gap is closed.
    void thousandMessagesPagedBack()
    {
        const auto sentStatus = [](const QJsonObject& r) { return r["status"].toString() == QLatin1String("sent"); };
        const int before = m_alice.count("status", sentStatus);
        awayWhile(m_bob2, "bob", [&] {
            m_alice.send(QStringLiteral("send_many %1 1000").arg(m_chat).toUtf8());
            QVERIFY2(TestNet::waitUntil([&] { return m_alice.count("status", sentStatus) >= before + 1000; }),
                     qPrintable(m_alice.errors()));
        });
        QSet<qint64> seen;
        qint64 anchor = 0;
        int pages = 0;
        QStringList sizes;
        for (; pages < 12; ++pages) {
            m_bob2.send(QStringLiteral("history %1 %2").arg(m_chat).arg(anchor).toUtf8());
            const QJsonObject page = m_bob2.waitFor("history", field("chat_id", m_chat));
            const QSet<qint64> ids = idsOf(page);
            QVERIFY2(!page.isEmpty() && ids.size() <= 150, qPrintable(m_bob2.errors()));
            QVERIFY(page["verified"].toBool());
            if (ids.isEmpty())
                break;
            seen += ids;
            sizes << QString::number(ids.size());
            anchor = *std::min_element(ids.begin(), ids.end()) - 1;   // a local page holds its anchor
        }
        QCOMPARE(seen.size(), 1002);   // the thousand and the two left by the clearing
        QVERIFY2(pages <= 8, qPrintable(sizes.join(' ')));
        QCOMPARE(count(m_bob2)["gaps"].toInt(), 0);
    }
};

VARNO_REGISTER_TEST(TestHistoryEndToEnd)
#include "tst_historyendtoend.moc"
