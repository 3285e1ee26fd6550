#include "protocol/LargeMessageUpkeep.h"
#include "tests/support/TestRegistry.h"
#include "tests/support/Waits.h"

#include <QtTest>

// What large messages took is let go a moment after them, once for a burst of
// them and once more when they have settled, never inside the handling of
// one; small messages leave it alone.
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
        // Once more when what came of them is done, and then no more.
        QVERIFY(upkeep.isPending());
        QTRY_COMPARE(released, 2);
        QVERIFY(!upkeep.isPending());

        // A later one likewise; one coming while the settling release waits
        // is let go a moment after it, and settled again.
        upkeep.handled(LargeMessageUpkeep::kLargeBytes);
        QTRY_COMPARE(released, 3);
        upkeep.handled(LargeMessageUpkeep::kLargeBytes);
        QTRY_COMPARE(released, 4);
        QTRY_COMPARE(released, 5);
        QVERIFY(!upkeep.isPending());
    }
};

VARNO_REGISTER_TEST(TestLargeMessageUpkeep)
#include "tst_largemessageupkeep.moc"
