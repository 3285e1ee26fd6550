#include "protocol/LargeMessageUpkeep.h"
#include "tests/support/TestRegistry.h"
#include "tests/support/Waits.h"

#include <QtTest>

// What large messages took is let go a moment after them, once for a burst of
// them, never inside the handling of one; small messages leave it alone.
class TestLargeMessageUpkeep : public QObject
{
    Q_OBJECT
private slots:
    void releasesOnceAfterLargeMessages()
    {
        int released = 0;
        LargeMessageUpkeep upkeep([&] { ++released; });
        upkeep.handled(0);
        upkeep.handled(LargeMessageUpkeep::kLargeBytes - 1);
        QVERIFY(!upkeep.isPending());

        upkeep.handled(LargeMessageUpkeep::kLargeBytes);
        upkeep.handled(70 * 1024 * 1024);
        QCOMPARE(released, 0);
        QTRY_COMPARE(released, 1);
        QVERIFY(!upkeep.isPending());

        // The next large one, later, is let go as well.
        upkeep.handled(LargeMessageUpkeep::kLargeBytes);
        QTRY_COMPARE(released, 2);
        QTest::qWait(3 * LargeMessageUpkeep::kDelayMs);
        QCOMPARE(released, 2);
    }
};

VARNO_REGISTER_TEST(TestLargeMessageUpkeep)
#include "tst_largemessageupkeep.moc"
