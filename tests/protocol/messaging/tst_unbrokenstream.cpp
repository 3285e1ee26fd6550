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
// below where that page was asked for.
class TestUnbrokenStream : public QObject
{
    Q_OBJECT
private:
    static inline const int kLong = 300000 * TestWait::timeFactor();
    // Enough for several full bursts and one more that is not.
    static constexpr int kCount = 3 * PushBatch::kMaxPushes + 50;
    // Written while the reader is away: more than the catch-up brings.
    static constexpr int kEarlier = 200;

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

    int placed() const { return m_bob.count("placed", field("chat_id", m_chat)); }

    QList<qint64> blocks() { return m_bob.pageBlocks(m_chat); }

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
        // Bob is away while Carol writes: his client's return waits until she has.
        QVERIFY(m_server->command({{"cmd", "fault"}, {"action", "authorize"}, {"kind", "hold"}, {"count", 1000}}));
        QVERIFY(m_server->command({{"cmd", "drop"}}));
        QVERIFY(!m_server->waitForRecord("held", TestWait::kEvent, action("authorize")).isEmpty());
        QVERIFY(m_server->command({{"cmd", "peer_texts"}, {"from", "carol"}, {"to", "bob"}, {"count", kEarlier},
                                   {"size", 64}}));
        QVERIFY(m_server->waitForCount("peer_texts", 1, kLong));
        QCOMPARE(m_server->records("peer_texts").last()["ids"].toArray().size(), kEarlier);
        // Back, he fetches the newest of them; the older ones stay a gap on his side.
        const auto pages = [this] {
            const QList<QJsonObject> replies = m_server->records("reply");
            return int(std::count_if(replies.cbegin(), replies.cend(), action("get_history")));
        };
        const int pagesBefore = pages();
        QVERIFY(m_server->command({{"cmd", "clear_faults"}, {"action", "authorize"}}));
        QVERIFY(m_server->command({{"cmd", "release"}, {"action", "authorize"}}));
        QVERIFY(TestNet::waitUntil([&] { return pages() > pagesBefore; }, TestWait::kEvent));

        // His window catches up and shows the newest; its top asks the server
        // for the page above, whose answer waits at the server while the stream runs.
        QVERIFY(m_server->command({{"cmd", "fault"}, {"action", "get_history"}, {"kind", "hold"}}));
        const int caughtUp = placed();
        m_bob.send("catch_up " + QByteArray::number(m_chat));
        QVERIFY2(TestNet::waitUntil([&] { return placed() > caughtUp; }), qPrintable(m_bob.errors()));
        const QList<qint64> before = blocks();
        QVERIFY2(!before.isEmpty(), qPrintable(m_bob.errors()));
        m_bob.send("scroll_top " + QByteArray::number(m_chat));
        QVERIFY2(!m_server->waitForRecord("held", TestWait::kEvent, action("get_history")).isEmpty(),
                 qPrintable(m_bob.errors()));
        const int placedBefore = placed();

        QVERIFY(m_server->command({{"cmd", "peer_texts"}, {"from", "carol"}, {"to", "bob"}, {"count", kCount},
                                   {"size", 64}, {"hold", true}}));
        QVERIFY(m_server->waitForCount("peer_sealed", 2, kLong));
        QVERIFY(TestNet::waitUntil([this] { return m_server->count("connected") > m_server->count("disconnected"); },
                                   kLong));
        const int mark = m_bob.records().size();
        QVERIFY(m_server->command({{"cmd", "peer_release"}}));
        QVERIFY(m_server->waitForCount("peer_texts", 2, kLong));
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
        const QList<qint64> page = blocks();
        QVERIFY2(!page.isEmpty(), qPrintable(m_bob.errors()));
        const int first = order.indexOf(page.first());
        QVERIFY2(first >= 0 && order.mid(first, page.size()) == page,
                 qPrintable(QStringLiteral("the page's %1 blocks are not a run of the %2 stored rows; its top is "
                                           "row %3").arg(page.size()).arg(order.size()).arg(first)));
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
