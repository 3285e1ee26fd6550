/*
 * Checks the debug-log ring from two sides: through DebugLog's write and take, and by SQL on the
 * logs table for the ids and row counts that take does not show. QtTest calls init and cleanup
 * around each test and each data row, so the scratch database is started and finished for every
 * run. The _data slots feed their rows to the test of the same name.
 */
#include "storage/database/Database.h"
#include "storage/debuglog/DebugLog.h"
#include "tests/storage/ScratchDatabase.h"
#include "tests/storage/StorageTestUtil.h"
#include "tests/support/TestRegistry.h"

#include <QtTest>

// The debug-log ring on a database of its own.
class TestDebugLog : public QObject
{
    Q_OBJECT

    ScratchDatabase m_scratch;

    static QList<QByteArray> lines(const QByteArray& log)
    {
        QList<QByteArray> all = log.split('\n');
        // A newline ends each stored line, so the split leaves an empty last item: two lines give
        // three items, of which two remain.
        if (!all.isEmpty() && all.last().isEmpty())
            all.removeLast();
        return all;
    }

    // Both ends are included; from 1 to 0 writes nothing, which the "empty" row of the restart
    // test uses.
    static void writeNumbered(DebugLog& log, int from, int to)
    {
        for (int i = from; i <= to; ++i)
            log.write(QByteArray::number(i));
    }

private slots:
    void init() { QVERIFY2(m_scratch.start(), qPrintable(m_scratch.errorString())); }
    void cleanup() { m_scratch.finish(); }

    void longLinesAreCut_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("stored");
        QTest::newRow("short") << 10 << 10;
        QTest::newRow("at the limit") << 65535 << 65535;
        QTest::newRow("one over") << 65536 << 65535;
        QTest::newRow("far over") << 200000 << 65535;
    }

    void longLinesAreCut()
    {
        QFETCH(int, size);
        QFETCH(int, stored);
        DebugLog log(m_scratch.db());
        QByteArray line(size, 'x');
        // A first byte unlike the rest shows that the cut keeps the start of the line, not its
        // end.
        line[0] = 'a';
        log.write(line);
        const QByteArray all = log.take();
        QCOMPARE(all.size(), stored + 1);
        QCOMPARE(all, line.left(stored) + '\n');
    }

    // 10,001 slots: line 10,002 replaces id 0 and the log still reads oldest first.
    void ringWrapsAndKeepsOrder()
    {
        DebugLog log(m_scratch.db());
        {
            Database::Transaction t(m_scratch.db());
            writeNumbered(log, 1, 10002);
            QVERIFY(t.commit().ok());
        }
        QCOMPARE(column(QStringLiteral("SELECT count(*) FROM logs")).value(0).toInt(), 10001);
        QCOMPARE(column(QStringLiteral("SELECT log_message FROM logs WHERE id = 0")).value(0).toByteArray(),
                 QByteArray("10002"));
        const QList<QByteArray> all = lines(log.take());
        QCOMPARE(all.size(), 10001);
        QCOMPARE(all.first(), QByteArray("2"));
        QCOMPARE(all.last(), QByteArray("10002"));
        // Steps of one throughout also cover the seam, where id 10000 is followed by id 0.
        for (int i = 1; i < all.size(); ++i)
            QCOMPARE(all.at(i).toInt(), all.at(i - 1).toInt() + 1);
    }

    void restartFollowsNewestLine_data()
    {
        QTest::addColumn<int>("written");
        QTest::addColumn<int>("nextId");
        QTest::newRow("ids 0 to 41") << 42 << 42;
        QTest::newRow("full ring") << 10001 << 0;
        QTest::newRow("empty") << 0 << 0;
    }

    void restartFollowsNewestLine()
    {
        QFETCH(int, written);
        QFETCH(int, nextId);
        {
            DebugLog before(m_scratch.db());
            Database::Transaction t(m_scratch.db());
            writeNumbered(before, 1, written);
            QVERIFY(t.commit().ok());
        }
        // With the file reopened and a new DebugLog, the next id has to come from the stored rows.
        m_scratch.db().close();
        QVERIFY(m_scratch.reopen());
        DebugLog after(m_scratch.db());
        after.write("after restart");
        QCOMPARE(column(QStringLiteral("SELECT id FROM logs WHERE log_message = ?"), {QByteArray("after restart")})
                     .value(0)
                     .toInt(),
                 nextId);
        // In the full ring the new line has the lowest id, 0, and must still read last.
        QCOMPARE(lines(after.take()).last(), QByteArray("after restart"));
    }

    void closedDatabaseKeepsNothing()
    {
        DebugLog log(m_scratch.db());
        m_scratch.db().close();
        log.write("lost");
        QVERIFY(log.take().isEmpty());
        QVERIFY(m_scratch.reopen());
        // Still empty after the reopen: the line was not held in memory for later.
        QVERIFY(log.take().isEmpty());
    }

    void takeEmptiesTheTable()
    {
        DebugLog log(m_scratch.db());
        writeNumbered(log, 1, 3);
        QCOMPARE(log.take(), QByteArray("1\n2\n3\n"));
        QVERIFY(log.take().isEmpty());
        QCOMPARE(column(QStringLiteral("SELECT count(*) FROM logs")).value(0).toInt(), 0);
    }
};

VARNO_REGISTER_TEST(TestDebugLog)
#include "tst_debuglog.moc"
