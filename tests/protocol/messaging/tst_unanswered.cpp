#include "tests/protocol/messaging/PeerProcess.h"
#include "tests/support/ScriptProcess.h"
#include "tests/support/TestNet.h"
#include "tests/support/TestPki.h"
#include "tests/support/TestRegistry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <memory>

// A server that goes on answering pings but never answers a sign-in, the
// contact list or a sent message: the client gives the connection up after
// its reply deadline, signs in again on a new one and sends again what was
// left unsent. Texts typed before a silent drop reach the peer before those
// typed after it. Alice reaches the server through a link that can go silent.
class TestUnanswered : public QObject
{
    Q_OBJECT
private:
    // The client's times grow with the test's (a slow link then stays as
    // slow against them): a piece of a message over the slowest link here
    // comes well within a keep-alive round.
    static inline const int kKeepAliveMs = 1500 * TestWait::timeFactor();
    static constexpr int kSent = 3;   // Message::Sent as stored (delivered and read come after)
    static constexpr int kLateSeconds = 5;
    static inline const int kDeadlineMs = 6000 * TestWait::timeFactor();
    static inline const int kLong = 120000 * TestWait::timeFactor();
    // A message that trickles holds the reply deadline until its pace over
    // a reply deadline shows it; a keep-alive round and the deadline's
    // checks come on top, with room to spare.
    static inline const int kHeldAtMost = 6 * kDeadlineMs;

    TestPki m_pki;
    std::unique_ptr<ScriptProcess> m_server;
    std::unique_ptr<ScriptProcess> m_link;
    PeerProcess m_alice;
    PeerProcess m_bob;
    qint64 m_chat = 0;

    QStringList aliceOptions() const
    {
        return {"--keepalive", QString::number(kKeepAliveMs), "--reply-deadline", QString::number(kDeadlineMs)};
    }

    static PeerProcess::Match text(const QString& value) { return field("text", value); }

    // The server's records of this event ("request", "reply") for the action.
    int records(const QString& action, const char* event = "request") const
    {
        int n = 0;
        for (const QJsonObject& r : m_server->records(QLatin1String(event)))
            n += r["action"].toString() == action;
        return n;
    }

    // The first record of the event after `cursor` (an index into the
    // peer's records), which then moves past it; empty on time-out.
    static QJsonObject next(const PeerProcess& peer, int& cursor, const QString& event,
                            const PeerProcess::Match& match = {}, int timeoutMs = kLong)
    {
        QJsonObject found;
        TestNet::waitUntil([&] {
            const QList<QJsonObject> records = peer.records();
            for (int i = cursor; i < records.size(); ++i) {
                if (records[i]["event"].toString() == event && (!match || match(records[i]))) {
                    found = records[i];
                    cursor = i + 1;
                    return true;
                }
            }
            return false;
        }, timeoutMs);
        return found;
    }

    // Alice's link goes silent until she notices, and comes back with the
    // server's fault in place.
    bool dropAlicesLink(int& cursor, const QJsonObject& fault)
    {
        return m_link->command({{"cmd", "cut"}}) && !next(m_alice, cursor, "connection", field("up", false)).isEmpty()
            && m_server->command(fault) && m_link->command({{"cmd", "restore"}});
    }

    // Alice sends a text and the server has read it.
    bool aliceSends(const QString& value)
    {
        const int before = records(QStringLiteral("send_message"));
        m_alice.send(QStringLiteral("send %1 %2").arg(m_chat).arg(value).toUtf8());
        return m_alice.waitFor("sent")["local_id"].toVariant().toLongLong() != 0
            && TestNet::waitUntil([&] { return records(QStringLiteral("send_message")) > before; }, kLong);
    }

    // Alice sends a text and the server's answer marks it sent.
    bool aliceSeesSent(const QString& value)
    {
        m_alice.send(QStringLiteral("send %1 %2").arg(m_chat).arg(value).toUtf8());
        const qint64 localId = m_alice.waitFor("sent")["local_id"].toVariant().toLongLong();
        return localId != 0 && !m_alice.waitFor("status", [localId](const QJsonObject& r) {
                   return r["local_id"].toVariant().toLongLong() == localId && r["status"] == QLatin1String("sent");
               }, kLong).isEmpty();
    }

    // Alice's stored rows of the chat with this text.
    QList<QJsonObject> stored(const QString& value)
    {
        m_alice.send(QStringLiteral("stored %1").arg(m_chat).toUtf8());
        QList<QJsonObject> rows;
        for (const QJsonValue& row : m_alice.waitFor("stored", {}, kLong)["messages"].toArray())
            if (row["text"].toString() == value)
                rows.append(row.toObject());
        return rows;
    }

    // Alice sends a text that the server takes and relays but never
    // answers: her message's local id and the id Bob has it under (0 for
    // what did not come).
    QPair<qint64, qint64> aliceSendsUnanswered(const QString& value)
    {
        if (!m_server->command({{"cmd", "fault"}, {"action", "send_message"}, {"kind", "silent"}, {"processed", true}})
            || !aliceSends(value))
            return {};
        qint64 localId = 0;
        for (const QJsonObject& r : m_alice.records())
            if (r["event"].toString() == QLatin1String("sent"))
                localId = r["local_id"].toVariant().toLongLong();
        return {localId, m_bob.waitFor("received", text(value), kLong)["server_id"].toVariant().toLongLong()};
    }

    // The server has refused a text of Alice's as one it holds.
    bool refusedAsAlreadySent()
    {
        return !m_server->waitForRecord("reply", kLong, [](const QJsonObject& r) {
                    return r["reply"].toObject()["type"].toString() == QLatin1String("message_already_sent");
                }).isEmpty();
    }

    // Stored rows, one a line, for a failure's message.
    static QByteArray shown(const QList<QJsonObject>& rows)
    {
        QByteArray lines;
        for (const QJsonObject& r : rows)
            lines += QJsonDocument(r).toJson(QJsonDocument::Compact) + '\n';
        return lines;
    }

    // Bob has the text once, and Alice keeps it once, sent (or further), under
    // Bob's id (a copy the server refused as one it holds learns its id a
    // moment after it reads as sent).
    void deliveredOnce(const QString& value)
    {
        const QJsonObject received = m_bob.waitFor("received", text(value), kLong);
        QVERIFY2(!received.isEmpty(), qPrintable(m_alice.errors()));
        QVERIFY(received["verified"].toBool());
        QVERIFY(TestNet::waitUntil([&] {
            const QList<QJsonObject> rows = stored(value);
            return rows.size() == 1 && rows.first()["status"].toInt() >= kSent
                && rows.first()["server_id"] == received["server_id"];
        }, kLong));
        QCOMPARE(stored(value).first()["server_id"], received["server_id"]);
        QCOMPARE(m_bob.count("received", text(value)), 1);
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
        m_chat = startChatPair(m_alice, m_bob, m_server->port(), m_pki.certificatePath("ca"), aliceOptions(), failure,
                               m_link->port());
        QVERIFY2(m_chat != 0, qPrintable(failure));
    }

    void cleanup()
    {
        if (m_server)
            m_server->command({{"cmd", "clear_faults"}});
        if (m_link) {
            m_link->command({{"cmd", "rate"}, {"bytes_per_second", 0}});
            m_link->command({{"cmd", "restore"}});
        }
    }

    // The sign-in on the new connection, or the contact list after it, is
    // never answered: the client tries again on another connection, and a
    // text Bob sends meanwhile reaches it.
    void unansweredSignInIsTriedAgain_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("outcome");   // the record that comes only with the answer
        QTest::newRow("authorize") << "authorize" << "ready";
        QTest::newRow("contact list") << "get_contacts" << "contacts";
    }

    void unansweredSignInIsTriedAgain()
    {
        QFETCH(QString, action);
        QFETCH(QString, outcome);
        m_server->clearRecords();
        int cursor = m_alice.records().size();
        QVERIFY(dropAlicesLink(cursor, {{"cmd", "fault"}, {"action", action}, {"kind", "silent"}}));
        QVERIFY(!next(m_alice, cursor, "connection", field("up", true)).isEmpty());
        QVERIFY(TestNet::waitUntil([&] { return records(action) == 1; }, kLong));
        const QString value = QStringLiteral("to Alice while %1 waits").arg(action);
        m_bob.send(QStringLiteral("send %1 %2").arg(m_chat).arg(value).toUtf8());
        QVERIFY(m_bob.waitFor("sent")["local_id"].toVariant().toLongLong() != 0);

        // The deadline ends the connection; the next one is answered.
        QVERIFY2(!next(m_alice, cursor, "connection", field("up", false)).isEmpty(), qPrintable(m_alice.errors()));
        QVERIFY2(!next(m_alice, cursor, outcome).isEmpty(), qPrintable(m_alice.errors()));
        QVERIFY(records(action) >= 2);
        // Bob's text, sent while Alice's sign-in waited, is on her device.
        QVERIFY2(TestNet::waitUntil([&] { return stored(value).size() == 1; }, kLong), qPrintable(m_alice.errors()));
    }

    // The sign-in is never answered; the server trickles a message that
    // never ends instead (1 KB a second): one frame announced as 60 MiB, or
    // frame after frame with the pings answered between them. Its pieces
    // hold the deadline only until its pace shows it trickles: the
    // connection is given up and the next one signs in.
    void aTrickledMessageHoldsTheSignInOnlyWithinABound_data()
    {
        QTest::addColumn<bool>("frames");
        QTest::newRow("one frame announced as 60 MiB") << false;
        QTest::newRow("frame after frame") << true;
    }

    void aTrickledMessageHoldsTheSignInOnlyWithinABound()
    {
        QFETCH(bool, frames);
        m_server->clearRecords();
        int cursor = m_alice.records().size();
        QVERIFY(dropAlicesLink(cursor, {{"cmd", "fault"}, {"action", "authorize"}, {"kind", "trickle"},
                                        {"frames", frames}}));
        QVERIFY(!next(m_alice, cursor, "connection", field("up", true)).isEmpty());
        QVERIFY(TestNet::waitUntil([&] { return records(QStringLiteral("authorize")) == 1; }, kLong));
        QVERIFY2(!next(m_alice, cursor, "connection", field("up", false), kHeldAtMost).isEmpty(),
                 "the trickled message held the sign-in past its bound");
        QVERIFY2(!next(m_alice, cursor, "ready").isEmpty(), qPrintable(m_alice.errors()));
        QVERIFY(records(QStringLiteral("authorize")) >= 2);
    }

    // A sent message whose answer never comes: the connection is given up
    // and the message goes again after the next sign-in (or the next start),
    // kept once whether the server had lost it or taken it.
    void unansweredSendIsSentAgain_data()
    {
        QTest::addColumn<bool>("processed");
        QTest::addColumn<bool>("restart");
        QTest::newRow("lost by the server") << false << false;
        QTest::newRow("taken by the server") << true << false;
        QTest::newRow("lost, the client restarted") << false << true;
    }

    void unansweredSendIsSentAgain()
    {
        QFETCH(bool, processed);
        QFETCH(bool, restart);
        QVERIFY(m_server->command(
            {{"cmd", "fault"}, {"action", "send_message"}, {"kind", "silent"}, {"processed", processed}}));
        const QString value = QStringLiteral("never answered %1 %2").arg(processed).arg(restart);
        int cursor = m_alice.records().size();
        QVERIFY(aliceSends(value));
        if (restart) {
            m_alice.stop();
            QVERIFY(m_alice.start("alice", m_link->port(), m_pki.certificatePath("ca"),
                                  aliceOptions() << "--resume"));
            cursor = 0;
        } else {
            QVERIFY2(!next(m_alice, cursor, "connection", field("up", false)).isEmpty(), qPrintable(m_alice.errors()));
        }
        QVERIFY2(!next(m_alice, cursor, "contacts").isEmpty(), qPrintable(m_alice.errors()));
        deliveredOnce(value);
    }

    // Alice types a text into a link gone silent, and another as soon as she
    // is signed in again while the contact list is still on its way: Bob
    // gets them in the order typed.
    // The contact list that sends again what was left unsent comes late, or
    // is refused: either way the texts go out once, in the order typed.
    void textsKeepTheirOrderAcrossADrop_data()
    {
        QTest::addColumn<QJsonObject>("listFault");
        QTest::newRow("list late") << QJsonObject{{"kind", "delay"}, {"delay", kLateSeconds}};
        QTest::newRow("list refused") << QJsonObject{{"kind", "error"}, {"type", "internal_error"}};
    }

    void textsKeepTheirOrderAcrossADrop()
    {
        QFETCH(QJsonObject, listFault);
        const QString row = QString::fromLatin1(QTest::currentDataTag());
        const QString before = QStringLiteral("typed before the drop, ") + row;
        const QString after = QStringLiteral("typed after the drop, ") + row;
        int cursor = m_alice.records().size();
        QVERIFY(m_link->command({{"cmd", "cut"}}));
        m_alice.send(QStringLiteral("send %1 %2").arg(m_chat).arg(before).toUtf8());
        QVERIFY(m_alice.waitFor("sent")["local_id"].toVariant().toLongLong() != 0);
        QVERIFY(!next(m_alice, cursor, "connection", field("up", false)).isEmpty());
        QJsonObject fault = listFault;
        fault.insert("cmd", "fault");
        fault.insert("action", "get_contacts");
        fault.insert("count", 1);
        QVERIFY(m_server->command(fault));
        QVERIFY(m_link->command({{"cmd", "restore"}}));
        QVERIFY2(!next(m_alice, cursor, "ready").isEmpty(), qPrintable(m_alice.errors()));
        m_alice.send(QStringLiteral("send %1 %2").arg(m_chat).arg(after).toUtf8());
        QVERIFY(m_alice.waitFor("sent")["local_id"].toVariant().toLongLong() != 0);

        QVERIFY2(!m_bob.waitFor("received", text(after), kLong).isEmpty(), qPrintable(m_alice.errors()));
        QVERIFY(!m_bob.find("received", text(before)).isEmpty());
        QStringList order;
        for (const QJsonObject& r : m_bob.records())
            if (r["event"].toString() == QLatin1String("received") && (r["text"] == before || r["text"] == after))
                order << r["text"].toString();
        QCOMPARE(order, QStringList({before, after}));
        QVERIFY(m_bob.find("received", text(before))["server_id"].toVariant().toLongLong()
                < m_bob.find("received", text(after))["server_id"].toVariant().toLongLong());
        deliveredOnce(before);
        deliveredOnce(after);
    }

    // Alice's text is answered only behind a large message that comes to her
    // over a slow link, about two reply deadlines long: while its pieces
    // arrive the server is talking, and the connection stays. The link is as
    // much slower as the deadline is longer (the message stays below what
    // the test server takes in one request); at 32000 B/s a TLS record of
    // the message comes every half second.
    void anAnswerBehindALargeMessageIsWaitedFor()
    {
        const int cursor = m_alice.records().size();
        QVERIFY(m_link->command({{"cmd", "rate"}, {"bytes_per_second", 32000 / TestWait::timeFactor()}}));
        const QString large = QStringLiteral("large ") + QString(400000, QLatin1Char('x'));
        const QString send = QStringLiteral("send_message");
        const int repliesBefore = records(send, "reply");
        m_bob.send(QStringLiteral("send %1 %2").arg(m_chat).arg(large).toUtf8());
        QVERIFY(m_bob.waitFor("sent", {}, kLong)["local_id"].toVariant().toLongLong() != 0);
        // Bob's answer is written: the message is on its way to Alice.
        QVERIFY(TestNet::waitUntil([&] { return records(send, "reply") > repliesBefore; }, kLong));
        QElapsedTimer waited;
        waited.start();
        const QString value = QStringLiteral("answered behind a large message");
        QVERIFY2(aliceSeesSent(value), qPrintable(m_alice.errors()));
        QVERIFY2(waited.elapsed() > kDeadlineMs, "the answer came before the deadline: the link was not slow enough");
        QVERIFY(m_link->command({{"cmd", "rate"}, {"bytes_per_second", 0}}));
        QVERIFY(!m_alice.find("received", [&](const QJsonObject& r) { return r["text"] == large; }).isEmpty());
        int after = cursor;
        QVERIFY2(next(m_alice, after, "connection", field("up", false), 0).isEmpty(),
                 "the connection was given up while the large message arrived");
        deliveredOnce(value);
    }

    // Alice's text goes up a slow link for about two reply deadlines: the
    // server reads a ping, or the text, only behind the bytes before it.
    // While they leave the link is alive and the connection stays, and the
    // reply deadline runs from when the last of them left: the text is
    // accepted at its first try. (Its JSON is about 600 KB, below what the
    // test server takes in one request; compressed, some 450 KB.)
    void aLargeTextUpASlowLinkIsAccepted()
    {
        m_server->clearRecords();
        const int cursor = m_alice.records().size();
        QVERIFY(m_link->command({{"cmd", "rate"}, {"bytes_per_second", 32000 / TestWait::timeFactor()}}));
        const QString large = QStringLiteral("large up ") + QString(450000, QLatin1Char('y'));
        QElapsedTimer waited;
        waited.start();
        QVERIFY2(aliceSeesSent(large), qPrintable(m_alice.errors()));
        QVERIFY2(waited.elapsed() > 2 * kDeadlineMs, "the text went up within two deadlines: the link was not slow enough");
        QVERIFY(m_link->command({{"cmd", "rate"}, {"bytes_per_second", 0}}));
        int after = cursor;
        QVERIFY2(next(m_alice, after, "connection", field("up", false), 0).isEmpty(),
                 qPrintable("the connection was given up while the text went up\n" + m_alice.events()));
        QCOMPARE(records(QStringLiteral("send_message")), 1);
        deliveredOnce(large);
    }

    // Signed in and idle, Alice reports a text of Bob's delivered, and the
    // server answers with a message that never ends: frame after frame at
    // 1 KB a second, the pings answered between them. Once it has come at
    // less than the floor for a whole reply deadline, the connection ends,
    // the reason is logged, and the next connection signs in.
    void anEndlessMessageEndsAnIdleConnection()
    {
        m_server->clearRecords();
        // Alice's report only: Bob may still report texts of hers.
        const qint64 aliceId =
            m_alice.find("ready", [](const QJsonObject&) { return true; })["user_id"].toVariant().toLongLong();
        QVERIFY(aliceId != 0);
        QVERIFY(m_server->command({{"cmd", "fault"}, {"action", "set_messages_delivered"}, {"kind", "trickle"},
                                   {"frames", true}, {"user_id", aliceId}}));
        int cursor = m_alice.records().size();
        const QString value = QStringLiteral("answered by an endless message");
        m_bob.send(QStringLiteral("send %1 %2").arg(m_chat).arg(value).toUtf8());
        QVERIFY2(!m_alice.waitFor("received", text(value), kLong).isEmpty(), qPrintable(m_alice.errors()));
        // Her report follows at once, and the endless message follows it.
        QElapsedTimer since;
        since.start();
        QVERIFY2(!next(m_alice, cursor, "connection", field("up", false), kHeldAtMost).isEmpty(),
                 "the endless message held the connection past its bound");
        QVERIFY2(since.elapsed() >= kDeadlineMs, "given up before its pace was read over a reply deadline");
        QVERIFY2(m_alice.events().contains(QLatin1String("A message still arriving trickles")),
                 qPrintable(m_alice.events()));
        QVERIFY2(!next(m_alice, cursor, "ready").isEmpty(), qPrintable(m_alice.errors()));
    }

    // The statistics are never answered while Alice sends text after text up
    // a slow link, each some seconds of it (far more than the relay and the
    // system take in at once): the uploads that end do not
    // restart the deadline of a request that was at the server before them,
    // and the connection is given up within the deadline's reach.
    void aRequestAtTheServerKeepsItsDeadlineWhileTextsGoUp()
    {
        m_server->clearRecords();
        QVERIFY(m_server->command({{"cmd", "fault"}, {"action", "get_messages_stats"}, {"kind", "silent"}}));
        QVERIFY(m_link->command({{"cmd", "rate"}, {"bytes_per_second", 32000 / TestWait::timeFactor()}}));
        const int cursor = m_alice.records().size();
        m_alice.send("stats");
        QVERIFY2(TestNet::waitUntil([&] { return records(QStringLiteral("get_messages_stats")) == 1; }, kLong),
                 qPrintable(m_alice.errors()));
        QElapsedTimer since;
        since.start();
        int sentCursor = cursor;
        int texts = 0;
        qint64 lastId = 0;
        bool down = false;
        // Past three deadlines the fault is plain: stop sending.
        while (!down && since.elapsed() < 3 * kDeadlineMs) {
            QString value = QStringLiteral("up while the statistics wait %1 ").arg(texts++);
            for (int i = 0; i < 100000; ++i)
                value += QChar('a' + QRandomGenerator::global()->bounded(26));
            m_alice.send(QStringLiteral("send %1 %2").arg(m_chat).arg(value).toUtf8());
            const qint64 localId = next(m_alice, sentCursor, "sent")["local_id"].toVariant().toLongLong();
            QVERIFY(localId != 0);
            lastId = localId;
            bool answered = false;
            QVERIFY2(TestNet::waitUntil([&] {
                const QList<QJsonObject> rows = m_alice.records();
                for (int i = cursor; i < rows.size(); ++i) {
                    const QJsonObject& r = rows[i];
                    down = down || (r["event"] == QLatin1String("connection") && r["up"] == false);
                    answered = answered || (r["event"] == QLatin1String("status")
                                            && r["local_id"].toVariant().toLongLong() == localId
                                            && r["status"] == QLatin1String("sent"));
                }
                return down || answered;
            }, kLong), qPrintable(m_alice.errors()));
        }
        QVERIFY2(down, qPrintable(QStringLiteral("still up %1 ms after the statistics were asked, %2 texts sent")
                                      .arg(since.elapsed()).arg(texts)));
        QVERIFY2(texts >= 2, "the connection went before a text went up behind the statistics");
        QVERIFY(!m_alice.find("stats_failed", field("reason", "the connection was lost")).isEmpty());
        QVERIFY(m_link->command({{"cmd", "rate"}, {"bytes_per_second", 0}}));
        int after = cursor;
        QVERIFY2(!next(m_alice, after, "ready").isEmpty(), qPrintable(m_alice.errors()));
        // The text cut short goes again on the new connection and is accepted.
        QVERIFY2(!next(m_alice, after, "status", [&](const QJsonObject& r) {
                     return r["local_id"].toVariant().toLongLong() == lastId && r["status"] == QLatin1String("sent");
                 }).isEmpty(), qPrintable(m_alice.errors()));
    }

    // A page of history, a page of events or the statistics that the server
    // never answers: the connection is given up at the reply deadline, as
    // for a sign-in, and what was asked is asked again on the next one. The
    // text Bob sent, or deleted, while Alice was away reaches her store; the
    // statistics fail as the connection goes, and are had when asked again.
    void anUnansweredPageIsAskedAgain_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("a page of history") << "get_history";
        QTest::newRow("a page of events") << "get_message_events";
        QTest::newRow("the statistics") << "get_messages_stats";
    }

    void anUnansweredPageIsAskedAgain()
    {
        QFETCH(QString, action);
        const QString value = QStringLiteral("while %1 waits").arg(action);
        const bool deleted = action == QLatin1String("get_message_events");
        const bool stats = action == QLatin1String("get_messages_stats");
        qint64 serverId = 0;
        if (deleted) {
            m_bob.send(QStringLiteral("send %1 %2").arg(m_chat).arg(value).toUtf8());
            serverId = m_alice.waitFor("received", text(value), kLong)["server_id"].toVariant().toLongLong();
            QVERIFY(serverId != 0);
        }
        m_server->clearRecords();
        int cursor = m_alice.records().size();
        const QJsonObject fault{{"cmd", "fault"}, {"action", action}, {"kind", "silent"}};
        if (stats) {
            QVERIFY(m_server->command(fault));
            m_alice.send("stats");
        } else {
            // Bob's text, or its deletion, comes while Alice is away.
            QVERIFY(m_link->command({{"cmd", "cut"}}));
            QVERIFY(!next(m_alice, cursor, "connection", field("up", false)).isEmpty());
            if (deleted)
                m_bob.send(QStringLiteral("delete %1 %2").arg(m_chat).arg(serverId).toUtf8());
            else
                m_bob.send(QStringLiteral("send %1 %2").arg(m_chat).arg(value).toUtf8());
            QVERIFY(!m_server->waitForRecord("reply", kLong, field("action", deleted ? "delete_messages"
                                                                                      : "send_message")).isEmpty());
            QVERIFY(m_server->command(fault) && m_link->command({{"cmd", "restore"}}));
        }
        QVERIFY2(TestNet::waitUntil([&] { return records(action) == 1; }, kLong), qPrintable(m_alice.errors()));

        // The deadline ends the connection; the next one asks again and is answered.
        QVERIFY2(!next(m_alice, cursor, "connection", field("up", false)).isEmpty(), qPrintable(m_alice.errors()));
        QVERIFY2(!next(m_alice, cursor, "connection", field("up", true)).isEmpty(), qPrintable(m_alice.errors()));
        if (stats) {
            QCOMPARE(m_alice.find("stats_failed", field("reason", "the connection was lost")).isEmpty(), false);
            QVERIFY2(!next(m_alice, cursor, "ready").isEmpty(), qPrintable(m_alice.errors()));
            m_alice.send("stats");
            QVERIFY2(!next(m_alice, cursor, "stats", [](const QJsonObject& r) { return r.contains("server"); }).isEmpty(),
                     qPrintable(m_alice.errors()));
        } else {
            QVERIFY2(TestNet::waitUntil([&] { return stored(value).size() == (deleted ? 0 : 1); }, kLong),
                     qPrintable(m_alice.errors()));
        }
        // The server writes its record of a request beside its answer: wait for it.
        QVERIFY2(TestNet::waitUntil([&] { return records(action) >= 2; }, kLong), qPrintable(m_alice.errors()));
    }

    // The server takes Alice's text and relays it at once, but its answer
    // leaves long past her reply deadline: she gives the connection up and
    // sends the text again on the next one, which the server refuses as a
    // copy of one it holds. Bob's texts, newer than hers, reach her live
    // meanwhile, so no catch-up brings the server's copy. Alice keeps her
    // text once, under the server's id and below Bob's texts, also after a
    // restart.
    void aLateAnsweredTextKeepsItsPlace()
    {
        constexpr int kNewer = 60;
        const int lateSeconds = 2 * kDeadlineMs / 1000 + 1;
        const QString value = QStringLiteral("answered past the deadline");
        m_server->clearRecords();
        QVERIFY(m_server->command(
            {{"cmd", "fault"}, {"action", "send_message"}, {"kind", "delay"}, {"delay", lateSeconds}}));
        int cursor = m_alice.records().size();
        QVERIFY(aliceSends(value));
        const QJsonObject copy = m_bob.waitFor("received", text(value), kLong);
        QVERIFY2(!copy.isEmpty(), qPrintable(m_alice.errors()));
        const qint64 serverId = copy["server_id"].toVariant().toLongLong();
        m_bob.send(QStringLiteral("send_many %1 %2").arg(m_chat).arg(kNewer).toUtf8());
        const auto bulk = [](const QJsonObject& r) { return r["text"].toString().startsWith(QLatin1String("bulk ")); };
        QVERIFY2(TestNet::waitUntil([&] { return m_alice.count("received", bulk) >= kNewer; }, kLong),
                 qPrintable(m_alice.errors()));

        QVERIFY2(!next(m_alice, cursor, "connection", field("up", false)).isEmpty(), qPrintable(m_alice.errors()));
        QVERIFY2(!next(m_alice, cursor, "contacts").isEmpty(), qPrintable(m_alice.errors()));
        QVERIFY(refusedAsAlreadySent());

        // Alice's store holds her text once, with the id the server gave it,
        // and Bob's newer texts above it.
        const auto keptInPlace = [&] {
            m_alice.send(QStringLiteral("stored %1").arg(m_chat).toUtf8());
            int own = 0;
            int newer = 0;
            bool placed = false;
            for (const QJsonValue& row : m_alice.waitFor("stored", {}, kLong)["messages"].toArray()) {
                const qint64 id = row["server_id"].toVariant().toLongLong();
                if (row["text"].toString() == value) {
                    ++own;
                    placed = id == serverId;
                } else if (row["text"].toString().startsWith(QLatin1String("bulk ")) && id > serverId) {
                    ++newer;
                }
            }
            return own == 1 && placed && newer >= kNewer;
        };
        QVERIFY2(TestNet::waitUntil(keptInPlace, kLong), qPrintable(m_alice.errors()));

        m_alice.stop();
        QVERIFY(m_alice.start("alice", m_link->port(), m_pki.certificatePath("ca"), aliceOptions() << "--resume"));
        QVERIFY2(!m_alice.waitFor("contacts", {}, kLong).isEmpty(), qPrintable(m_alice.errors()));
        QVERIFY(keptInPlace());
    }

    // The server takes Alice's text, relayed to Bob who reads it, but its
    // answer is lost while her link goes silent; Bob sends the same text
    // meanwhile, and the server passes his copy off as hers in its history
    // pages. Alice sends her text again on the next connection (after a
    // restart, or not), and the server refuses it as one it holds: her
    // message takes the id and the read state of her own copy, the one her
    // signature holds on, and Bob's stays no message of hers.
    void theOwnCopyIsKnownByItsSignature_data()
    {
        QTest::addColumn<bool>("restart");
        QTest::newRow("same run") << false;
        QTest::newRow("restarted") << true;
    }

    void theOwnCopyIsKnownByItsSignature()
    {
        QFETCH(bool, restart);
        constexpr int kRead = 5;   // Message::Read as stored
        const auto userId = [](const PeerProcess& peer) {
            return peer.find("ready", [](const QJsonObject&) { return true; })["user_id"].toVariant().toLongLong();
        };
        const qint64 aliceId = userId(m_alice);
        const qint64 bobId = userId(m_bob);
        QVERIFY(aliceId != 0 && bobId != 0);
        m_server->clearRecords();
        const QString value = QStringLiteral("the same words, %1").arg(QString::fromLatin1(QTest::currentDataTag()));
        int cursor = m_alice.records().size();
        const QPair<qint64, qint64> ids = aliceSendsUnanswered(value);
        const qint64 localId = ids.first;
        const qint64 herId = ids.second;
        QVERIFY2(localId != 0 && herId != 0, qPrintable(m_alice.errors()));
        QVERIFY(m_link->command({{"cmd", "cut"}}));
        QVERIFY(!next(m_alice, cursor, "connection", field("up", false)).isEmpty());
        if (restart)
            m_alice.stop();

        m_bob.send(QStringLiteral("read %1 %2").arg(m_chat).arg(herId).toUtf8());
        QVERIFY(!m_server->waitForRecord("request", kLong, [](const QJsonObject& r) {
                    return r["action"].toString() == QLatin1String("set_messages_read");
                }).isEmpty());
        const int sentBefore = records(QStringLiteral("send_message"), "reply");
        m_bob.send(QStringLiteral("send %1 %2").arg(m_chat).arg(value).toUtf8());
        QVERIFY(TestNet::waitUntil([&] { return records(QStringLiteral("send_message"), "reply") > sentBefore; },
                                   kLong));
        QVERIFY(m_server->command({{"cmd", "fault"}, {"action", "get_history"}, {"kind", "forge_sender"},
                                   {"chat_id", m_chat}, {"from_id", bobId}, {"as_id", aliceId}, {"count", 1000}}));
        QVERIFY(m_link->command({{"cmd", "restore"}}));
        if (restart) {
            QVERIFY(m_alice.start("alice", m_link->port(), m_pki.certificatePath("ca"),
                                  aliceOptions() << "--resume"));
            cursor = 0;
        }
        QVERIFY2(!next(m_alice, cursor, "contacts").isEmpty(), qPrintable(m_alice.errors()));
        QVERIFY(refusedAsAlreadySent());

        // Her text is hers once, under her copy's id and read; the copy her
        // signature does not hold on is not taken for hers.
        QList<QJsonObject> rows;
        const auto settled = [&] {
            rows = stored(value);
            const auto mine = std::count_if(rows.cbegin(), rows.cend(), [&](const QJsonObject& r) {
                return r["verified"].toBool() && r["from_id"].toVariant().toLongLong() == aliceId;
            });
            return mine == 1 && std::any_of(rows.cbegin(), rows.cend(), [&](const QJsonObject& r) {
                       return r["server_id"].toVariant().toLongLong() == herId;
                   });
        };
        const bool done = TestNet::waitUntil(settled, kLong);
        QVERIFY2(done, shown(rows).constData());
        for (const QJsonObject& r : std::as_const(rows)) {
            if (r["server_id"].toVariant().toLongLong() == herId) {
                QCOMPARE(r["local_id"].toVariant().toLongLong(), localId);
                QVERIFY2(r["verified"].toBool(), shown(rows).constData());
                QCOMPARE(r["status"].toInt(), kRead);
            } else {
                QVERIFY2(r["local_id"].toVariant().toLongLong() != localId, shown(rows).constData());
                QVERIFY2(!r["verified"].toBool() || r["from_id"].toVariant().toLongLong() == bobId,
                         shown(rows).constData());
            }
        }
        QVERIFY(m_server->command({{"cmd", "clear_faults"}}));
    }

    // The server takes Alice's text and relays it at once, but holds its
    // answer; Bob's device tells the server it has the text (and Bob reads
    // it) before the answer leaves: Alice hears of that before she knows
    // the id it names. Her text ends delivered (read), on her store and in
    // her chat, also after a reconnect.
    void aReportBeforeTheAnswerIsKept_data()
    {
        QTest::addColumn<bool>("read");
        QTest::newRow("delivered") << false;
        QTest::newRow("read") << true;
    }

    void aReportBeforeTheAnswerIsKept()
    {
        QFETCH(bool, read);
        constexpr int kDelivered = 4;   // Message::Delivered as stored
        constexpr int kRead = 5;        // Message::Read as stored
        const QString value = QStringLiteral("reported before its answer, %1")
                                  .arg(QString::fromLatin1(QTest::currentDataTag()));
        m_server->clearRecords();
        QVERIFY(m_server->command(
            {{"cmd", "fault"}, {"action", "send_message"}, {"kind", "hold"}, {"processed", true}}));
        int cursor = m_alice.records().size();
        QVERIFY(aliceSends(value));
        const QJsonObject held = m_server->waitForRecord("held", kLong, field("action", "send_message"));
        QVERIFY(!held.isEmpty());
        const QJsonObject received = m_bob.waitFor("received", text(value), kLong);
        QVERIFY2(!received.isEmpty(), qPrintable(m_alice.errors()));
        const qint64 serverId = received["server_id"].toVariant().toLongLong();
        if (read)
            m_bob.send(QStringLiteral("read %1 %2").arg(m_chat).arg(serverId).toUtf8());
        // The report is on its way to Alice, ahead of the answer.
        const QString report = read ? QStringLiteral("messages_read") : QStringLiteral("messages_delivered");
        QVERIFY(!m_server->waitForRecord("push", kLong, [&](const QJsonObject& r) {
                    const QJsonObject push = r["push"].toObject();
                    return r["conn"] == held["conn"] && push["event"].toString() == report
                        && push["ids"].toArray().contains(QJsonValue(double(serverId)));
                }).isEmpty());
        QVERIFY(m_server->command({{"cmd", "release"}, {"action", "send_message"}}));
        QVERIFY2(!next(m_alice, cursor, "status", field("server_id", serverId)).isEmpty(),
                 qPrintable(m_alice.errors()));

        const int expected = read ? kRead : kDelivered;
        // The answer may be handled before a read push of another road has
        // been: what counts is that the message ends with the report.
        QVERIFY(!next(m_alice, cursor, "status", [&](const QJsonObject& r) {
                    return r["server_id"].toVariant().toLongLong() == serverId
                        && r["status"] == (read ? QLatin1String("read") : QLatin1String("delivered"));
                }).isEmpty());
        const auto kept = [&] {
            const QList<QJsonObject> rows = stored(value);
            return rows.size() == 1 && rows.first()["server_id"].toVariant().toLongLong() == serverId
                && rows.first()["status"].toInt() == expected;
        };
        QVERIFY2(kept(), qPrintable(QStringLiteral("stored as %1, not %2")
                                        .arg(stored(value).value(0)["status"].toInt()).arg(expected)));
        // A reconnect, with its catch-up, keeps it.
        QVERIFY(m_link->command({{"cmd", "cut"}}));
        QVERIFY(!next(m_alice, cursor, "connection", field("up", false)).isEmpty());
        QVERIFY(m_link->command({{"cmd", "restore"}}));
        QVERIFY2(!next(m_alice, cursor, "contacts").isEmpty(), qPrintable(m_alice.errors()));
        QVERIFY(kept());
    }

    // The server takes Alice's text but its answer is lost, and Alice quits.
    // Her second device sends the same words. Alice starts again and sends
    // her text again, which the server refuses as one it holds; her history
    // brings both copies, signed with the account's key: her message takes
    // the id of the copy this device sent, and the other device's copy stays
    // a message of its own.
    void theOwnCopyIsKnownByTheTextThisDeviceSent()
    {
        const QString value = QStringLiteral("the same words from two devices");
        PeerProcess second;
        QVERIFY(second.start("alice", m_server->port(), m_pki.certificatePath("ca"), {"--sign-in"}));
        QVERIFY2(!second.waitFor("ready", {}, 180000 * TestWait::timeFactor()).isEmpty(), qPrintable(second.errors()));
        QVERIFY2(!second.waitFor("contacts", {}, kLong).isEmpty(), qPrintable(second.errors()));
        m_server->clearRecords();
        int cursor = m_alice.records().size();
        const QPair<qint64, qint64> ids = aliceSendsUnanswered(value);
        const qint64 sentId = ids.first;
        const qint64 herId = ids.second;
        QVERIFY2(sentId != 0 && herId != 0, qPrintable(m_alice.errors()));
        QVERIFY(m_link->command({{"cmd", "cut"}}));
        QVERIFY(!next(m_alice, cursor, "connection", field("up", false)).isEmpty());
        m_alice.stop();

        second.send(QStringLiteral("send %1 %2").arg(m_chat).arg(value).toUtf8());
        QVERIFY(TestNet::waitUntil([&] { return m_bob.count("received", text(value)) == 2; }, kLong));
        qint64 otherId = 0;
        for (const QJsonObject& r : m_bob.records())
            if (r["event"].toString() == QLatin1String("received") && r["text"] == value
                && r["server_id"].toVariant().toLongLong() != herId)
                otherId = r["server_id"].toVariant().toLongLong();
        QVERIFY(otherId > herId);
        second.stop();

        QVERIFY(m_link->command({{"cmd", "restore"}}));
        QVERIFY(m_alice.start("alice", m_link->port(), m_pki.certificatePath("ca"), aliceOptions() << "--resume"));
        QVERIFY2(!m_alice.waitFor("contacts", {}, kLong).isEmpty(), qPrintable(m_alice.errors()));
        QVERIFY(refusedAsAlreadySent());

        // Both copies are stored; the message typed here is the one it sent.
        QList<QJsonObject> rows;
        const auto bothStored = [&] {
            rows = stored(value);
            QSet<qint64> ids;
            for (const QJsonObject& r : std::as_const(rows))
                ids.insert(r["server_id"].toVariant().toLongLong());
            return rows.size() == 2 && ids.contains(herId) && ids.contains(otherId);
        };
        const bool done = TestNet::waitUntil(bothStored, kLong);
        QVERIFY2(done, shown(rows).constData());
        for (const QJsonObject& r : std::as_const(rows)) {
            const bool typedHere = r["local_id"].toVariant().toLongLong() == sentId;
            const bool hersHere = r["server_id"].toVariant().toLongLong() == herId;
            QVERIFY2(typedHere == hersHere, shown(rows).constData());
        }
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

VARNO_REGISTER_TEST(TestUnanswered)
#include "tst_unanswered.moc"
