#include "tests/support/TestRegistry.h"
#include "transport/ReconnectSchedule.h"
#include "transport/WebSocketWrapper.h"

#include <QtTest>

// When the next attempt starts after a failed one or a lost connection.
class TestReconnectSchedule : public QObject
{
    Q_OBJECT
private:
    // A network that comes back must find the program connected again
    // within this long; the handshakes and the sign-in need their share.
    static constexpr int kBackOnlineMs = 15000;
    static constexpr int kHandshakesMs = 3000;

private slots:
    void delayAfterAnAttempt_data()
    {
        QTest::addColumn<int>("sinceAttemptMs");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<int>("delayMs");
        const int spacing = ReconnectSchedule::kSpacingMs;
        QTest::newRow("none started yet") << -1 << false << 0;
        QTest::newRow("refused at once") << 0 << false << spacing;
        QTest::newRow("refused after a second") << 1000 << false << spacing - 1000;
        QTest::newRow("failed just before the spacing") << spacing - 1 << false << 1;
        QTest::newRow("failed at the spacing") << spacing << false << 0;
        QTest::newRow("silent network, TCP deadline") << WebSocketWrapper::kConnectDeadlineMs << false << 0;
        QTest::newRow("silent network, open deadline") << WebSocketWrapper::kOpenDeadlineMs << false << 0;
        QTest::newRow("dropped right after it opened") << 200 << true << spacing;
        QTest::newRow("open connection lost after a minute") << 60000 << true << spacing;
        QTest::newRow("open connection lost after a day") << 86400000 << true << spacing;
    }

    void delayAfterAnAttempt()
    {
        QFETCH(int, sinceAttemptMs);
        QFETCH(bool, opened);
        QFETCH(int, delayMs);
        QCOMPARE(ReconnectSchedule::delayMs(sinceAttemptMs, opened), delayMs);
    }

    // The network comes back at any moment of an attempt that cannot get
    // through: that attempt runs to its deadline at the latest, and the next
    // one starts after the schedule's delay and finds the network.
    void networkBackFoundInTime()
    {
        const int deadline = WebSocketWrapper::kOpenDeadlineMs;
        for (int failedAfter = 0; failedAfter <= deadline; failedAfter += 250) {
            const int nextAttempt = failedAfter + ReconnectSchedule::delayMs(failedAfter, false);
            QVERIFY2(nextAttempt + kHandshakesMs <= kBackOnlineMs,
                     qPrintable(QStringLiteral("an attempt failing after %1 ms: the next starts at %2 ms")
                                    .arg(failedAfter)
                                    .arg(nextAttempt)));
            QVERIFY2(nextAttempt >= ReconnectSchedule::kSpacingMs, "attempts closer than the spacing");
        }
    }
};

VARNO_REGISTER_TEST(TestReconnectSchedule)
#include "tst_reconnectschedule.moc"
