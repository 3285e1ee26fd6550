#include "protocol/messaging/PushBatch.h"
#include "tests/protocol/messaging/PeerProcess.h"
#include "tests/support/ScriptProcess.h"
#include "tests/support/TestNet.h"
#include "tests/support/TestPki.h"
#include "tests/support/TestRegistry.h"

#include <QJsonArray>
#include <QMap>
#include <QSet>
#include <QRegularExpression>
#include <QtTest>

#include <algorithm>

#include <memory>

// A stream of incoming messages that never pauses: the server pushes them one
// after the other as fast as the connection takes them, and the client, which
// decrypts each one's key, soon has hundreds waiting. They are stored and
// handed to their chat a bounded burst at a time while the rest still waits,
// not in one commit once the stream has passed, and the conversation window's
// page ends on what is stored, also when a page of older history asked for
// before the stream comes only after the stream has cut the page's top far
// below where that page was asked for, and when a page of older history that
// joins the top brings more than the page keeps: its oldest stay, the newest
// leave the bottom, and the page shows no more blocks than it keeps. A page
// that went while history asked for it was on its way (its window closed and
// opened again, the user's own message on a page scrolled into the past, a
// history cleared up to the page's newest) takes no page asked for the page
// before, and keeps the catch-up it waits for.
class TestUnbrokenStream : public QObject
{
    Q_OBJECT
private:
    static inline const int kLong = 300000 * TestWait::timeFactor();
    // Enough for several full bursts and one more that is not.
    static constexpr int kCount = 3 * PushBatch::kMaxPushes + 50;
    // Written while the reader is away: more than the catch-up brings.
    static constexpr int kEarlier = 500;
    // Written while the reader is away from a page that keeps them all: more than the catch-up brings.
    static constexpr int kLater = 200;
    // Live messages that reach the window in the same turn as a page of history.
    static constexpr int kLive = 20;

    TestPki m_pki;
    std::unique_ptr<ScriptProcess> m_server;
    PeerProcess m_bob;
    qint64 m_chat = 0;

    // The flood's number in a message's text ("<n>:abc..."), -1 for another text.
    static int floodNumber(const QString& text)
    {
        static const QRegularExpression flood(QStringLiteral("(\\d+):abcdefghij"));
        const QRegularExpressionMatch match = flood.match(text);
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    }

    static ScriptProcess::Match action(const char* name)
    {
        return [name](const QJsonObject& r) { return r["action"] == QLatin1String(name); };
    }

    int held() const
    {
        const QList<QJsonObject> records = m_server->records("held");
        return int(std::count_if(records.cbegin(), records.cend(), action("get_history")));
    }

    int placed(qint64 chat = 0) const { return m_bob.count("placed", field("chat_id", chat ? chat : m_chat)); }

    QList<qint64> blocks(int* limit = nullptr, qint64 chat = 0) { return m_bob.pageBlocks(chat ? chat : m_chat, limit); }

    // The stored rows' local ids, oldest first.
    QList<qint64> storedOrder(qint64 chat = 0)
    {
        m_bob.send("stored " + QByteArray::number(chat ? chat : m_chat));
        QMap<qint64, qint64> rows; // server id -> local id
        for (const QJsonValue& row : m_bob.waitFor("stored", {}, kLong)["messages"].toArray())
            rows.insert(row["server_id"].toVariant().toLongLong(), row["local_id"].toVariant().toLongLong());
        return rows.values();
    }

    // The page shows at most what it keeps, as one run of the stored rows (local ids, oldest first).
    QString notARun(const QList<qint64>& order, qint64 chat = 0)
    {
        int limit = 0;
        const QList<qint64> page = blocks(&limit, chat);
        if (page.isEmpty())
            return QStringLiteral("the page is empty; ") + m_bob.errors();
        if (limit <= 0 || page.size() > limit)
            return QStringLiteral("the page shows %1 blocks and keeps %2").arg(page.size()).arg(limit);
        const int first = order.indexOf(page.first());
        if (first < 0 || order.mid(first, page.size()) != page)
            return QStringLiteral("the page's %1 blocks are not a run of the %2 stored rows; its top is row %3")
                .arg(page.size()).arg(order.size()).arg(first);
        return {};
    }

    // The page is the newest run of the stored rows; with `all`, all of them
    // when it keeps that many.
    QString notTheNewestRun(qint64 chat, bool all = false)
    {
        const QList<qint64> order = storedOrder(chat);
        const QString wrong = notARun(order, chat);
        if (!wrong.isEmpty())
            return wrong;
        int limit = 0;
        const QList<qint64> page = blocks(&limit, chat);
        if (page.last() != order.last())
            return QStringLiteral("the page ends on row %1 of the %2 stored rows").arg(order.indexOf(page.last()))
                .arg(order.size());
        if (all && page.size() < std::min(limit, int(order.size())))
            return QStringLiteral("the page shows %1 of the %2 stored rows and keeps %3").arg(page.size())
                .arg(order.size()).arg(limit);
        return {};
    }

    int historyReplies() const
    {
        const QList<QJsonObject> replies = m_server->records("reply");
        return int(std::count_if(replies.cbegin(), replies.cend(), action("get_history")));
    }

    // Bob is away while `peer` writes him `count` texts; back, his client
    // fetches the newest of them and the older ones stay a gap on his side.
    // The ids written, none when that failed.
    QJsonArray writtenWhileAway(const QString& peer, int count)
    {
        const auto signIns = [this] {
            const QList<QJsonObject> records = m_server->records("held");
            return int(std::count_if(records.cbegin(), records.cend(), action("authorize")));
        };
        const int away = signIns();
        const int written = m_server->count("peer_texts");
        if (!m_server->command({{"cmd", "fault"}, {"action", "authorize"}, {"kind", "hold"}, {"count", 1000}})
            || !m_server->command({{"cmd", "drop"}}) || !TestNet::waitUntil([&] { return signIns() > away; })
            || !m_server->command({{"cmd", "peer_texts"}, {"from", peer}, {"to", "bob"}, {"count", count},
                                   {"size", 64}})
            || !m_server->waitForCount("peer_texts", written + 1, kLong))
            return {};
        const QJsonArray ids = m_server->records("peer_texts").last()["ids"].toArray();
        const int pagesBefore = historyReplies();
        if (!m_server->command({{"cmd", "clear_faults"}, {"action", "authorize"}})
            || !m_server->command({{"cmd", "release"}, {"action", "authorize"}})
            || !TestNet::waitUntil([&] { return historyReplies() > pagesBefore; }))
            return {};
        return ids;
    }

    // Has the server hold the next history request and Bob's window of
    // `chat` scroll to its top: true once the page above it is held.
    bool pageAboveHeld(qint64 chat)
    {
        const int asked = held();
        if (!m_server->command({{"cmd", "fault"}, {"action", "get_history"}, {"kind", "hold"}}))
            return false;
        m_bob.send("scroll_top " + QByteArray::number(chat));
        return TestNet::waitUntil([&] { return held() > asked; });
    }

    // A new chat of Bob's with a peer the server plays, its window open; 0 when that failed.
    qint64 openChatWith(const QString& peer)
    {
        if (!m_server->command({{"cmd", "peer_user"}, {"login", peer}}))
            return 0;
        const qint64 user = m_server->waitForRecord("peer_user", TestWait::kEvent, [&](const QJsonObject& r) {
            return r["login"] == peer;
        })["user_id"].toVariant().toLongLong();
        if (user == 0)
            return 0;
        QSet<qint64> known;
        for (const QJsonObject& record : m_bob.records()) {
            if (record["event"] == QLatin1String("chat"))
                known << record["chat_id"].toVariant().toLongLong();
        }
        m_bob.send("add " + QByteArray::number(user));
        const qint64 chat = m_bob.waitFor("chat", [&](const QJsonObject& r) {
            return !known.contains(r["chat_id"].toVariant().toLongLong());
        })["chat_id"].toVariant().toLongLong();
        if (chat == 0)
            return 0;
        m_bob.send("window " + QByteArray::number(chat));
        return m_bob.waitFor("window", field("chat_id", chat)).isEmpty() ? 0 : chat;
    }

    // `peer` writes Bob `count` texts while he is there: their ids, once his
    // window of their chat has them all (held or shown); none when that failed.
    QJsonArray writtenLive(const QString& peer, int count)
    {
        const int written = m_server->count("peer_texts");
        if (!m_server->command({{"cmd", "peer_texts"}, {"from", peer}, {"to", "bob"}, {"count", count}, {"size", 64}})
            || !m_server->waitForCount("peer_texts", written + 1, kLong))
            return {};
        const QJsonArray ids = m_server->records("peer_texts").last()["ids"].toArray();
        if (ids.size() != count
            || m_bob.waitFor("shown", field("server_id", ids.last().toVariant().toLongLong()), kLong).isEmpty())
            return {};
        return ids;
    }

    QJsonObject pager(qint64 chat)
    {
        m_bob.send("pager " + QByteArray::number(chat));
        return m_bob.waitFor("pager", field("chat_id", chat));
    }

    // True once Bob's window of `chat` and its chat's history have nothing in
    // flight, seen twice in a row: a placement still on its way from an
    // earlier request (a refill after the sign-in) has been counted by then.
    bool settled(qint64 chat)
    {
        int quiet = 0;
        return TestNet::waitUntil(
            [&] {
                const QJsonObject p = pager(chat);
                const bool idle = !p.isEmpty() && !p["history_in_progress"].toBool()
                                  && p["history_queued"].toInt() == 0 && !p["waiting"].toBool();
                quiet = idle ? quiet + 1 : 0;
                return quiet >= 2;
            },
            kLong);
    }

    // Bob's window of `chat` does `command` (catch_up, scroll_top): true once
    // it has placed the history reply to it and settled again.
    bool stepped(qint64 chat, const char* command)
    {
        if (!settled(chat))
            return false;
        const int before = placed(chat);
        m_bob.send(command + (' ' + QByteArray::number(chat)));
        return TestNet::waitUntil([&] { return placed(chat) > before; }, kLong) && settled(chat);
    }

private slots:
    void initTestCase()
    {
        m_server = std::make_unique<ScriptProcess>();
        const QString failed = startPeerServer(m_pki, *m_server);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QString error;
        m_chat = openChatWithScriptedPeer(m_bob, QStringLiteral("bob"), *m_server, m_pki.certificatePath("ca"),
                                          QStringLiteral("carol"), error);
        QVERIFY2(m_chat != 0, qPrintable(error));
    }

    void aStreamIsStoredBurstByBurstWhileItRuns()
    {
        // Bob is away while Carol writes; back, he fetches the newest of them.
        QCOMPARE(writtenWhileAway(QStringLiteral("carol"), kEarlier).size(), kEarlier);

        // His window catches up and shows the newest; its top asks the server
        // for the page above, whose answer waits at the server while the stream runs.
        QVERIFY(m_server->command({{"cmd", "fault"}, {"action", "get_history"}, {"kind", "hold"}}));
        const int caughtUp = placed();
        m_bob.send("catch_up " + QByteArray::number(m_chat));
        QVERIFY2(TestNet::waitUntil([&] { return placed() > caughtUp; }), qPrintable(m_bob.errors()));
        const QList<qint64> before = blocks();
        QVERIFY2(!before.isEmpty(), qPrintable(m_bob.errors()));

        // The page above and a few live messages reach the window in one
        // turn: the page goes on top, in the document too, before the live
        // messages go below.
        int asked = held();
        m_bob.send("scroll_top " + QByteArray::number(m_chat));
        QVERIFY2(TestNet::waitUntil([&] { return held() > asked; }, TestWait::kEvent), qPrintable(m_bob.errors()));
        int sealed = m_server->count("peer_sealed");
        QVERIFY(m_server->command({{"cmd", "peer_texts"}, {"from", "carol"}, {"to", "bob"}, {"count", kLive},
                                   {"size", 64}, {"hold", true}}));
        QVERIFY(m_server->waitForCount("peer_sealed", sealed + 1, kLong));
        const int placedLive = placed();
        // Long enough for the page and the live messages to arrive meanwhile.
        m_bob.send("hold_turn " + QByteArray::number(m_chat) + ' ' + QByteArray::number(3000 * TestWait::timeFactor()));
        QVERIFY2(!m_bob.waitFor("holding", field("chat_id", m_chat)).isEmpty(), qPrintable(m_bob.errors()));
        QVERIFY(m_server->command({{"cmd", "release"}, {"action", "get_history"}}));
        QVERIFY(m_server->command({{"cmd", "peer_release"}}));
        QVERIFY2(!m_bob.waitFor("held_turn", field("chat_id", m_chat), kLong).isEmpty(), qPrintable(m_bob.errors()));
        QVERIFY(m_server->waitForCount("peer_texts", 2, kLong));
        const QJsonArray live = m_server->records("peer_texts").last()["ids"].toArray();
        QCOMPARE(live.size(), kLive);
        QVERIFY2(!m_bob.waitFor("shown", field("server_id", live.last().toVariant().toLongLong()), kLong).isEmpty(),
                 qPrintable(m_bob.errors()));
        QVERIFY2(TestNet::waitUntil([&] { return placed() > placedLive; }, kLong), qPrintable(m_bob.errors()));
        QString wrong = notARun(storedOrder());
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));

        // The next page above waits at the server while the stream runs.
        QVERIFY(m_server->command({{"cmd", "fault"}, {"action", "get_history"}, {"kind", "hold"}}));
        asked = held();
        m_bob.send("scroll_top " + QByteArray::number(m_chat));
        QVERIFY2(TestNet::waitUntil([&] { return held() > asked; }, TestWait::kEvent), qPrintable(m_bob.errors()));
        const int placedBefore = placed();

        sealed = m_server->count("peer_sealed");
        QVERIFY(m_server->command({{"cmd", "peer_texts"}, {"from", "carol"}, {"to", "bob"}, {"count", kCount},
                                   {"size", 64}, {"hold", true}}));
        QVERIFY(m_server->waitForCount("peer_sealed", sealed + 1, kLong));
        QVERIFY(TestNet::waitUntil([this] { return m_server->count("connected") > m_server->count("disconnected"); },
                                   kLong));
        const int mark = m_bob.records().size();
        QVERIFY(m_server->command({{"cmd", "peer_release"}}));
        QVERIFY(m_server->waitForCount("peer_texts", 3, kLong));
        const QJsonArray sent = m_server->records("peer_texts").last()["ids"].toArray();
        QCOMPARE(sent.size(), kCount);
        const qint64 last = sent.last().toVariant().toLongLong();
        QVERIFY2(!m_bob.waitFor("shown", field("server_id", last), kLong).isEmpty(), qPrintable(m_bob.errors()));
        QList<qint64> ids;
        for (const QJsonValue& id : sent)
            ids << id.toVariant().toLongLong();
        // The stream has cut the page's top far below the page asked for.
        QVERIFY(!blocks().contains(before.first()));
        QCOMPARE(placed(), placedBefore);
        QVERIFY(m_server->command({{"cmd", "release"}, {"action", "get_history"}}));
        QVERIFY2(TestNet::waitUntil([&] { return placed() > placedBefore; }, kLong), qPrintable(m_bob.errors()));

        // Handed to the chat in arrival order, in bursts of at most the
        // bound: the first ones were stored while hundreds still waited.
        const QSet<qint64> flood(ids.cbegin(), ids.cend());
        QList<qint64> received;
        QList<int> bursts{0};
        const QList<QJsonObject> records = m_bob.records().mid(mark);
        for (const QJsonObject& record : records) {
            const qint64 id = record["server_id"].toVariant().toLongLong();
            if (record["event"] == QLatin1String("received") && flood.contains(id)) {
                received << id;
                ++bursts.last();
            } else if (record["event"] == QLatin1String("committed") && bursts.last() > 0) {
                bursts << 0;
            }
        }
        QCOMPARE(received, ids);
        if (bursts.last() == 0)
            bursts.removeLast();
        QVERIFY2(bursts.size() > kCount / PushBatch::kMaxPushes, qPrintable(QString::number(bursts.size())));
        for (int size : bursts)
            QVERIFY2(size <= PushBatch::kMaxPushes, qPrintable(QStringLiteral("a burst of %1").arg(size)));

        // Stored once each under the ids sent.
        m_bob.send("stored " + QByteArray::number(m_chat));
        QMap<qint64, QPair<qint64, int>> rows; // server id -> local id, flood number
        for (const QJsonValue& row : m_bob.waitFor("stored", {}, kLong)["messages"].toArray()) {
            rows.insert(row["server_id"].toVariant().toLongLong(),
                        qMakePair(row["local_id"].toVariant().toLongLong(), floodNumber(row["text"].toString())));
        }
        QList<int> numbers;
        QList<int> stored;
        for (int n = 0; n < kCount; ++n) {
            numbers << n;
            stored << rows.value(ids.value(n), qMakePair(qint64(0), -1)).second;
        }
        QCOMPARE(stored, numbers);
        // The page is one run of the stored rows, each once: the page of
        // history asked for above the top before the stream cut it lands
        // neither above the top as it is now (a hole under it) nor below the
        // newest blocks.
        QList<qint64> order;
        for (const auto& row : qAsConst(rows))
            order << row.first;
        wrong = notARun(order);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));

        // Up at the top again, the page above it joins the top and brings
        // more than the page keeps: the newest leave the bottom, in the
        // document too, in the same turn as the page goes on top.
        QVERIFY(m_server->command({{"cmd", "clear_faults"}, {"action", "get_history"}}));
        QVERIFY(m_server->command({{"cmd", "release"}, {"action", "get_history"}}));
        const QList<qint64> full = blocks();
        const int placedAbove = placed();
        m_bob.send("scroll_top " + QByteArray::number(m_chat));
        QVERIFY2(TestNet::waitUntil([&] { return placed() > placedAbove; }, TestWait::kEvent),
                 qPrintable(m_bob.errors()));
        const QList<qint64> paged = blocks();
        QVERIFY2(!paged.isEmpty() && order.indexOf(paged.first()) < order.indexOf(full.first()),
                 qPrintable(QStringLiteral("no older page joined the top")));
        wrong = notARun(order);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    // A page of history asked for above the top of a window's page comes
    // after the window was closed and opened again: it belongs to no page of
    // the new window, which shows the newest messages and those that came
    // meanwhile, not the page asked for before.
    void aPageAskedByAClosedWindowStaysOffTheNextOne()
    {
        const qint64 id = openChatWith(QStringLiteral("dave"));
        QVERIFY2(id != 0, qPrintable(m_bob.errors()));
        const QByteArray chat = QByteArray::number(id);
        QCOMPARE(writtenWhileAway(QStringLiteral("dave"), kEarlier).size(), kEarlier);
        // The window shows the newest and the page above them; the next page
        // above waits at the server while the window is closed and opened
        // again, asking for the newest behind it. Dave writes meanwhile: the
        // new window holds his messages until its history comes.
        QVERIFY2(stepped(id, "catch_up") && stepped(id, "scroll_top"), qPrintable(m_bob.errors()));
        QVERIFY2(pageAboveHeld(id), qPrintable(m_bob.errors()));
        m_bob.send("window_close " + chat);
        QVERIFY2(!m_bob.waitFor("window_closed", field("chat_id", id)).isEmpty(), qPrintable(m_bob.errors()));
        const int before = placed(id);
        m_bob.send("window " + chat);
        QVERIFY2(!m_bob.waitFor("window", field("chat_id", id)).isEmpty(), qPrintable(m_bob.errors()));
        QCOMPARE(writtenLive(QStringLiteral("dave"), kLive).size(), kLive);
        QVERIFY(m_server->command({{"cmd", "release"}, {"action", "get_history"}}));
        QVERIFY2(TestNet::waitUntil([&] { return placed(id) >= before + 2; }, kLong), qPrintable(m_bob.errors()));
        const QString wrong = notTheNewestRun(id);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    // A page of history asked for above the top of a page scrolled back into
    // the past comes after Bob's own message has emptied the page to show the
    // newest again: it belongs to no page now, and the emptied page shows the
    // newest messages and his, not the page asked for before.
    void aPageAskedBeforeTheOwnMessageEmptiedThePageStaysOff()
    {
        const qint64 id = openChatWith(QStringLiteral("erin"));
        QVERIFY2(id != 0, qPrintable(m_bob.errors()));
        const QByteArray chat = QByteArray::number(id);
        QCOMPARE(writtenWhileAway(QStringLiteral("erin"), kEarlier).size(), kEarlier);
        // The window shows the newest, and two pages above them push the
        // newest off its bottom; the next page above waits at the server.
        QVERIFY2(stepped(id, "catch_up") && stepped(id, "scroll_top") && stepped(id, "scroll_top"),
                 qPrintable(m_bob.errors()));
        QVERIFY2(pager(id)["tail_cut"].toBool(), qPrintable(m_bob.errors()));
        QVERIFY2(pageAboveHeld(id), qPrintable(m_bob.errors()));

        // Bob writes: the page is emptied and asks for the newest, which waits
        // at the chat behind the page above.
        const int before = placed(id);
        m_bob.send("send " + chat + " back at the newest");
        const qint64 own = m_bob.waitFor("sent")["local_id"].toVariant().toLongLong();
        QVERIFY2(own != 0, qPrintable(m_bob.errors()));
        QVERIFY2(!m_bob.waitFor("status", field("local_id", own)).isEmpty(), qPrintable(m_bob.errors()));
        QVERIFY2(TestNet::waitUntil([&] { return blocks(nullptr, id).isEmpty(); }), qPrintable(m_bob.errors()));
        QVERIFY(m_server->command({{"cmd", "release"}, {"action", "get_history"}}));
        QVERIFY2(TestNet::waitUntil([&] { return placed(id) >= before + 2; }, kLong), qPrintable(m_bob.errors()));
        const QString wrong = notTheNewestRun(id);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QCOMPARE(blocks(nullptr, id).last(), own);
    }

    // The catch-up of a page comes after the page was emptied by a history
    // cleared up to its newest message: it fills the emptied page, which
    // waits for it, with every message after the clear.
    void theCatchUpFillsAPageEmptiedBeforeItCame()
    {
        const qint64 id = openChatWith(QStringLiteral("frank"));
        QVERIFY2(id != 0, qPrintable(m_bob.errors()));
        const QByteArray chat = QByteArray::number(id);
        const QJsonArray shown = writtenLive(QStringLiteral("frank"), kLive);
        QCOMPARE(shown.size(), kLive);
        QVERIFY2(TestNet::waitUntil([&] { return blocks(nullptr, id).size() == kLive; }), qPrintable(m_bob.errors()));

        // Away while Frank writes; back, the page's catch-up waits at the server.
        QCOMPARE(writtenWhileAway(QStringLiteral("frank"), kLater).size(), kLater);
        const int asked = held();
        QVERIFY(m_server->command({{"cmd", "fault"}, {"action", "get_history"}, {"kind", "hold"}}));
        const int before = placed(id);
        m_bob.send("catch_up " + chat);
        QVERIFY2(TestNet::waitUntil([&] { return held() > asked; }), qPrintable(m_bob.errors()));

        // Bob clears the history up to the page's newest message: the page is emptied.
        m_bob.send("clear " + chat + ' ' + QByteArray::number(shown.last().toVariant().toLongLong()));
        QVERIFY2(!m_bob.waitFor("cleared", field("chat_id", id)).isEmpty(), qPrintable(m_bob.errors()));
        QVERIFY2(TestNet::waitUntil([&] { return blocks(nullptr, id).isEmpty(); }), qPrintable(m_bob.errors()));
        QVERIFY(m_server->command({{"cmd", "release"}, {"action", "get_history"}}));
        QVERIFY2(TestNet::waitUntil([&] { return placed(id) > before; }, kLong), qPrintable(m_bob.errors()));
        const QString wrong = notTheNewestRun(id, true);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    void cleanupTestCase()
    {
        m_bob.stop();
        if (m_server)
            m_server->stop();
    }
};

VARNO_REGISTER_TEST(TestUnbrokenStream)
#include "tst_unbrokenstream.moc"
