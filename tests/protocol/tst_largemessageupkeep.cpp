#include "protocol/LargeMessageUpkeep.h"
#include "tests/support/TestRegistry.h"
#include "tests/support/Waits.h"

#include <QtTest>

// What large messages took is let go once, when a run of them has been quiet
// for the upkeep's quiet time, never while they still come: each large
// message puts the release off by the whole quiet time. Small messages leave
// it alone. The quiet timer is driven by hand: a release all but due stands
// for a run that paused.
class TestLargeMessageUpkeep : public QObject
{
    Q_OBJECT
private slots:
    void releasesOnceARunIsQuiet_data()
    {
        QTest::addColumn<QList<qint64>>("run");
        QTest::addColumn<bool>("putOff");
        const qint64 large = LargeMessageUpkeep::kLargeBytes;
        QTest::newRow("a large one puts it off") << QList<qint64>{large} << true;
        QTest::newRow("one past 64 MiB") << QList<qint64>{70 * 1024 * 1024} << true;
        QTest::newRow("small ones among large ones") << QList<qint64>{100, large, 0} << true;
        QTest::newRow("small ones do not") << QList<qint64>{0, 100, large - 1} << false;
    }
    void releasesOnceARunIsQuiet()
    {
        QFETCH(QList<qint64>, run);
        QFETCH(bool, putOff);
        int released = 0;
        LargeMessageUpkeep upkeep([&] { ++released; });
        auto* quiet = upkeep.findChild<QTimer*>();
        QVERIFY2(quiet, "the upkeep has no quiet timer");

        for (qint64 bytes : run)
            upkeep.handled(bytes);
        QCOMPARE(upkeep.isPending(), putOff);
        if (!putOff)
            return;
        QCOMPARE(quiet->interval(), LargeMessageUpkeep::kQuietMs);

        // A run that paused until its release was all but due goes on.
        quiet->start(1);
        for (qint64 bytes : run)
            upkeep.handled(bytes);
        QCOMPARE(quiet->interval(), LargeMessageUpkeep::kQuietMs);
        QCOMPARE(released, 0);

        // Quiet (a small message does not count): once, and nothing more is due.
        quiet->start(1);
        upkeep.handled(100);
        QCOMPARE(quiet->interval(), 1);
        QTRY_COMPARE(released, 1);
        QVERIFY(!upkeep.isPending());

        // A later run likewise, after the whole quiet time.
        upkeep.handled(LargeMessageUpkeep::kLargeBytes);
        QVERIFY(upkeep.isPending());
        QTRY_COMPARE(released, 2);
        QVERIFY(!upkeep.isPending());
    }
};

VARNO_REGISTER_TEST(TestLargeMessageUpkeep)
#include "tst_largemessageupkeep.moc"
