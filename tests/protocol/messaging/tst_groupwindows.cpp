#include "tests/protocol/messaging/PeerProcess.h"
#include "tests/support/ScriptProcess.h"
#include "tests/support/TestPki.h"
#include "tests/support/TestRegistry.h"
#include "tests/support/Waits.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <memory>

// A group on real conversation windows: three clients, each with its windows
// on an offscreen display, against the test server.
class TestGroupWindows : public QObject
{
    Q_OBJECT

    TestPki m_pki;
    std::unique_ptr<ScriptProcess> m_server;

    qint64 start(PeerProcess& peer, const QString& login)
    {
        if (!peer.start(login, m_server->port(), m_pki.certificatePath("ca"), {QStringLiteral("--windows")}))
            return 0;
        const QJsonObject ready = peer.waitFor("ready", {}, 2 * TestWait::kEvent);
        if (ready.isEmpty())
            qWarning().noquote() << peer.errors();
        return ready["user_id"].toVariant().toLongLong();
    }

    // The text of a window's page once it holds `text`, else the last one read.
    static QString pageWith(PeerProcess& peer, qint64 chat, const QString& text)
    {
        QString page;
        const QDeadlineTimer deadline(TestWait::kEvent);
        while (!deadline.hasExpired()) {
            peer.send(QStringLiteral("page %1").arg(chat).toUtf8());
            page = peer.waitFor("page", field("chat_id", chat))["text"].toString();
            if (page.contains(text))
                break;
            QTest::qWait(200);
        }
        return page;
    }

    // Three clients signed up under the logins given; the first makes a group
    // of the three, and each opens its window. The group's id, or 0 with the
    // reason in `error`.
    qint64 groupOfThree(PeerProcess (&peers)[3], const QStringList& logins, const QString& name, qint64* lastId,
                        QString* error)
    {
        qint64 ids[3] = {};
        for (int i = 0; i < 3; ++i) {
            ids[i] = start(peers[i], logins[i]);
            if (!ids[i]) {
                *error = logins[i] + QStringLiteral(" did not start");
                return 0;
            }
        }
        *lastId = ids[2];
        peers[0].send(QStringLiteral("group %1 %2 %3").arg(name).arg(ids[1]).arg(ids[2]).toUtf8());
        const qint64 group = peers[0]
                                 .waitFor("chat", [](const QJsonObject& r) { return r["is_group"].toBool(); })["chat_id"]
                                 .toVariant()
                                 .toLongLong();
        if (!group) {
            *error = peers[0].errors();
            return 0;
        }
        for (int i = 0; i < 3; ++i) {
            bool opened = i == 0 || !peers[i].waitFor("chat", field("chat_id", group)).isEmpty();
            if (opened) {
                peers[i].send(QStringLiteral("window %1").arg(group).toUtf8());
                opened = !peers[i].waitFor("window", field("chat_id", group)).isEmpty();
            }
            if (!opened) {
                *error = logins[i] + QStringLiteral(": ") + peers[i].errors();
                return 0;
            }
        }
        return group;
    }

    // The number of the server's answers to `action` so far.
    int answers(const QString& action) const
    {
        int n = 0;
        for (const QJsonObject& record : m_server->records(QStringLiteral("reply")))
            n += record["action"].toString() == action ? 1 : 0;
        return n;
    }

    // Waits until the server has answered `action` more than `before` times.
    bool answered(const QString& action, int before)
    {
        const QDeadlineTimer deadline(TestWait::kEvent);
        // Each turn waits for the server's next answer, whatever its action.
        while (answers(action) <= before && !deadline.hasExpired())
            m_server->waitForCount(QStringLiteral("reply"), m_server->count(QStringLiteral("reply")) + 1, 200);
        return answers(action) > before;
    }

private slots:
    void initTestCase()
    {
        m_server = std::make_unique<ScriptProcess>();
        const QString error = startPeerServer(m_pki, *m_server);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    // Alice removes Carol through the member menu of her group's window: her
    // next message reaches Bob, decrypted, on his page, and neither Carol's
    // database nor her page.
    void memberRemovedInTheWindowGetsNoMoreMessages()
    {
        PeerProcess peers[3];
        PeerProcess& alice = peers[0];
        PeerProcess& bob = peers[1];
        PeerProcess& carol = peers[2];
        qint64 carolId = 0;
        QString error;
        const qint64 group = groupOfThree(peers, {QStringLiteral("alice"), QStringLiteral("bob"), QStringLiteral("carol")},
                                          QStringLiteral("Trio"), &carolId, &error);
        QVERIFY2(group != 0, qPrintable(error));

        const auto received = [group](const QString& text) {
            return [group, text](const QJsonObject& r) {
                return r["chat_id"].toVariant().toLongLong() == group && r["text"].toString() == text;
            };
        };
        alice.send(QStringLiteral("send %1 before the removal").arg(group).toUtf8());
        for (PeerProcess* member : {&bob, &carol}) {
            QVERIFY2(!member->waitFor("received", received(QStringLiteral("before the removal"))).isEmpty(),
                     qPrintable(member->errors()));
            QVERIFY(pageWith(*member, group, QStringLiteral("before the removal")).contains(QLatin1String("before the removal")));
        }

        alice.send(QStringLiteral("window_remove %1 carol").arg(group).toUtf8());
        QVERIFY2(!alice.waitFor("member_removed", field("name", "carol")).isEmpty(), qPrintable(alice.errors()));
        const QJsonObject removal = m_server->waitForRecord("reply", TestWait::kEvent,
                                                            field("action", "remove_participants_from_group_chat"));
        QVERIFY(!removal.isEmpty());
        QCOMPARE(removal["reply"].toObject()["chat_participant_ids"].toArray(), (QJsonArray{carolId}));

        const int checked = m_server->count("message_checked");
        alice.send(QStringLiteral("send %1 after the removal").arg(group).toUtf8());
        QVERIFY(m_server->waitForCount("message_checked", checked + 1, TestWait::kEvent));
        const QJsonValue serverId = m_server->records("message_checked").at(checked)["id"];
        const QJsonObject atBob = bob.waitFor("received", received(QStringLiteral("after the removal")));
        QVERIFY2(!atBob.isEmpty(), qPrintable(bob.errors()));
        QCOMPARE(atBob["server_id"], serverId);
        QVERIFY(atBob["verified"].toBool());
        QVERIFY(pageWith(bob, group, QStringLiteral("after the removal")).contains(QLatin1String("after the removal")));

        // The server relays before it replies: whatever it pushed to Carol has
        // arrived when the answer to her next request has.
        const auto any = [](const QJsonObject&) { return true; };
        const int stats = carol.count("stats", any);
        carol.send("stats");
        QTRY_VERIFY(carol.count("stats", any) > stats);
        QCOMPARE(carol.count("received", received(QStringLiteral("after the removal"))), 0);
        carol.send(QStringLiteral("stored %1").arg(group).toUtf8());
        const QJsonObject stored = carol.waitFor("stored", field("chat_id", group));
        QVERIFY(!stored.isEmpty());
        bool hadBefore = false;
        for (const QJsonValue& row : stored["messages"].toArray()) {
            QVERIFY(row["server_id"] != serverId);
            QVERIFY(row["text"].toString() != QLatin1String("after the removal"));
            hadBefore = hadBefore || row["text"].toString() == QLatin1String("before the removal");
        }
        QVERIFY(hadBefore);
        const QString page = pageWith(carol, group, QStringLiteral("before the removal"));
        QVERIFY(page.contains(QLatin1String("before the removal")));
        QVERIFY2(!page.contains(QLatin1String("after the removal")), qPrintable(page));
    }

    // Dana sends, edits, sends and deletes, and changes the lifetime while
    // Eli's conversation is open; the server writes the pushes to Eli in one
    // write. His page shows the edited text, not the deleted message, and
    // the lifetime line below the message sent before it; his chat heard of
    // the pushes in their order, and he reports only the kept message
    // delivered, unless the burst was cut before the deletion.
    void pushesWrittenTogetherShowOnTheOpenPage()
    {
        PeerProcess dana;
        PeerProcess eli;
        const qint64 danaId = start(dana, QStringLiteral("dana"));
        const qint64 eliId = start(eli, QStringLiteral("eli"));
        QVERIFY2(danaId && eliId, qPrintable(dana.errors() + eli.errors()));
        const qint64 chat = makeContacts(dana, danaId, eli, eliId);
        QVERIFY2(chat != 0, qPrintable(dana.errors() + eli.errors()));
        eli.send(QStringLiteral("window %1").arg(chat).toUtf8());
        QVERIFY2(!eli.waitFor("window", field("chat_id", chat)).isEmpty(), qPrintable(eli.errors()));

        QVERIFY(m_server->command({{"cmd", "gather_pushes"}, {"user_id", eliId}}));
        const auto sendText = [&](const QString& text) {
            const int sent = answers(QStringLiteral("send_message"));
            const int checked = m_server->count("message_checked");
            dana.send(QStringLiteral("send %1 %2").arg(chat).arg(text).toUtf8());
            const qint64 localId = dana.waitFor("sent")["local_id"].toVariant().toLongLong();
            // Dana's copy has its server id: it can be edited and deleted.
            if (!answered(QStringLiteral("send_message"), sent)
                || dana.waitFor("status", field("local_id", localId)).isEmpty())
                return QPair<qint64, qint64>();
            return qMakePair(localId, m_server->records("message_checked").value(checked)["id"].toVariant().toLongLong());
        };
        const QPair<qint64, qint64> edited = sendText(QStringLiteral("before the edit"));
        QVERIFY2(edited.second, qPrintable(dana.errors()));
        int before = answers(QStringLiteral("edit_message"));
        dana.send(QStringLiteral("edit %1 %2 after the edit").arg(chat).arg(edited.first).toUtf8());
        QVERIFY2(answered(QStringLiteral("edit_message"), before), qPrintable(dana.errors()));
        const QPair<qint64, qint64> deleted = sendText(QStringLiteral("soon deleted"));
        QVERIFY2(deleted.second, qPrintable(dana.errors()));
        before = answers(QStringLiteral("delete_messages"));
        dana.send(QStringLiteral("delete %1 %2").arg(chat).arg(deleted.second).toUtf8());
        QVERIFY(answered(QStringLiteral("delete_messages"), before));
        before = answers(QStringLiteral("set_messages_lifetime"));
        dana.send(QStringLiteral("lifetime %1 3600").arg(chat).toUtf8());
        QVERIFY(answered(QStringLiteral("set_messages_lifetime"), before));
        QVERIFY(m_server->command({{"cmd", "flush_pushes"}}));
        const QJsonObject flushed = m_server->waitForRecord(QStringLiteral("pushes_flushed"));
        QVERIFY2(flushed["count"].toInt() >= 5, qPrintable(QJsonDocument(flushed).toJson()));

        const QString lifetime = QStringLiteral("has set messages lifetime to");
        const QString page = pageWith(eli, chat, lifetime);
        QVERIFY2(page.contains(QLatin1String("after the edit")), qPrintable(page));
        QVERIFY2(!page.contains(QLatin1String("before the edit")), qPrintable(page));
        QVERIFY2(!page.contains(QLatin1String("soon deleted")), qPrintable(page));
        QVERIFY2(page.indexOf(QLatin1String("after the edit")) < page.indexOf(lifetime), qPrintable(page));

        // What the chat told, in order: received, edited, received, removed.
        QStringList heard;
        const QList<QJsonObject> records = eli.records();
        for (const QJsonObject& r : records) {
            const QString event = r["event"].toString();
            const qint64 id = r["server_id"].toVariant().toLongLong();
            if ((event == QLatin1String("received") || event == QLatin1String("edited"))
                && (id == edited.second || id == deleted.second))
                heard << QStringLiteral("%1 %2").arg(event).arg(id);
            else if (event == QLatin1String("removed") && r["chat_id"].toVariant().toLongLong() == chat)
                heard << QStringLiteral("removed %1").arg(r["ids"].toArray().first().toVariant().toLongLong());
        }
        QCOMPARE(heard, (QStringList{QStringLiteral("received %1").arg(edited.second),
                                     QStringLiteral("edited %1").arg(edited.second),
                                     QStringLiteral("received %1").arg(deleted.second),
                                     QStringLiteral("removed %1").arg(deleted.second)}));
        // A report goes out once the burst that stored its message is
        // committed. The write may reach the client in two bursts (a busy
        // machine reads it in pieces): a report made between them names the
        // message the client had not yet heard deleted. Made after the
        // deletion, no report names it.
        int receivedAt = -1;
        int removedAt = -1;
        int committedAt = -1;
        for (int i = 0; i < records.size(); ++i) {
            const QJsonObject& r = records[i];
            const QString event = r["event"].toString();
            if (event == QLatin1String("received") && r["server_id"].toVariant().toLongLong() == deleted.second)
                receivedAt = i;
            else if (event == QLatin1String("removed") && r["ids"].toArray().contains(deleted.second))
                removedAt = i;
            else if (event == QLatin1String("committed") && receivedAt >= 0 && committedAt < 0)
                committedAt = i;
        }
        QVERIFY(receivedAt >= 0 && removedAt > receivedAt);
        const bool oneBurst = committedAt < 0 || committedAt > removedAt;
        int naming = 0;
        for (const QJsonObject& r : m_server->records(QStringLiteral("request"))) {
            if (r["action"].toString() == QLatin1String("set_messages_delivered"))
                naming += r["request"].toObject()["ids"].toArray().contains(deleted.second);
        }
        QVERIFY2(naming == 0 || (!oneBurst && naming == 1),
                 qPrintable(QStringLiteral("%1 reports named the deleted message; stored and deleted in %2")
                                .arg(naming)
                                .arg(oneBurst ? QStringLiteral("one burst") : QStringLiteral("two bursts"))));
    }

    // Cleo, removed from Ann's group (other accounts than the test above's
    // on the same server), is told so in her window, which takes no text; Ben's
    // page keeps her name after his restart, and her own window shows the
    // group's history after hers, still as removed.
    void removedMemberIsToldAndKeepsHerName()
    {
        PeerProcess peers[3];
        PeerProcess& ann = peers[0];
        PeerProcess& ben = peers[1];
        PeerProcess& cleo = peers[2];
        qint64 cleoId = 0;
        QString error;
        const qint64 group = groupOfThree(peers, {QStringLiteral("ann"), QStringLiteral("ben"), QStringLiteral("cleo")},
                                          QStringLiteral("Four"), &cleoId, &error);
        QVERIFY2(group != 0, qPrintable(error));
        cleo.send(QStringLiteral("send %1 cleo was here").arg(group).toUtf8());
        for (PeerProcess* member : {&ann, &ben})
            QVERIFY2(!member->waitFor("received", field("text", "cleo was here")).isEmpty(), qPrintable(member->errors()));

        ann.send(QStringLiteral("window_remove %1 cleo").arg(group).toUtf8());
        QVERIFY2(!ann.waitFor("member_removed", field("name", "cleo")).isEmpty(), qPrintable(ann.errors()));
        const auto told = [](const QJsonObject& r) {
            return r["locked"].toBool() && r["read_only"].toBool()
                && r["notice"].toString() == QLatin1String("You are not a participant of this chat");
        };
        const auto stateOf = [group](PeerProcess& peer, const PeerProcess::Match& match) {
            QJsonObject state;
            const QDeadlineTimer deadline(TestWait::kEvent);
            while (!deadline.hasExpired()) {
                peer.send(QStringLiteral("state %1").arg(group).toUtf8());
                state = peer.waitFor("state", field("chat_id", group));
                if (match(state))
                    break;
                QTest::qWait(200);
            }
            return state;
        };
        const QJsonObject removed = stateOf(cleo, told);
        QVERIFY2(told(removed), qPrintable(QJsonDocument(removed).toJson()));
        QCOMPARE(removed["placeholder"].toString(),
                 QStringLiteral("You are not a participant of this chat, you won't be able to chat until then."));
        QCOMPARE(removed["members"].toString(), QStringLiteral("Number of users: 2"));

        for (PeerProcess* peer : {&ben, &cleo}) {
            const QString login = peer == &ben ? QStringLiteral("ben") : QStringLiteral("cleo");
            peer->stop();
            QVERIFY(peer->start(login, m_server->port(), m_pki.certificatePath("ca"),
                                {QStringLiteral("--windows"), QStringLiteral("--resume")}));
            QVERIFY2(!peer->waitFor("ready", {}, 180000 * TestWait::timeFactor()).isEmpty(), qPrintable(peer->errors()));
            const auto listsGroup = [group](const QJsonObject& r) { return r["chats"].toArray().contains(group); };
            QVERIFY2(!peer->waitFor("contacts", listsGroup).isEmpty(), qPrintable(login + ": " + peer->errors()));
            peer->send(QStringLiteral("window %1").arg(group).toUtf8());
            QVERIFY2(!peer->waitFor("window", field("chat_id", group)).isEmpty(), qPrintable(peer->errors()));
            const QString page = pageWith(*peer, group, QStringLiteral("cleo was here"));
            QVERIFY2(page.contains(QLatin1String("cleo was here")), qPrintable(login + ": " + page));
            QVERIFY2(!page.contains(QLatin1String("User")), qPrintable(login + ": " + page));
            if (peer == &ben)
                QVERIFY2(page.contains(QLatin1String("cleo:")), qPrintable(login + ": " + page));
        }
        const QJsonObject afterRestart = stateOf(cleo, told);
        QVERIFY2(told(afterRestart), qPrintable(QJsonDocument(afterRestart).toJson()));
    }
};

VARNO_REGISTER_TEST(TestGroupWindows)
#include "tst_groupwindows.moc"
