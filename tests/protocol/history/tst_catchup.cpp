#include "tests/protocol/messaging/PeerProcess.h"
#include "tests/support/ScriptProcess.h"
#include "tests/support/TestNet.h"
#include "tests/support/TestPki.h"
#include "tests/support/TestRegistry.h"
#include "tests/support/Waits.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QtTest>

#include <memory>

// A client catching up with what it missed, through the loopback server:
// whatever order the contact list and the pushes come in, and however large
// the messages, every message the server holds is stored once, and one that
// no connection can carry is skipped with a line in the log instead of the
// connection being dropped again and again.
class TestCatchUp : public QObject
{
    Q_OBJECT
private:
    const int kLong = TestWait::kEvent;
    // The hard limit a connection once had: tests of what goes past it set it.
    static constexpr qint64 kOldHardLimit = 64 * 1024 * 1024;
    // The test server makes, logs and writes each answer in one go, and
    // answers no ping meanwhile: on a busy machine a page of some 75 MB can
    // keep it silent past the program's pong time (10 s), before the first
    // byte of the page. The client rightly gives such a connection up, but
    // that loss is the machine's, not what a test of skipped items counts:
    // there Bob waits a minute for a pong.
    static inline const int kPatientKeepAliveMs = 60000 * TestWait::timeFactor();
    // Whether Bob's last answer about what he stores came from his open database.
    bool m_bobAnswered = false;

    TestPki m_pki;
    std::unique_ptr<ScriptProcess> m_server;
    PeerProcess m_alice;
    PeerProcess m_bob;
    qint64 m_aliceChat = 0;
    qint64 m_carolChat = 0;
    qint64 m_daveChat = 0;
    qint64 m_carolId = 0;

    // Sends a text from Alice; its server id.
    qint64 aliceSends(const QString& text)
    {
        m_alice.send(QStringLiteral("send %1 %2").arg(m_aliceChat).arg(text).toUtf8());
        const QJsonObject sent = m_alice.waitFor("sent");
        return m_alice.waitFor("status", field("local_id", sent["local_id"]), kLong)["server_id"].toVariant().toLongLong();
    }

    // How often each server id is stored in Bob's chat.
    QMap<qint64, int> bobStores(qint64 chat)
    {
        // A restarted Bob answers before his database is open: asked again until it is.
        QJsonObject stored;
        TestNet::waitUntil([&] {
            m_bob.send(QStringLiteral("stored %1").arg(chat).toUtf8());
            stored = m_bob.waitFor("stored", {}, kLong);
            return stored.isEmpty() || stored["open"].toBool();
        }, kLong);
        m_bobAnswered = stored["open"].toBool();
        QMap<qint64, int> times;
        for (const QJsonValue& row : stored["messages"].toArray())
            ++times[row["server_id"].toVariant().toLongLong()];
        return times;
    }

    // Bob read his stored messages and `id` is not among them (not: he did not answer).
    bool bobLacks(qint64 chat, qint64 id) { return bobStores(chat).value(id) == 0 && m_bobAnswered; }

    // Waits until Bob's chat stores every id of `ids`; false on time-out.
    bool bobStoresAll(qint64 chat, const QList<qint64>& ids, int timeoutMs = 0)
    {
        return TestNet::waitUntil([&] {
            const QMap<qint64, int> times = bobStores(chat);
            return std::all_of(ids.cbegin(), ids.cend(), [&](qint64 id) { return times.value(id) > 0; });
        }, timeoutMs > 0 ? timeoutMs : kLong);
    }

    // Carol, played by the server, sends `count` texts of `size` bytes to Bob; their ids.
    QList<qint64> carolSends(int count, int size) { return peerSends("carol", count, size); }

    QList<qint64> peerSends(const QString& peer, int count, int size)
    {
        return ::peerSends(*m_server, peer, "bob", count, size);
    }

    int bobDrops() const { return m_bob.count("connection", field("up", false)); }

    // The text Bob stores for a server id of the chat (its first bytes for a long one).
    QString bobText(qint64 chat, qint64 id)
    {
        m_bob.send(QStringLiteral("stored %1").arg(chat).toUtf8());
        for (const QJsonValue& row : m_bob.waitFor("stored", {}, kLong)["messages"].toArray()) {
            if (row["server_id"].toVariant().toLongLong() == id)
                return row["text"].toString();
        }
        return {};
    }

    // Carol edits her message `id` `count` times with texts of `size` bytes
    // (`sizes`: other sizes for some edits, by their number); the event ids.
    QList<qint64> carolEdits(qint64 id, int count, int size, const QJsonObject& sizes = {})
    {
        m_server->clearRecords();
        if (!m_server->command({{"cmd", "peer_edits"}, {"from", "carol"}, {"to", "bob"}, {"id", id},
                                {"count", count}, {"size", size}, {"sizes", sizes}}))
            return {};
        QList<qint64> ids;
        for (const QJsonValue& event : m_server->waitForRecord("peer_edits", kLong)["ids"].toArray())
            ids.append(event.toVariant().toLongLong());
        return ids;
    }

    // Message events of Carol's and Dave's chats with Bob, in the order of
    // `steps` ("<c|d> edit <message> <S|M|L>" or "<c|d> delete <message>",
    // messages by their place in `carol` or `dave`): their ids, which
    // interleave across the chats. L: an edit no connection carries alone
    // (some 12 MiB sealed), X: a larger one (some 15 MiB), so that five of
    // them together still go past the connection's hard limit; M: one that
    // fits alone, but not beside another; H: one of some 68 MB sealed, past
    // what a connection once read of one message (64 MiB).
    QList<qint64> peerEvents(const QStringList& steps, const QList<qint64>& carol, const QList<qint64>& dave)
    {
        const QMap<QString, int> sizes{{"S", 100},
                                       {"M", 5 * 1024 * 1024},
                                       {"L", 9 * 1024 * 1024},
                                       {"X", 11 * 1024 * 1024},
                                       {"H", 51 * 1000 * 1000}};
        QJsonArray commands;
        for (const QString& step : steps) {
            const QStringList word = step.split(QLatin1Char(' '));
            const bool byCarol = word.at(0) == QLatin1String("c");
            QJsonObject command{{"from", byCarol ? "carol" : "dave"}, {"to", "bob"}, {"kind", word.at(1)},
                                {"id", (byCarol ? carol : dave).at(word.at(2).toInt())}};
            if (word.at(1) == QLatin1String("edit"))
                command.insert("size", sizes.value(word.at(3)));
            commands.append(command);
        }
        m_server->clearRecords();
        if (!m_server->command({{"cmd", "peer_events"}, {"steps", commands}}))
            return {};
        QList<qint64> ids;
        for (const QJsonValue& id : m_server->waitForRecord("peer_events", kLong)["ids"].toArray())
            ids.append(id.toVariant().toLongLong());
        return ids;
    }

    // Starts Bob on his stored session; hardLimit: his connection ends under
    // a message going on past that many bytes (0: the program's own limit);
    // keepAliveMs: his ping, pong and handshake times (0: the program's own).
    bool bobStarts(qint64 hardLimit = 0, int keepAliveMs = 0)
    {
        QStringList options{"--resume"};
        if (hardLimit > 0)
            options << "--hard-limit" << QString::number(hardLimit);
        if (keepAliveMs > 0)
            options << "--keepalive" << QString::number(keepAliveMs);
        return m_bob.start("bob", m_server->port(), m_pki.certificatePath("ca"), options);
    }

    // Carol sends three texts and Dave two, which Bob stores; then he stops.
    bool textsStoredThenBobAway(QList<qint64>& carol, QList<qint64>& dave)
    {
        if (!bobOnline())
            return false;
        carol = carolSends(3, 100);
        dave = peerSends("dave", 2, 100);
        const bool stored = carol.size() == 3 && dave.size() == 2 && bobStoresAll(m_carolChat, carol)
            && bobStoresAll(m_daveChat, dave);
        m_bob.stop();
        return stored;
    }

    // Bob is signed in (a test before may have left him stopped).
    bool bobOnline()
    {
        if (m_bob.isRunning())
            return true;
        return m_bob.start("bob", m_server->port(), m_pki.certificatePath("ca"), {"--resume"})
            && !m_bob.waitFor("contacts", {}, kLong).isEmpty();
    }

    // Whether Bob's chat stores a message (and so its page shows it).
    bool bobHas(qint64 chat, qint64 id) { return bobStores(chat).value(id) > 0; }

    // The ids of the page of Bob's chat that its window shows first.
    QList<qint64> bobPage(qint64 chat)
    {
        m_bob.send(QStringLiteral("history %1 0").arg(chat).toUtf8());
        QList<qint64> ids;
        for (const QJsonValue& id : m_bob.waitFor("history", field("chat_id", chat), kLong)["ids"].toArray())
            ids.append(id.toVariant().toLongLong());
        return ids;
    }

    QByteArray historySkipLine(qint64 messageId, qint64 chat) const
    {
        return QStringLiteral("History: message %1 of chat %2 is larger than the connection carries")
            .arg(messageId)
            .arg(chat)
            .toUtf8();
    }

    QByteArray eventSkipLine(qint64 eventId, qint64 chat) const
    {
        return QStringLiteral("Message events: event %1 of chat %2 is larger than the connection carries")
            .arg(eventId)
            .arg(chat)
            .toUtf8();
    }

    // The requests of an action that reached the server since its records were last cleared.
    QList<QJsonObject> requests(const QString& action) const
    {
        QList<QJsonObject> found;
        for (const QJsonObject& frame : m_server->records("frame")) {
            const QJsonObject request = QJsonDocument::fromJson(frame["data"].toString().toUtf8()).object();
            if (request["action"].toString() == action)
                found.append(request);
        }
        return found;
    }

    // A request of the action that names the message reached the server since its records were last cleared.
    bool reported(const QString& action, qint64 id) const
    {
        for (const QJsonObject& request : requests(action)) {
            for (const QJsonValue& named : request["ids"].toArray()) {
                if (named.toVariant().toLongLong() == id)
                    return true;
            }
        }
        return false;
    }

    // No request for a page of history (of the chat) reached the server twice since its records were last cleared.
    bool noHistoryPageAskedTwice(qint64 chat = 0) const
    {
        QList<QJsonObject> pages;
        for (QJsonObject page : requests("get_history")) {
            if (chat != 0 && page["chat_id"].toVariant().toLongLong() != chat)
                continue;
            page.remove("request_id");
            if (pages.contains(page))
                return false;
            pages.append(page);
        }
        return true;
    }

    // The data of a test for a page of events and for one of history.
    static void pageActions()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("a page of events out") << QStringLiteral("get_message_events");
        QTest::newRow("a page of history out") << QStringLiteral("get_history");
    }

    // Bob's connection carries a request and its reply after the catch-up.
    void bobStillConnected(int drops)
    {
        m_bob.send("stats");
        QVERIFY(!m_bob.waitFor("stats", {}, kLong).isEmpty());
        QVERIFY2(bobDrops() == drops,
                 qPrintable(QStringLiteral("%1 connections lost, not %2").arg(bobDrops()).arg(drops) + "\n" + m_bob.events()));
    }

private slots:
    void initTestCase()
    {
        m_server = std::make_unique<ScriptProcess>();
        const QString error = startPeerServer(m_pki, *m_server);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QString failure;
        m_aliceChat = startChatPair(m_alice, m_bob, m_server->port(), m_pki.certificatePath("ca"), {}, failure);
        QVERIFY2(m_aliceChat != 0, qPrintable(failure));
        QVERIFY(m_server->command({{"cmd", "peer_user"}, {"login", "carol"}}));
        const qint64 carol = m_server->waitForRecord("peer_user")["user_id"].toVariant().toLongLong();
        m_bob.send("add " + QByteArray::number(carol));
        m_carolChat = m_bob.waitFor("chat", [this](const QJsonObject& r) {
            return r["chat_id"].toVariant().toLongLong() != m_aliceChat;
        })["chat_id"].toVariant().toLongLong();
        QVERIFY(m_carolChat != 0);
        m_carolId = carol;
        QVERIFY(m_server->command({{"cmd", "peer_user"}, {"login", "dave"}}));
        const qint64 dave = m_server->waitForRecord("peer_user", kLong, field("login", "dave"))["user_id"]
                                .toVariant().toLongLong();
        m_bob.send("add " + QByteArray::number(dave));
        m_daveChat = m_bob.waitFor("chat", [this](const QJsonObject& r) {
            const qint64 chat = r["chat_id"].toVariant().toLongLong();
            return chat != m_aliceChat && chat != m_carolChat;
        })["chat_id"].toVariant().toLongLong();
        QVERIFY(m_daveChat != 0);
    }

    void cleanup()
    {
        if (m_server) {
            m_server->command({{"cmd", "clear_faults"}});
            m_server->command({{"cmd", "event_members"}, {"id_first", false}});
        }
    }

    // Bob's connection is cut and he cannot sign in again while Alice sends
    // a first message; back, his new connection gets the push of her second
    // message before the reply to its contact list. Bob ends with both stored
    // once, and Alice learns the first was delivered.
    void aMessageMissedBeforeAnEarlyPushArrives()
    {
        // Bob's sign-ins are refused until the first message is on the server.
        QVERIFY(m_server->command({{"cmd", "fault"}, {"action", "authorize"}, {"kind", "cut"}, {"count", 100000}}));
        QVERIFY(m_server->command({{"cmd", "fault"}, {"action", "get_messages_stats"}, {"kind", "cut"}}));
        m_bob.send("stats");
        QVERIFY(!m_bob.waitFor("connection", field("up", false), kLong).isEmpty());
        const qint64 missed = aliceSends("sent while Bob was away");
        QVERIFY(missed != 0);

        QVERIFY(m_server->command({{"cmd", "fault"}, {"action", "get_contacts"}, {"kind", "hold"}}));
        QVERIFY(m_server->command({{"cmd", "clear_faults"}, {"action", "authorize"}}));
        QVERIFY2(!m_server->waitForRecord("held", kLong, field("action", "get_contacts")).isEmpty(),
                 qPrintable(m_bob.errors()));
        const qint64 early = aliceSends("pushed ahead of the contact list");
        QVERIFY(!m_bob.waitFor("received", field("server_id", early), kLong).isEmpty());
        QVERIFY(m_server->command({{"cmd", "release"}, {"action", "get_contacts"}}));
        QVERIFY(!m_bob.waitFor("contacts", {}, kLong).isEmpty());

        QVERIFY2(bobStoresAll(m_aliceChat, {missed, early}), "the message sent while Bob was away is missing");
        const QMap<qint64, int> times = bobStores(m_aliceChat);
        QCOMPARE(times.value(missed), 1);
        QCOMPARE(times.value(early), 1);
        QVERIFY(!m_alice.waitFor("status", [missed](const QJsonObject& r) {
                    return r["server_id"].toVariant().toLongLong() == missed && r["status"] == "delivered";
                }, kLong).isEmpty());
    }

    // While Bob is away Alice sends six texts; every page of Bob's catch-up
    // is answered with something that brings none of them, and a live text
    // of hers reaches him meanwhile. The page is not asked for again and
    // again, its range stays a gap, and once the server answers pages again
    // Bob's next start fetches the six.
    void aCatchUpPageThatBringsNothingKeepsItsGap_data()
    {
        QTest::addColumn<QJsonObject>("fault");
        QTest::newRow("an error") << QJsonObject{{"kind", "error"}, {"type", "internal_error"}};
        QTest::newRow("an answer of another shape, too large for the connection")
            << QJsonObject{{"kind", "raw"}, {"reply", QJsonObject{{"event", "history"}}}, {"pad", 9 * 1024 * 1024}};
        const QJsonObject foreign{{"id", (qint64(1) << 53) - 1}, {"from_id", 1}, {"text", "x"}};
        QTest::newRow("messages outside the range asked for")
            << QJsonObject{{"kind", "override"},
                           {"fields", QJsonObject{{"messages", QJsonArray{foreign}}, {"chat_events", QJsonArray()}}}};
        // The contact list says the chat's newest message lies in the range.
        QTest::newRow("an empty page where the newest message lies")
            << QJsonObject{{"kind", "raw"}, {"reply", QJsonObject{{"messages", QJsonArray()}}}};
    }

    void aCatchUpPageThatBringsNothingKeepsItsGap()
    {
        QFETCH(QJsonObject, fault);
        QVERIFY(bobOnline());
        m_bob.stop();
        QList<qint64> missed;
        for (int i = 0; i < 6; ++i)
            missed.append(aliceSends(QStringLiteral("missed %1").arg(i)));
        QVERIFY(!missed.contains(0));
        fault.insert("cmd", "fault");
        fault.insert("action", "get_history");
        fault.insert("count", 1000);
        QVERIFY(m_server->command(fault));
        m_server->clearRecords();
        QVERIFY(m_bob.start("bob", m_server->port(), m_pki.certificatePath("ca"), {"--resume"}));
        const auto pages = [this] {
            int n = 0;
            for (const QJsonObject& request : requests("get_history"))
                n += request["chat_id"].toVariant().toLongLong() == m_aliceChat;
            return n;
        };
        QVERIFY2(TestNet::waitUntil([&] { return pages() > 0; }, kLong), qPrintable(m_bob.errors()));
        const qint64 live = aliceSends("sent after the page that brought nothing");
        QVERIFY2(bobStoresAll(m_aliceChat, {live}), qPrintable(m_bob.errors()));
        QVERIFY2(pages() <= 2, qPrintable(QStringLiteral("the page was asked for %1 times").arg(pages())));

        QVERIFY(m_server->command({{"cmd", "clear_faults"}}));
        m_bob.stop();
        QVERIFY(m_bob.start("bob", m_server->port(), m_pki.certificatePath("ca"), {"--resume"}));
        QVERIFY2(bobStoresAll(m_aliceChat, missed), "a text sent while Bob was away was never fetched");
        bobStillConnected(0);
    }

    // A statistics answer of another shape is no count: the sync ends with
    // the reason, never as "0 of 0"; the next answer counts again.
    void aStatsAnswerOfAnotherShapeFailsTheSync_data()
    {
        QTest::addColumn<QJsonObject>("reply");
        QTest::newRow("a list of ranges and a word for the total")
            << QJsonObject{{"message_ranges", QJsonArray{1}}, {"total", "many"}};
        QTest::newRow("no total") << QJsonObject{{"message_ranges", QJsonObject()}};
        QTest::newRow("a range without its count")
            << QJsonObject{{"message_ranges", QJsonObject{{"1", QJsonArray{QJsonObject()}}}}, {"total", 3}};
        QTest::newRow("more missing than there are")
            << QJsonObject{{"message_ranges", QJsonObject{{"1", QJsonArray{QJsonObject{{"messages", 5}}}}}},
                           {"total", 2}};
    }

    void aStatsAnswerOfAnotherShapeFailsTheSync()
    {
        QFETCH(QJsonObject, reply);
        QVERIFY(bobOnline());
        QVERIFY(m_server->command({{"cmd", "fault"}, {"action", "get_messages_stats"}, {"kind", "raw"},
                                   {"reply", reply}}));
        const auto any = [](const QJsonObject&) { return true; };
        const int counted = m_bob.count("stats", any);
        m_bob.send("stats");
        const QJsonObject failed = m_bob.waitFor("stats_failed", {}, kLong);
        QVERIFY2(!failed.isEmpty(), qPrintable(m_bob.errors()));
        QCOMPARE(failed["reason"].toString(), QStringLiteral("the server's answer could not be read"));
        QCOMPARE(m_bob.count("stats", any), counted);
        const int failures = m_bob.count("stats_failed", any);
        m_bob.send("stats");
        QVERIFY(!m_bob.waitFor("stats", {}, kLong).isEmpty());
        QCOMPARE(m_bob.count("stats_failed", any), failures);
    }

    // While Bob is away, Carol sends texts whose page of the newest 50 is
    // past the connection's frame limit: Bob asks for smaller pages and
    // stores every text once, after a single refused page.
    void pagesShrinkToWhatTheConnectionCarries()
    {
        m_bob.stop();
        const QList<qint64> ids = carolSends(60, 200 * 1024);
        QCOMPARE(ids.size(), 60);
        QVERIFY(m_bob.start("bob", m_server->port(), m_pki.certificatePath("ca"), {"--resume"}));
        QVERIFY2(bobStoresAll(m_carolChat, ids.mid(10)), qPrintable(m_bob.errors()));
        // The older ten come with the page above the oldest one stored.
        m_bob.send(QStringLiteral("history %1 %2").arg(m_carolChat).arg(ids.at(10)).toUtf8());
        QVERIFY2(bobStoresAll(m_carolChat, ids), qPrintable(m_bob.errors()));
        const QMap<qint64, int> times = bobStores(m_carolChat);
        for (qint64 id : ids)
            QCOMPARE(times.value(id), 1);
        QCOMPARE(bobDrops(), 0);
    }

    // One text of Carol's, sent while Bob was away, is past the frame limit
    // on its own: Bob skips it with a line in his log, its id stays a gap,
    // the texts around it are stored and the connection stays.
    void aMessageNoConnectionCarriesIsSkipped()
    {
        m_bob.stop();
        const QList<qint64> older = carolSends(2, 1000);
        const QList<qint64> huge = carolSends(1, 7 * 1024 * 1024);
        const QList<qint64> newer = carolSends(2, 1000);
        QVERIFY(older.size() == 2 && huge.size() == 1 && newer.size() == 2);
        QVERIFY(m_bob.start("bob", m_server->port(), m_pki.certificatePath("ca"), {"--resume"}));
        QVERIFY2(bobStoresAll(m_carolChat, older + newer), qPrintable(m_bob.errors()));
        const QByteArray line = historySkipLine(huge.first(), m_carolChat);
        QVERIFY(TestNet::waitUntil([&] { return m_bob.printed(line); }, kLong));
        QCOMPARE(bobStores(m_carolChat).value(huge.first()), 0);

        // The connection stays: a request and its reply go through it.
        const int drops = bobDrops();
        m_bob.send(QStringLiteral("history %1 %2").arg(m_carolChat).arg(newer.last()).toUtf8());
        QVERIFY(!m_bob.waitFor("history", field("chat_id", m_carolChat), kLong).isEmpty());
        m_bob.send("stats");
        QVERIFY(!m_bob.waitFor("stats", {}, kLong).isEmpty());
        QCOMPARE(drops, 0);
        m_bob.send(QStringLiteral("count %1").arg(m_carolChat).toUtf8());
        QVERIFY(m_bob.waitFor("count")["gaps"].toInt() >= 1);
    }

    // While Bob is away Carol edits a message of hers 30 times with texts of
    // 300,000 bytes: the first page of events is past the connection's frame
    // limit. Bob asks for smaller pages, goes on from the last page he
    // applied, and ends with the last text after a single refused page; a
    // text Alice sends meanwhile reaches him.
    void largeEditsCatchUpInPagesTheConnectionCarries()
    {
        const QList<qint64> sent = carolSends(1, 1000);
        QCOMPARE(sent.size(), 1);
        QVERIFY2(bobStoresAll(m_carolChat, sent), qPrintable(m_bob.errors()));
        m_bob.stop();
        const QList<qint64> events = carolEdits(sent.first(), 30, 300 * 1000);
        QCOMPARE(events.size(), 30);
        m_server->clearRecords();
        QVERIFY(m_bob.start("bob", m_server->port(), m_pki.certificatePath("ca"), {"--resume", "--quiet"}));
        QVERIFY(!m_bob.waitFor("contacts", {}, kLong).isEmpty());
        const qint64 fromAlice = aliceSends("sent while Bob catches up");
        QVERIFY2(bobStoresAll(m_aliceChat, {fromAlice}), qPrintable(m_bob.errors()));
        QVERIFY2(TestNet::waitUntil([&] { return bobText(m_carolChat, sent.first()).startsWith("edit 29:"); }, kLong),
                 qPrintable(m_bob.errors()));
        QCOMPARE(bobDrops(), 0);

        // Each page goes on after the newest event the one before brought, and none is asked twice.
        QList<QPair<qint64, qint64>> asked;
        qint64 after = 0;
        for (const QJsonObject& request : requests("get_message_events")) {
            if (request["chat_id"].toVariant().toLongLong() != m_carolChat)
                continue;
            const qint64 relativeTo = request["relative_to"].toVariant().toLongLong();
            const qint64 amount = request["amount"].toVariant().toLongLong();
            QVERIFY2(!asked.contains({relativeTo, amount}), "a page of events was asked for twice");
            QVERIFY2(relativeTo >= after, "a page of events went back");
            asked.append({relativeTo, amount});
            after = relativeTo;
        }
        QVERIFY2(asked.size() >= 3, qPrintable(QStringLiteral("%1 pages of events").arg(asked.size())));
        QCOMPARE(asked.first().first, asked.at(1).first);   // the refused page, asked again smaller
        QVERIFY(asked.at(1).second < asked.first().second);
        bobStillConnected(bobDrops());
    }

    // One of Carol's edits is past the frame limit on its own: Bob skips it
    // with a line in his log, applies the edits around it, and his next start
    // does not ask for it again.
    void anEditNoConnectionCarriesIsSkipped()
    {
        const QList<qint64> sent = carolSends(1, 1000);
        QCOMPARE(sent.size(), 1);
        QVERIFY2(bobStoresAll(m_carolChat, sent), qPrintable(m_bob.errors()));
        m_bob.stop();
        const QList<qint64> events = carolEdits(sent.first(), 7, 1000, {{"3", 7 * 1024 * 1024}});
        QCOMPARE(events.size(), 7);
        QVERIFY(m_bob.start("bob", m_server->port(), m_pki.certificatePath("ca"), {"--resume"}));
        const QByteArray line = QStringLiteral("Message events: event %1 of chat %2 is larger than the connection "
                                               "carries; it is skipped")
                                    .arg(events.at(3))
                                    .arg(m_carolChat)
                                    .toUtf8();
        QVERIFY2(TestNet::waitUntil([&] { return m_bob.printed(line); }, kLong), qPrintable(m_bob.errors()));
        QVERIFY2(TestNet::waitUntil([&] { return bobText(m_carolChat, sent.first()).startsWith("edit 6:"); }, kLong),
                 qPrintable(m_bob.errors()));
        bobStillConnected(0);

        // The next start asks only for what came after the skipped edit.
        m_bob.stop();
        m_server->clearRecords();
        QVERIFY(m_bob.start("bob", m_server->port(), m_pki.certificatePath("ca"), {"--resume"}));
        QVERIFY(!m_bob.waitFor("contacts", {}, kLong).isEmpty());
        bobStillConnected(0);
        for (const QJsonObject& request : requests("get_message_events"))
            QVERIFY(request["chat_id"].toVariant().toLongLong() != m_carolChat
                    || request["relative_to"].toVariant().toLongLong() >= events.last());
        QVERIFY(!m_bob.printed(line));
    }

    // A text past the frame limit pushed to Bob while he is online: it is
    // skipped by its own id, the text after it arrives, no connection is
    // lost, no page is asked twice, and a start that opens the chat after it
    // costs no connection.
    void aMessageNoConnectionCarriesPushedWhileOnline()
    {
        const QList<qint64> before = carolSends(1, 1000);
        QVERIFY2(bobStoresAll(m_carolChat, before), qPrintable(m_bob.errors()));
        const int dropsBefore = bobDrops();
        const QList<qint64> huge = carolSends(1, 7 * 1024 * 1024);
        QCOMPARE(huge.size(), 1);
        const QByteArray line = historySkipLine(huge.first(), m_carolChat);
        QVERIFY2(TestNet::waitUntil([&] { return m_bob.printed(line); }, kLong), qPrintable(m_bob.errors()));
        // Skipped, it is reported delivered as a stored one is.
        QVERIFY(TestNet::waitUntil([&] { return reported("set_messages_delivered", huge.first()); }, kLong));
        const QList<qint64> after = carolSends(1, 1000);
        QVERIFY2(bobStoresAll(m_carolChat, after), qPrintable(m_bob.errors()));
        QCOMPARE(bobDrops() - dropsBefore, 0);
        QVERIFY2(noHistoryPageAskedTwice(), "a page of history was asked for twice");

        // Started again, Bob opens the chat: the skipped message is not asked for.
        m_bob.stop();
        QVERIFY(m_bob.start("bob", m_server->port(), m_pki.certificatePath("ca"), {"--resume"}));
        QVERIFY(!m_bob.waitFor("contacts", {}, kLong).isEmpty());
        m_bob.send(QStringLiteral("history %1 0").arg(m_carolChat).toUtf8());
        QVERIFY(!m_bob.waitFor("history", field("chat_id", m_carolChat), kLong).isEmpty());
        bobStillConnected(0);
        QVERIFY(!m_bob.printed(line));
    }

    // An answer too large for the connection under a request id that no
    // request waits for is named in the log as that reply, not as a push,
    // and costs no connection.
    void aStrayReplyTooLargeIsNamedInTheLog()
    {
        QVERIFY(bobOnline());
        const int drops = bobDrops();
        QVERIFY(m_server->command({{"cmd", "push_json"},
                                   {"fields", QJsonObject{{"request_id", 999999}, {"event", "history"}}},
                                   {"items", QJsonArray{QJsonArray{1, 9 * 1024 * 1024}}},
                                   {"array", "messages"}}));
        const QByteArray line("A reply to request 999999 (event \"history\")");
        QVERIFY2(TestNet::waitUntil([&] { return m_bob.printed(line); }, kLong), qPrintable(m_bob.errors()));
        QVERIFY(!m_bob.printed("A push \"history\""));
        bobStillConnected(drops);
    }

    // Over a slow link (1 MB a second each way) and with a keep-alive of
    // 1.5 s, a page of history that takes seconds to arrive arrives whole:
    // while its pieces come the connection counts as alive, so it is neither
    // dropped for a late pong nor asked for again.
    void aLargePageOverASlowLinkKeepsTheConnection()
    {
        m_bob.stop();
        const QList<qint64> ids = carolSends(5, 1000 * 1000);
        QCOMPARE(ids.size(), 5);
        ScriptProcess link;
        QVERIFY2(link.start("link_relay.py", {"--target-port", QString::number(m_server->port())}),
                 qPrintable(link.errorOutput()));
        QVERIFY(link.command({{"cmd", "rate"}, {"bytes_per_second", 1000 * 1000}}));
        m_server->clearRecords();
        QVERIFY(m_bob.start("bob", link.port(), m_pki.certificatePath("ca"),
                            {"--resume", "--quiet", "--keepalive", QString::number(1500 * TestWait::timeFactor())}));
        QVERIFY2(bobStoresAll(m_carolChat, ids), qPrintable(m_bob.errors()));
        QVERIFY2(bobDrops() == 0, qPrintable(m_bob.errors()));
        QVERIFY2(noHistoryPageAskedTwice(), "a page of history was asked for twice");
        m_bob.stop();
        link.stop();
    }

    // Over a link of 8 KB a second, a text that takes twice as long as four
    // reply deadlines arrives: pushed to Bob online with two small texts
    // behind it, or in a page of his catch-up between small texts; and so
    // does a text of 5 MB (shown, under the frame limit), pushed over a link
    // as slow against its size. While its bytes keep coming, the pong and
    // the reply deadlines wait behind it: no connection is lost, each text
    // is stored once and no page is asked twice. (The deadlines are short,
    // and grow with the test's times; the link's rate stays a real one.)
    void aMessageSlowerThanFourDeadlinesArrives_data()
    {
        QTest::addColumn<bool>("pushed");
        QTest::addColumn<int>("letters");
        QTest::addColumn<int>("rate");   // bytes a second each way
        QTest::newRow("a push of 160 KB at 8 KB/s") << true << 160000 << 8000;
        QTest::newRow("a page of 160 KB at 8 KB/s") << false << 160000 << 8000;
        QTest::newRow("a push of 5 MB at 250 KB/s") << true << 5000000 << 250000;
    }

    void aMessageSlowerThanFourDeadlinesArrives()
    {
        QFETCH(bool, pushed);
        QFETCH(int, letters);
        QFETCH(int, rate);
        const int factor = TestWait::timeFactor();
        QVERIFY(bobOnline());
        m_bob.stop();
        ScriptProcess link;
        QVERIFY2(link.start("link_relay.py", {"--target-port", QString::number(m_server->port())}),
                 qPrintable(link.errorOutput()));
        QVERIFY(link.command({{"cmd", "rate"}, {"bytes_per_second", rate}}));
        QList<qint64> ids;
        if (!pushed)
            ids = carolSends(1, 100) + carolSends(1, letters) + carolSends(1, 100);
        m_server->clearRecords();
        // A pong time past the two seconds a TLS record takes at 8 KB/s.
        QVERIFY(m_bob.start("bob", link.port(), m_pki.certificatePath("ca"),
                            {"--resume", "--quiet", "--keepalive", QString::number(4000 * factor), "--reply-deadline",
                             QString::number(2500 * factor)}));
        if (pushed) {
            QVERIFY2(!m_bob.waitFor("contacts", {}, kLong).isEmpty(), qPrintable(m_bob.errors()));
            ids = carolSends(1, letters) + carolSends(2, 100);
        }
        QCOMPARE(ids.size(), 3);
        const auto allStored = [&] {
            const QMap<qint64, int> times = bobStores(m_carolChat);
            return std::all_of(ids.cbegin(), ids.cend(), [&](qint64 id) { return times.value(id) > 0; });
        };
        QVERIFY2(TestNet::waitUntil([&] { return bobDrops() > 0 || allStored(); }, kLong), qPrintable(m_bob.events()));
        QVERIFY2(bobDrops() == 0, qPrintable(QStringLiteral("a connection was lost while the text arrived\n")
                                              + m_bob.events()));
        const QMap<qint64, int> times = bobStores(m_carolChat);
        for (qint64 id : ids)
            QCOMPARE(times.value(id), 1);
        QVERIFY2(noHistoryPageAskedTwice(), "a page of history was asked for twice");
        m_bob.stop();
        link.stop();
    }

    // A text of Carol's stalls part way each time a page of Bob's catch-up
    // brings it (its bytes stop, and the pings go unanswered inside it).
    // Each connection given up under it hands on what came of the page, cut
    // short: the page is asked again smaller, then for that text alone, and
    // then skips it by its id, with a line in the log. The texts around it
    // are stored, no range is left a gap, and the connection then stays.
    void aMessageThatStallsIsSkippedByItsId()
    {
        QVERIFY(bobOnline());
        m_bob.stop();
        const QList<qint64> ids = carolSends(5, 100);
        QCOMPARE(ids.size(), 5);
        const qint64 stalled = ids.at(2);
        QList<qint64> others = ids;
        others.removeAt(2);
        QVERIFY(m_server->command({{"cmd", "fault"}, {"action", "get_history"}, {"kind", "stall"},
                                   {"in_id", stalled}, {"chat_id", m_carolChat}, {"count", 1000}}));
        m_server->clearRecords();
        QVERIFY(m_bob.start("bob", m_server->port(), m_pki.certificatePath("ca"),
                            {"--resume", "--keepalive", QString::number(1500 * TestWait::timeFactor())}));
        QVERIFY2(TestNet::waitUntil([&] { return m_bob.printed(historySkipLine(stalled, m_carolChat)); }, kLong),
                 qPrintable(m_bob.events()));
        QVERIFY2(bobStoresAll(m_carolChat, others), qPrintable(m_bob.events()));
        QVERIFY(bobLacks(m_carolChat, stalled));
        QVERIFY(bobDrops() >= 1);
        QVERIFY2(!m_bob.printed("the range stays a gap"), qPrintable(m_bob.events()));
        // Skipped, it is asked no more: the connection stays.
        bobStillConnected(bobDrops());
        m_server->command({{"cmd", "clear_faults"}});
        m_bob.stop();
    }

    // While Bob is away Carol and Dave change their chats with him: edits
    // past the connection's limit a few ids apart, with deletions and small
    // edits of both chats between them (event ids count across chats). Back,
    // Bob applies every event but the edits too large alone, skips each of
    // those by its own id with a line in the log, and his next start shows
    // the same and asks for nothing before the last. Six too large together
    // go past the connection's hard limit: that costs the connection once,
    // after which the chat's pages ask for one event at a time, whether the
    // answer cut short began with a small event or with one skipped. No page
    // goes back, none is asked twice, and a text sent afterwards arrives.
    void largeEventsAmongSmallOnesAreSkippedByTheirOwnIds_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("drops");
        QTest::addColumn<bool>("idFirst");     // the server writes an event's id before its text
        QTest::addColumn<qint64>("hardLimit");   // of Bob's connection (0: the program's own)
        const qint64 old = kOldHardLimit;
        QTest::newRow("two too large, the other chat's events between")
            << QStringList{"c edit 0 L", "d delete 0", "c delete 1", "d delete 1", "c edit 0 L", "c delete 2"} << 0
            << false << qint64(0);
        QTest::newRow("three too large")
            << QStringList{"c edit 0 L", "d delete 0", "c edit 0 L", "c delete 1", "d delete 1", "c edit 0 L",
                           "c edit 0 S", "c delete 2"} << 0 << false << qint64(0);
        QTest::newRow("one chat: deletion, large edit, large edit, deletion")
            << QStringList{"c delete 1", "c edit 0 L", "c edit 0 L", "c delete 2"} << 0 << false << qint64(0);
        QTest::newRow("two that fit alone but not together")
            << QStringList{"c edit 0 M", "d delete 0", "c edit 0 M", "c delete 1", "c edit 0 S"} << 0 << false
            << qint64(0);
        QTest::newRow("six too large among small edits and deletions, past the hard limit together")
            << QStringList{"c edit 0 S", "c edit 0 L", "c delete 1", "c edit 0 L", "d delete 0", "c edit 0 L",
                           "c edit 0 S", "c edit 0 L", "c edit 0 L", "d delete 1", "c edit 0 L", "c delete 2",
                           "c edit 0 S"} << 1 << false << old;
        QTest::newRow("six too large in a row, past the hard limit even without the first")
            << QStringList{"c edit 0 X", "c edit 0 X", "c edit 0 X", "c edit 0 X", "c edit 0 X", "c edit 0 X",
                           "c delete 1", "c edit 0 S"} << 1 << false << old;
        // One edit past 64 MiB is read to its end, its id wherever it is
        // written, and skipped by it without a connection lost.
        const QStringList alone{"c delete 1", "c edit 0 H", "c delete 2", "c edit 0 S"};
        const QStringList amongOthers{"d delete 0", "c delete 1", "c edit 0 H", "d delete 1", "c delete 2",
                                      "c edit 0 S"};
        QTest::newRow("one past 64 MiB in its chat's page, its id after its text")
            << alone << 0 << false << qint64(0);
        QTest::newRow("one past 64 MiB among another chat's events, its id after its text")
            << amongOthers << 0 << false << qint64(0);
        QTest::newRow("one past 64 MiB among another chat's events, its id first")
            << amongOthers << 0 << true << qint64(0);
    }

    void largeEventsAmongSmallOnesAreSkippedByTheirOwnIds()
    {
        QFETCH(QStringList, steps);
        QFETCH(int, drops);
        QFETCH(bool, idFirst);
        QFETCH(qint64, hardLimit);
        QVERIFY(m_server->command({{"cmd", "event_members"}, {"id_first", idFirst}}));
        QList<qint64> carol;
        QList<qint64> dave;
        QVERIFY2(textsStoredThenBobAway(carol, dave), qPrintable(m_bob.errors()));
        const QList<qint64> events = peerEvents(steps, carol, dave);
        QCOMPARE(events.size(), steps.size());

        // What each step leaves: the deleted messages, the edits skipped, the text of Carol's first.
        QList<QPair<qint64, qint64>> deleted;   // chat, message
        QList<QPair<qint64, qint64>> skipped;   // event, chat
        QList<qint64> kept;
        bool lastEditTooLarge = false;   // the newest text of Carol's first on the server
        QString text = QStringLiteral("0:");
        for (int n = 0; n < steps.size(); ++n) {
            const QStringList word = steps.at(n).split(QLatin1Char(' '));
            const qint64 chat = word.at(0) == QLatin1String("c") ? m_carolChat : m_daveChat;
            const bool tooLarge =
                word.at(1) == QLatin1String("edit") && QStringList{"L", "X", "H"}.contains(word.at(3));
            if (word.at(1) == QLatin1String("delete"))
                deleted.append({chat, (chat == m_carolChat ? carol : dave).at(word.at(2).toInt())});
            else if (tooLarge)
                skipped.append({events.at(n), chat});
            else
                text = QStringLiteral("edit %1:").arg(n), kept.append(events.at(n));
            if (word.at(1) == QLatin1String("edit") && chat == m_carolChat)
                lastEditTooLarge = tooLarge;
        }
        const auto allApplied = [&] {
            for (const auto& gone : deleted) {
                if (bobHas(gone.first, gone.second))
                    return false;
            }
            return bobText(m_carolChat, carol.at(0)).startsWith(text);
        };

        m_server->clearRecords();
        QVERIFY(bobStarts(hardLimit, kPatientKeepAliveMs));
        QVERIFY2(TestNet::waitUntil(allApplied, kLong), qPrintable(m_bob.events()));
        for (const auto& event : skipped)
            QVERIFY2(TestNet::waitUntil([&] { return m_bob.printed(eventSkipLine(event.first, event.second)); },
                                        kLong), qPrintable(QStringLiteral("event %1 not skipped").arg(event.first)));
        for (qint64 event : kept) {
            for (qint64 chat : {m_carolChat, m_daveChat})
                QVERIFY2(!m_bob.printed(eventSkipLine(event, chat)), "an event that fits was skipped");
        }
        bobStillConnected(drops);
        // Each chat's pages go on from where the one before ended (across
        // the connection lost), and none is asked twice: every event is
        // applied once, and one skipped is not asked for again.
        for (qint64 chat : {m_carolChat, m_daveChat}) {
            QList<QPair<qint64, qint64>> asked;
            for (const QJsonObject& request : requests("get_message_events")) {
                if (request["chat_id"].toVariant().toLongLong() != chat)
                    continue;
                const QPair<qint64, qint64> page{request["relative_to"].toVariant().toLongLong(),
                                                 request["amount"].toVariant().toLongLong()};
                QVERIFY2(!asked.contains(page), "a page of events was asked for twice");
                QVERIFY2(asked.isEmpty() || page.first >= asked.last().first, "a page of events went back");
                asked.append(page);
            }
        }
        // A text sent afterwards reaches Bob live, stored once and shown
        // (not after an edit too large: Carol's edited message stays the
        // chat's newest, for the restart below to fetch).
        QList<qint64> later;
        if (!lastEditTooLarge) {
            later = carolSends(1, 100);
            QCOMPARE(later.size(), 1);
            QVERIFY2(TestNet::waitUntil([&] { return bobStores(m_carolChat).value(later.first()) == 1; }, kLong),
                     qPrintable(m_bob.errors()));
            QVERIFY(bobPage(m_carolChat).contains(later.first()));
            bobStillConnected(drops);
        }

        // The next start shows the same and asks only for what came after the last event.
        m_bob.stop();
        m_server->clearRecords();
        QVERIFY(bobStarts(hardLimit, kPatientKeepAliveMs));
        QVERIFY(!m_bob.waitFor("contacts", {}, kLong).isEmpty());
        QVERIFY(allApplied());
        for (const auto& gone : deleted)
            QVERIFY2(!bobPage(gone.first).contains(gone.second), "the page shows a deleted message");
        bobStillConnected(0);
        for (const QJsonObject& request : requests("get_message_events")) {
            const qint64 chat = request["chat_id"].toVariant().toLongLong();
            QVERIFY(chat != m_carolChat || request["relative_to"].toVariant().toLongLong() >= events.last());
        }
        // The page of Carol's chat asked for above brings her first message as
        // the server now holds it: when its newest text is an edit no
        // connection carries, that message alone is skipped by its own id, and
        // the text Bob has stays stored and shown. Nothing else is skipped.
        QVERIFY(!m_bob.printed("Message events: event"));
        const QByteArray historySkip = historySkipLine(carol.at(0), m_carolChat);
        QCOMPARE(m_bob.printed("larger than the connection carries"), m_bob.printed(historySkip));
        QCOMPARE(m_bob.printed("History: message "), m_bob.printed(historySkip));
        QCOMPARE(m_bob.printed(historySkip), lastEditTooLarge);
        QVERIFY(allApplied());
        QVERIFY(bobPage(m_carolChat).contains(carol.at(0)));
        for (qint64 id : later)
            QVERIFY(bobPage(m_carolChat).contains(id));
    }

    // While a page of Bob's catch-up is out (held by the server), a text of
    // Carol's past the connection's limit is pushed to him: it is skipped by
    // its own id, and the page's answer, a small deletion or a small text of
    // Dave's, is applied as it came. No connection is lost, and a restart
    // shows the same.
    void aLargePushWhileAPageIsOutIsNotTakenForThePage_data() { pageActions(); }

    void aLargePushWhileAPageIsOutIsNotTakenForThePage()
    {
        QFETCH(QString, action);
        const bool events = action == QLatin1String("get_message_events");
        QVERIFY(bobOnline());
        const QList<qint64> dave = peerSends("dave", 1, 100);
        QVERIFY2(bobStoresAll(m_daveChat, dave), qPrintable(m_bob.errors()));
        m_bob.stop();
        qint64 small = 0;
        if (events)
            QCOMPARE(peerEvents({"d delete 0"}, {}, dave).size(), 1);
        else
            small = peerSends("dave", 1, 24).value(0);
        QVERIFY(m_server->command({{"cmd", "fault"}, {"action", action}, {"kind", "hold"}}));
        m_server->clearRecords();
        QVERIFY(m_bob.start("bob", m_server->port(), m_pki.certificatePath("ca"), {"--resume"}));
        QVERIFY2(!m_server->waitForRecord("held", kLong, field("action", action)).isEmpty(),
                 qPrintable(m_bob.errors()));
        const QList<qint64> huge = carolSends(1, 9 * 1024 * 1024);
        QCOMPARE(huge.size(), 1);
        const QByteArray line = historySkipLine(huge.first(), m_carolChat);
        QVERIFY2(TestNet::waitUntil([&] { return m_bob.printed(line); }, kLong), qPrintable(m_bob.errors()));
        QVERIFY(m_server->command({{"cmd", "release"}, {"action", action}}));
        const auto applied = [&] { return events ? bobLacks(m_daveChat, dave.first()) : bobHas(m_daveChat, small); };
        QVERIFY2(TestNet::waitUntil(applied, kLong), qPrintable(m_bob.errors()));
        QVERIFY(!m_bob.printed("Message events: event"));
        QVERIFY(!m_bob.printed(QStringLiteral("History: message %1 ").arg(small).toUtf8()));
        bobStillConnected(0);

        m_bob.stop();
        QVERIFY(m_bob.start("bob", m_server->port(), m_pki.certificatePath("ca"), {"--resume"}));
        QVERIFY(!m_bob.waitFor("contacts", {}, kLong).isEmpty());
        QVERIFY(applied());
        QCOMPARE(bobPage(m_daveChat).contains(events ? dave.first() : small), !events);
        bobStillConnected(0);
    }

    // An answer to a page of events carries, beside the event asked for, one
    // with the largest id there is: that one is refused and the chat's
    // cursor stays, so a deletion made later still reaches Bob after a
    // restart.
    void anEventIdOutOfRangeIsRefused()
    {
        QVERIFY(bobOnline());
        const QList<qint64> carol = carolSends(3, 100);
        QVERIFY2(bobStoresAll(m_carolChat, carol), qPrintable(m_bob.errors()));
        m_bob.stop();
        QCOMPARE(peerEvents({"c delete 0"}, carol, {}).size(), 1);
        const qint64 farthest = (qint64(1) << 53) - 1;
        const QJsonObject forged{{"id", farthest}, {"event", "deleted"}, {"message_id", carol.at(1)},
                                 {"by_id", m_carolId}};
        QVERIFY(m_server->command({{"cmd", "fault"}, {"action", "get_message_events"}, {"kind", "override"},
                                   {"append", QJsonObject{{"events", QJsonArray{forged}}}}, {"count", 100}}));
        QVERIFY(m_bob.start("bob", m_server->port(), m_pki.certificatePath("ca"), {"--resume"}));
        QVERIFY2(TestNet::waitUntil([&] { return bobLacks(m_carolChat, carol.at(0)); }, kLong),
                 qPrintable(m_bob.errors()));
        QVERIFY(TestNet::waitUntil([&] { return m_bob.printed(QByteArray::number(farthest) + " is not after"); },
                                   kLong));
        QVERIFY2(bobHas(m_carolChat, carol.at(1)), qPrintable(m_bob.errors()));
        QVERIFY(m_server->command({{"cmd", "clear_faults"}, {"action", "get_message_events"}}));

        m_bob.stop();
        QCOMPARE(peerEvents({"c delete 2"}, carol, {}).size(), 1);
        QVERIFY(m_bob.start("bob", m_server->port(), m_pki.certificatePath("ca"), {"--resume"}));
        QVERIFY2(TestNet::waitUntil([&] { return bobLacks(m_carolChat, carol.at(2)); }, kLong),
                 qPrintable(m_bob.errors()));
        QVERIFY2(bobHas(m_carolChat, carol.at(1)), qPrintable(m_bob.errors()));
        QCOMPARE(bobDrops(), 0);
    }

    // A text no connection carries is reported like any other, though Bob
    // never stores it: delivered when he skips it, read once he reads a
    // later one; his next sign-in does not count it unread.
    void aSkippedMessageIsReportedDeliveredAndReadPast()
    {
        QVERIFY(bobOnline());
        QVERIFY(m_server->command({{"cmd", "peer_user"}, {"login", "erin"}}));
        const qint64 erin = m_server->waitForRecord("peer_user", kLong, field("login", "erin"))["user_id"]
                                .toVariant().toLongLong();
        m_bob.send("add " + QByteArray::number(erin));
        const qint64 chat = m_bob.waitFor("chat", [this](const QJsonObject& r) {
            const qint64 id = r["chat_id"].toVariant().toLongLong();
            return id != m_aliceChat && id != m_carolChat && id != m_daveChat;
        }, kLong)["chat_id"].toVariant().toLongLong();
        QVERIFY(chat != 0);
        m_bob.stop();
        const QList<qint64> older = peerSends("erin", 1, 1000);
        const QList<qint64> huge = peerSends("erin", 1, 7 * 1024 * 1024);
        const QList<qint64> newer = peerSends("erin", 1, 1000);
        QVERIFY(older.size() == 1 && huge.size() == 1 && newer.size() == 1);
        m_server->clearRecords();
        QVERIFY(m_bob.start("bob", m_server->port(), m_pki.certificatePath("ca"), {"--resume"}));
        QVERIFY2(bobStoresAll(chat, older + newer), qPrintable(m_bob.errors()));
        const QByteArray line = historySkipLine(huge.first(), chat);
        QVERIFY2(TestNet::waitUntil([&] { return m_bob.printed(line); }, kLong), qPrintable(m_bob.errors()));
        QVERIFY2(TestNet::waitUntil([&] { return reported("set_messages_delivered", huge.first()); }, kLong),
                 "the skipped message was not reported delivered");
        QVERIFY(!reported("set_messages_read", huge.first()));

        // Bob reads the text before it: the skipped one is not read yet; then the one after it.
        m_bob.send(QStringLiteral("read %1 %2").arg(chat).arg(older.first()).toUtf8());
        QVERIFY(TestNet::waitUntil([&] { return reported("set_messages_read", older.first()); }, kLong));
        QVERIFY(!reported("set_messages_read", huge.first()));
        m_bob.send(QStringLiteral("read %1 %2").arg(chat).arg(newer.first()).toUtf8());
        QVERIFY2(TestNet::waitUntil([&] { return reported("set_messages_read", huge.first()); }, kLong),
                 "the skipped message was not reported read");

        // Signed in again, Bob finds nothing unread in the chat.
        m_bob.stop();
        QVERIFY(m_bob.start("bob", m_server->port(), m_pki.certificatePath("ca"), {"--resume"}));
        int unread = -1;
        for (const QJsonValue& entry : m_bob.waitFor("contacts", {}, kLong)["list"].toArray()) {
            if (entry["chat_id"].toVariant().toLongLong() == chat)
                unread = entry["unread"].toInt();
        }
        QCOMPARE(unread, 0);
    }

    // A text of Carol's of some 68 MB, past the connection's hard limit, is
    // pushed to Bob while he is online, between small ones: his connection
    // ends under it. Back, the page of the gap it left brings it past the
    // limit again: it is skipped by its own id and reported delivered as a
    // skipped text is (once signed in again: the report would be lost with
    // the connection), and the texts around it are stored once. The
    // connection is lost once for the push and once for the page, no page
    // is asked twice, and a text sent afterwards arrives.
    void aPushPastTheHardLimitIsSkippedThroughItsGap()
    {
        m_bob.stop();
        QVERIFY(bobStarts(kOldHardLimit));
        QVERIFY(!m_bob.waitFor("contacts", {}, kLong).isEmpty());
        const QList<qint64> before = carolSends(1, 1000);
        QCOMPARE(before.size(), 1);
        QVERIFY2(bobStoresAll(m_carolChat, before), qPrintable(m_bob.errors()));
        const int drops = bobDrops();
        // Sealed, the text takes 4/3 of its 51 MB.
        const QList<qint64> huge = carolSends(1, 51 * 1000 * 1000);
        // A lost connection is taken up again only seconds later: these go
        // out before Bob is back, and the records are cleared before his
        // catch-up.
        const QList<qint64> after = carolSends(2, 1000);
        QVERIFY(huge.size() == 1 && after.size() == 2);
        QVERIFY2(bobStoresAll(m_carolChat, before + after), qPrintable(m_bob.errors()));
        const QByteArray line = historySkipLine(huge.first(), m_carolChat);
        QVERIFY2(TestNet::waitUntil([&] { return m_bob.printed(line); }, kLong), qPrintable(m_bob.errors()));
        QVERIFY2(TestNet::waitUntil([&] { return reported("set_messages_delivered", huge.first()); }, kLong),
                 qPrintable("the skipped message was not reported delivered" + m_bob.errors()));
        const QMap<qint64, int> times = bobStores(m_carolChat);
        for (qint64 id : before + after)
            QCOMPARE(times.value(id), 1);
        QCOMPARE(times.value(huge.first()), 0);
        // One for the push, one for the page of its gap.
        const int lost = bobDrops() - drops;
        QVERIFY2(lost == 2, qPrintable(QStringLiteral("%1 connections lost").arg(lost) + m_bob.errors()));
        // Restarted, Bob asks each sign-in for the newest page of a chat
        // whose newest texts a test before deleted: Carol's pages are those
        // that count here.
        QVERIFY2(noHistoryPageAskedTwice(m_carolChat), "a page of history was asked for twice");

        const QList<qint64> later = carolSends(1, 100);
        QCOMPARE(later.size(), 1);
        QVERIFY2(bobStoresAll(m_carolChat, later), qPrintable(m_bob.errors()));
        QVERIFY(bobPage(m_carolChat).contains(later.first()));
        bobStillConnected(drops + lost);
        QCOMPARE(bobStores(m_carolChat).value(huge.first()), 0);
    }

    // The same text past the hard limit, pushed while Bob is online, is
    // skipped through its gap's page with the connection ending under it;
    // Bob quits before he is signed in again. What the skipped text owes
    // is stored: the next start reports it delivered.
    void aSkippedMessageOwesItsDeliveryAcrossAQuit()
    {
        // At a hard limit of 64 MiB the huge text's connection ends under it.
        m_bob.stop();
        QVERIFY(bobStarts(kOldHardLimit));
        QVERIFY(!m_bob.waitFor("contacts", {}, kLong).isEmpty());
        const QList<qint64> before = carolSends(1, 100);
        QVERIFY2(bobStoresAll(m_carolChat, before), qPrintable(m_bob.errors()));
        // Sealed, the text takes 4/3 of its 51 MB.
        const QList<qint64> huge = carolSends(1, 51 * 1000 * 1000);
        QCOMPARE(huge.size(), 1);
        const QByteArray line = historySkipLine(huge.first(), m_carolChat);
        QVERIFY2(TestNet::waitUntil([&] { return m_bob.printed(line); }, kLong), qPrintable(m_bob.errors()));
        // Its connection ended under the page: no sign-in takes the report before the quit.
        QVERIFY(m_server->command({{"cmd", "fault"}, {"action", "authorize"}, {"kind", "hold"}, {"count", 1000}}));
        m_bob.stop();
        QVERIFY(!reported("set_messages_delivered", huge.first()));
        QVERIFY(m_server->command({{"cmd", "clear_faults"}, {"action", "authorize"}}));
        QVERIFY(m_server->command({{"cmd", "release"}, {"action", "authorize"}}));
        QVERIFY(bobOnline());
        QVERIFY2(TestNet::waitUntil([&] { return reported("set_messages_delivered", huge.first()); }, kLong),
                 qPrintable("the skipped message was not reported delivered" + m_bob.errors()));
        QCOMPARE(bobStores(m_carolChat).value(huge.first()), 0);
    }

    // While Bob is away Carol sends fourteen texts of 5.3 MB (each within
    // the frame limit) between small ones: the catch-up's page of 50 goes
    // past the connection's hard limit (last: the texts weigh on what comes
    // after). Bob loses the connection once under
    // it, asks again for pages that stay under the limit, and stores every
    // text once; none is skipped.
    void aPagePastTheHardLimitIsAskedAgainSmaller()
    {
        QVERIFY(bobOnline());
        m_bob.stop();
        const QList<qint64> ids = carolSends(6, 1000) + carolSends(14, 5300 * 1000) + carolSends(6, 1000);
        QCOMPARE(ids.size(), 26);
        m_server->clearRecords();
        QVERIFY(m_bob.start("bob", m_server->port(), m_pki.certificatePath("ca"),
                            {"--resume", "--quiet", "--hard-limit", QString::number(kOldHardLimit)}));
        // Some 200 MB cross the loopback link here (the page cut short, the
        // page of 6 refused as too large, then the texts one by one), which
        // takes a busy machine more than one usual wait.
        QVERIFY2(bobStoresAll(m_carolChat, ids, 3 * kLong), qPrintable(m_bob.errors()));
        const QMap<qint64, int> times = bobStores(m_carolChat);
        for (qint64 id : ids)
            QCOMPARE(times.value(id), 1);
        QVERIFY2(bobDrops() <= 1, qPrintable(QStringLiteral("%1 connections lost").arg(bobDrops()) + m_bob.errors()));
        QVERIFY(!m_bob.printed("larger than the connection carries"));
        bobStillConnected(bobDrops());
    }

    // While Bob is away Dave sends a text, Carol one of some 68 MB, past the
    // connection's hard limit (her chat's newest), and Dave another: the
    // pages of both chats' catch-up span its id. Each time a page of Dave's
    // chat goes out, the server holds it a while, so it is out when the
    // answer to Carol's page is cut short, and that answer names only the
    // huge text, which either page could have asked for. Bob's connection
    // ends under it a few times at most, not on every sign-in: the huge text
    // is skipped by its own id and reported delivered, and every small text
    // of both chats is stored once.
    void aCutAnswerTwoPagesCouldOwnIsTakenUpOnePageAtATime()
    {
        QVERIFY(bobOnline());
        const QList<qint64> before = carolSends(1, 100) + peerSends("dave", 1, 100);
        QCOMPARE(before.size(), 2);
        QVERIFY2(bobStoresAll(m_carolChat, {before.at(0)}) && bobStoresAll(m_daveChat, {before.at(1)}),
                 qPrintable(m_bob.errors()));
        m_bob.stop();
        const QList<qint64> daveFirst = peerSends("dave", 1, 100);
        // Sealed, the text takes 4/3 of its 51 MB.
        const QList<qint64> huge = carolSends(1, 51 * 1000 * 1000);
        const QList<qint64> daveLast = peerSends("dave", 1, 100);
        QVERIFY(daveFirst.size() == 1 && huge.size() == 1 && daveLast.size() == 1);
        QVERIFY(m_server->command({{"cmd", "fault"}, {"action", "get_history"}, {"kind", "hold"},
                                   {"chat_id", m_daveChat}, {"count", 1000}}));
        m_server->clearRecords();
        QVERIFY(m_bob.start("bob", m_server->port(), m_pki.certificatePath("ca"),
                            {"--resume", "--quiet", "--hard-limit", QString::number(kOldHardLimit)}));
        // A held page is let go once it has been out a while, when the
        // answer to a page asked for beside it has long gone out.
        const int most = 3;
        const QByteArray line = historySkipLine(huge.first(), m_carolChat);
        int held = 0;
        QElapsedTimer since;
        since.start();
        TestNet::waitUntil([&] {
            if (m_server->count("held") != held) {
                held = m_server->count("held");
                since.restart();
            } else if (held > 0 && since.elapsed() > 3000 * TestWait::timeFactor()) {
                m_server->command({{"cmd", "release"}, {"action", "get_history"}});
            }
            return m_bob.printed(line) || bobDrops() > most;
        }, 3 * kLong);
        QVERIFY2(m_bob.printed(line), qPrintable(QStringLiteral("not skipped; %1 connections lost\n").arg(bobDrops())
                                                 + m_bob.errors()));
        QVERIFY2(bobDrops() <= most, qPrintable(QStringLiteral("%1 connections lost").arg(bobDrops())));
        QVERIFY(m_server->command({{"cmd", "clear_faults"}, {"action", "get_history"}}));
        QVERIFY(m_server->command({{"cmd", "release"}, {"action", "get_history"}}));
        QVERIFY2(bobStoresAll(m_daveChat, before.mid(1) + daveFirst + daveLast, 2 * kLong),
                 qPrintable(m_bob.errors()));
        QVERIFY2(TestNet::waitUntil([&] { return reported("set_messages_delivered", huge.first()); }, kLong),
                 qPrintable("the skipped message was not reported delivered" + m_bob.errors()));
        const QMap<qint64, int> carolTimes = bobStores(m_carolChat);
        QCOMPARE(carolTimes.value(before.at(0)), 1);
        QCOMPARE(carolTimes.value(huge.first()), 0);
        const QMap<qint64, int> daveTimes = bobStores(m_daveChat);
        for (qint64 id : before.mid(1) + daveFirst + daveLast)
            QCOMPARE(daveTimes.value(id), 1);
        const int drops = bobDrops();
        QVERIFY(drops <= most);
        bobStillConnected(drops);
    }

    // The server cuts Bob's connection instead of answering the first page
    // of his catch-up of Carol's chat, a page of events or of history: after
    // the next sign-in that page is asked for again with fewer items, never
    // the same way, and everything it held arrives.
    void aPageWhoseConnectionEndedIsAskedAgainSmaller_data() { pageActions(); }

    void aPageWhoseConnectionEndedIsAskedAgainSmaller()
    {
        QFETCH(QString, action);
        const bool events = action == QLatin1String("get_message_events");
        QVERIFY(bobOnline());
        const QList<qint64> carol = carolSends(2, 100);
        QVERIFY2(bobStoresAll(m_carolChat, carol), qPrintable(m_bob.errors()));
        m_bob.stop();
        QList<qint64> missed;
        if (events)
            QCOMPARE(peerEvents({"c delete 0", "c delete 1"}, carol, {}).size(), 2);
        else
            missed = carolSends(3, 100);
        QVERIFY(m_server->command({{"cmd", "fault"}, {"action", action}, {"kind", "cut"}, {"chat_id", m_carolChat}}));
        m_server->clearRecords();
        QVERIFY(bobStarts());
        const auto arrived = [&] {
            return events ? bobLacks(m_carolChat, carol.at(0)) && bobLacks(m_carolChat, carol.at(1))
                          : bobStoresAll(m_carolChat, missed);
        };
        QVERIFY2(TestNet::waitUntil(arrived, kLong), qPrintable(m_bob.errors()));
        QList<QJsonObject> pages;
        for (const QJsonObject& request : requests(action)) {
            if (request["chat_id"].toVariant().toLongLong() == m_carolChat)
                pages.append(request);
        }
        QVERIFY2(pages.size() >= 2, qPrintable(QString::number(pages.size())));
        const qint64 first = pages.at(0)["amount"].toVariant().toLongLong();
        const qint64 again = pages.at(1)["amount"].toVariant().toLongLong();
        QCOMPARE(pages.at(1)["relative_to"], pages.at(0)["relative_to"]);
        QVERIFY2(again < first, qPrintable(QStringLiteral("asked for %1, then %2").arg(first).arg(again)));
        bobStillConnected(1);
    }

    // While Bob is away Carol edits her message with a text past his
    // connection's hard limit (lowered to 10 MiB here, so that it stays
    // cheap), the event's id written after its text, among deletions of hers
    // and of Dave's. Nothing names that event before the limit: Carol's
    // replay applies her deletion before it and stops there, with a line in
    // the log, until the program starts again; Dave's replay applies all.
    // The connection is lost twice at most, and once at most after a restart,
    // which asks for the event once more. Started with its own limit, Bob
    // reads the event whole and skips it by its id.
    void anEventPastTheHardLimitBeforeItsIdStopsOnlyItsChat()
    {
        const qint64 hardLimit = 10 * 1024 * 1024;
        QList<qint64> carol;
        QList<qint64> dave;
        QVERIFY2(textsStoredThenBobAway(carol, dave), qPrintable(m_bob.errors()));
        const QList<qint64> events =
            peerEvents({"d delete 0", "c delete 1", "c edit 0 L", "d delete 1", "c delete 2"}, carol, dave);
        QCOMPARE(events.size(), 5);
        const QByteArray stopped =
            QStringLiteral("Message events: the page of chat %1 after").arg(m_carolChat).toUtf8();
        const auto stopsOnlyCarol = [&](int mostDrops) {
            QVERIFY2(TestNet::waitUntil([&] { return m_bob.printed(stopped); }, kLong), qPrintable(m_bob.errors()));
            QVERIFY(m_bob.printed("its catch-up stops until the program starts again"));
            QVERIFY2(TestNet::waitUntil([&] {
                         return bobLacks(m_daveChat, dave.at(0)) && bobLacks(m_daveChat, dave.at(1))
                             && bobLacks(m_carolChat, carol.at(1));
                     }, kLong), qPrintable(m_bob.errors()));
            QVERIFY(bobHas(m_carolChat, carol.at(2)));
            QVERIFY2(bobDrops() <= mostDrops, qPrintable(QStringLiteral("%1 connections lost").arg(bobDrops())));
            bobStillConnected(bobDrops());
        };
        QVERIFY(bobStarts(hardLimit));
        stopsOnlyCarol(2);
        if (QTest::currentTestFailed())
            return;
        m_bob.stop();
        m_server->clearRecords();
        QVERIFY(bobStarts(hardLimit));
        stopsOnlyCarol(1);
        if (QTest::currentTestFailed())
            return;

        m_bob.stop();
        QVERIFY(bobStarts());
        QVERIFY2(TestNet::waitUntil([&] { return bobLacks(m_carolChat, carol.at(2)); }, kLong),
                 qPrintable(m_bob.errors()));
        QVERIFY(m_bob.printed(eventSkipLine(events.at(2), m_carolChat)));
        bobStillConnected(0);
    }

    void cleanupTestCase()
    {
        m_alice.stop();
        m_bob.stop();
        if (m_server)
            m_server->stop();
    }
};

VARNO_REGISTER_TEST(TestCatchUp)
#include "tst_catchup.moc"
