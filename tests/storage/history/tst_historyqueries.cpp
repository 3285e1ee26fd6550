/*
 * Checks what HistoryQueries returns for small sets of rows written through MessageTable. The
 * scratch database is started and finished around each test and data row, so every case inserts
 * its own rows first and then queries them. The expected values pin down the edges: anchors and
 * search bounds are exclusive, pages and searches stay within one chat, and 0 is the answer when
 * no id or date fits.
 */
#include "model/FileDescription.h"
#include "model/Message.h"
#include "storage/database/Database.h"
#include "storage/history/HistoryQueries.h"
#include "storage/messages/MessageTable.h"
#include "tests/storage/ScratchDatabase.h"
#include "tests/support/TestRegistry.h"

#include <QtTest>

using IdList = QList<quint64>;

// History pages, page anchors, dates and text search on a real encrypted database.
class TestHistoryQueries : public QObject
{
    Q_OBJECT

private:
    ScratchDatabase m_scratch;

    // Returns the local id, not the server id. A date of 0 means one derived from the server id,
    // so message 20 gets 20000, which the date checks count on.
    quint64 add(quint32 chatId, quint64 serverId, const QByteArray& text = "text", int status = Message::Delivered,
                qint64 date = 0)
    {
        NewMessage row;
        row.chatId = chatId;
        row.serverId = serverId;
        row.text = text;
        row.status = status;
        row.date = date ? date : qint64(serverId) * 1000;
        row.fromId = 3;
        return MessageTable(m_scratch.db()).insert(row);
    }

    static IdList serverIds(const QList<QSharedPointer<Message>>& page)
    {
        IdList ids;
        for (const auto& m : page)
            ids << m->getServerId(true);
        return ids;
    }

private slots:
    // If this check fails, Qt Test skips the test function, so no query runs on a database that
    // did not start.
    void init() { QVERIFY2(m_scratch.start(), qPrintable(m_scratch.errorString())); }
    void cleanup() { m_scratch.finish(); }

    void pages_data()
    {
        QTest::addColumn<quint64>("anchor");
        QTest::addColumn<bool>("above");
        QTest::addColumn<int>("limit");
        QTest::addColumn<IdList>("expected");
        // The page holds the three ids nearest above the anchor, not the newest three of the chat,
        // and lists them newest first. With a limit of 0 everything beyond the anchor is returned.
        QTest::newRow("newer, limit 3") << quint64(12) << false << 3 << IdList{15, 14, 13};
        QTest::newRow("older, limit 3") << quint64(12) << true << 3 << IdList{11, 10};
        QTest::newRow("newer, no limit") << quint64(17) << false << 0 << IdList{20, 19, 18};
        QTest::newRow("older than everything") << quint64(10) << true << 5 << IdList{};
    }

    void pages()
    {
        QFETCH(quint64, anchor);
        QFETCH(bool, above);
        QFETCH(int, limit);
        QFETCH(IdList, expected);
        for (quint64 id = 10; id <= 20; ++id)
            add(1, id);
        // Shares id 13 with chat 1: without the chat filter, 13 would appear twice in the first
        // page.
        add(2, 13); // another chat
        HistoryQueries h(m_scratch.db());
        QCOMPARE(serverIds(h.historyPage(1, anchor, above, limit)), expected);
    }

    void sendingRowsStayOutOfPages()
    {
        add(1, 10);
        const quint64 pending = add(1, 0, "pending", Message::Sending);
        // Has no server id and so a date of 0, yet it is expected ahead of message 10: the order
        // can't come from the date. The pending row differs in status, which keeps it out of the
        // page and among the unsent.
        const quint64 later = add(1, 0, "later", Message::Delivered);
        HistoryQueries h(m_scratch.db());
        const auto page = h.historyPage(1, 100, true, 0);
        QCOMPARE(page.size(), 2);
        // Equal virtual ids: the higher local id first.
        QCOMPARE(page[0]->getId(), later);
        QCOMPARE(page[1]->getServerId(true), quint64(10));
        QCOMPARE(MessageTable(m_scratch.db()).unsent(1).value(0)->getId(), pending);
    }

    void anchorsDatesAndCounts()
    {
        HistoryQueries h(m_scratch.db());
        QCOMPARE(h.maxServerId(1), quint64(0));
        QCOMPARE(h.idByLimit(1, 100, 3), quint64(0));
        QCOMPARE(h.maxDate(1), qint64(0));
        for (quint64 id : {10, 20, 30, 40})
            add(1, id);
        add(2, 50);
        QCOMPARE(h.maxServerId(1), quint64(40));
        // Counts back from the anchor without including it: below 40 come 30 and 20, so two steps
        // end at 20.
        QCOMPARE(h.idByLimit(1, 40, 2), quint64(20));
        QCOMPARE(h.idByLimit(1, 40, 0), quint64(30));   // 0 counts as 1
        QCOMPARE(h.idByLimit(1, 40, 10), quint64(10));  // fewer than asked: the oldest
        // The date bound is exclusive too: message 30 is dated exactly 30000, so 20 is the newest
        // before it.
        QCOMPARE(h.idByDate(1, 30000), quint64(20));
        QCOMPARE(h.idByDate(1, 10000), quint64(0));
        QCOMPARE(h.maxDate(1), qint64(40000));
        // Both ends count and chats are not told apart: 20, 30 and 40 from chat 1 plus 50 from
        // chat 2.
        QCOMPARE(h.countInRange(20, 50), qint64(4));
        QCOMPARE(h.countInRange(60, 50), qint64(0));
    }

    void search_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<quint64>("upper");
        QTest::addColumn<quint64>("stop");
        QTest::addColumn<quint64>("found");
        QTest::newRow("any case, newest match") << QByteArray("hello") << quint64(100) << quint64(0) << quint64(14);
        // Message 14 also matches but equals the upper bound, so the search falls back to 11. In
        // the next case 11 is the stop id and is excluded as well, which leaves nothing.
        QTest::newRow("below the upper bound") << QByteArray("HELLO") << quint64(14) << quint64(0) << quint64(11);
        QTest::newRow("above the stop id") << QByteArray("hello") << quint64(14) << quint64(11) << quint64(0);
        QTest::newRow("percent is literal") << QByteArray("50%") << quint64(100) << quint64(0) << quint64(12);
        // As a wildcard the underscore would also match "axb alone", and the newer 16 would be
        // found instead of 13.
        QTest::newRow("underscore is literal") << QByteArray("a_b") << quint64(100) << quint64(0) << quint64(13);
        QTest::newRow("quote is literal") << QByteArray("it's") << quint64(100) << quint64(0) << quint64(15);
        QTest::newRow("stop above upper") << QByteArray("hello") << quint64(10) << quint64(20) << quint64(0);
        QTest::newRow("equal bounds") << QByteArray("hello") << quint64(14) << quint64(14) << quint64(0);
        QTest::newRow("not there") << QByteArray("absent") << quint64(100) << quint64(0) << quint64(0);
    }

    void search()
    {
        QFETCH(QByteArray, text);
        QFETCH(quint64, upper);
        QFETCH(quint64, stop);
        QFETCH(quint64, found);
        add(1, 10, "500 people");
        add(1, 11, "Hello there");
        add(1, 12, "a 50% cut");
        add(1, 13, "a_b and axb");
        add(1, 14, "say hello");
        add(1, 15, "it's fine");
        add(1, 16, "axb alone");
        add(2, 20, "hello elsewhere");
        QCOMPARE(HistoryQueries(m_scratch.db()).search(1, upper, stop, text), found);
    }

    void filePathsOfTheNewestMessages()
    {
        MessageTable messages(m_scratch.db());
        NewMessage file;
        file.chatId = 1;
        file.serverId = 30;
        file.text = FileDescription::marker() + "{\"name\":\"a\"}";
        const quint64 a = messages.insert(file);
        messages.setFileData(a, 1.0f, QStringLiteral("/f/a"), {}, 0, {});
        add(1, 31);
        // The limit counts messages, not files: the newest two are 31 and 30, and 30 has the path.
        // Once 32 and 33 are added, they fill the window and the list is empty.
        QCOMPARE(HistoryQueries(m_scratch.db()).filePaths(2), QStringList{QStringLiteral("/f/a")});
        add(1, 32);
        add(1, 33);
        QVERIFY(HistoryQueries(m_scratch.db()).filePaths(2).isEmpty());
    }
};

VARNO_REGISTER_TEST(TestHistoryQueries)
#include "tst_historyqueries.moc"
