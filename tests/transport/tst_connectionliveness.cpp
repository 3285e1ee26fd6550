#include "tests/support/TestRegistry.h"
#include "transport/ConnectionLiveness.h"

#include <QtTest>

// The rules of the connection's liveness, on a clock of the test's own: a
// script of what happened, at which millisecond, and what is decided after.
class TestConnectionLiveness : public QObject
{
    Q_OBJECT
private:
    static constexpr int kPongMs = 10000;
    static constexpr int kHoldMs = ConnectionLiveness::kHoldDeadlines * ConnectionLiveness::kReplyDeadlineMs;

    // Steps of a message arriving: a piece of `bytes` every `everyMs` from
    // `fromMs` to `toMs`, in a frame that announces `announced` bytes,
    // `before` bytes of it having come already.
    static QStringList pieces(qint64 fromMs, qint64 toMs, qint64 everyMs, qint64 bytes, qint64 announced,
                              qint64 before = 0)
    {
        QStringList steps;
        qint64 done = before;
        for (qint64 ms = fromMs; ms <= toMs; ms += everyMs) {
            done += bytes;
            steps << QStringLiteral("%1 recv %2 %3").arg(ms).arg(done).arg(announced - done);
        }
        return steps;
    }

    // Steps "<ms> <what> [numbers]":
    //   recv <received> <announced>        a piece of a message arrived
    //   whole                              it arrived whole
    //   queue <frame> <key>                a message of ours was queued
    //   send <sent> <unsent> <first> <last> bytes of ours went out
    //   sent <last>                        all of them have left
    //   ping | cut | open | settle <key>
    static void run(ConnectionLiveness& liveness, qint64& now, const QStringList& steps)
    {
        for (const QString& step : steps) {
            const QStringList w = step.split(QLatin1Char(' '));
            QVERIFY2(w.size() >= 2, qPrintable(step));
            now = w[0].toLongLong();
            const QString& what = w[1];
            const auto n = [&](int i) { return i < w.size() ? w[i].toLongLong() : 0; };
            if (what == QLatin1String("recv"))
                liveness.receiving(n(2), n(3));
            else if (what == QLatin1String("whole"))
                liveness.received();
            else if (what == QLatin1String("queue"))
                liveness.queued(quint64(n(2)), quint64(n(3)));
            else if (what == QLatin1String("send"))
                liveness.sending(n(2), n(3), quint64(n(4)), quint64(n(5)));
            else if (what == QLatin1String("sent"))
                liveness.sent(quint64(n(2)));
            else if (what == QLatin1String("ping"))
                liveness.pingSent();
            else if (what == QLatin1String("cut"))
                liveness.givenUp();
            else if (what == QLatin1String("open"))
                liveness.connectionChanged();
            else if (what == QLatin1String("settle"))
                liveness.settled(quint64(n(2)));
            else
                QFAIL(qPrintable("unknown step " + step));
        }
    }

private slots:
    void decides_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<qint64>("checkAt");     // ms of the decisions
        QTest::addColumn<qint64>("heardMs");     // since the server was last heard
        QTest::addColumn<qint64>("waiting");     // bytes received, not handled yet
        QTest::addColumn<bool>("holds");         // the reply deadlines hold
        QTest::addColumn<QString>("pongs");      // the verdicts of late pongs, in turn
        QTest::addColumn<bool>("endless");       // a message that trickles ends the connection
        QTest::addColumn<int>("uploadHoldS");

        const qint64 hold = kHoldMs;
        QTest::newRow("idle, heard within the pong time") << QStringList() << qint64(0) << qint64(5000) << qint64(0)
                                                          << false << "wait" << false << 480;
        QTest::newRow("idle and silent") << QStringList() << qint64(0) << qint64(20000) << qint64(0) << false << "drop"
                                         << false << 480;
        QTest::newRow("received messages wait to be handled")
            << QStringList() << qint64(0) << qint64(20000) << qint64(1000) << true << "wait" << false << 480;
        // 64 KB a second: the rest ends well within the hold.
        QTest::newRow("a message arriving at a pace that ends in time")
            << QStringList{"0 recv 65536 65536", "100000 recv 6553600 65536"} << qint64(101000) << qint64(20000)
            << qint64(0) << true << "wait" << false << 480;
        // 8 KB a second, a TLS record every two seconds, for 20 minutes (ten
        // reply deadlines, 9.6 MB of a frame that announces 60 MiB): its
        // bytes keep coming, and it holds the deadlines and the pong
        // however long it takes.
        QTest::newRow("a message arriving steadily at 8 KB/s for twenty minutes")
            << pieces(0, 1200000, 2000, 16384, 62914560) << qint64(1201000) << qint64(20000) << qint64(0) << true
            << "wait" << false << 480;
        // 1 KB a second: less than the floor over a whole reply deadline.
        QTest::newRow("a message trickling at 1 KB/s for a reply deadline")
            << pieces(0, 120000, 250, 256, 62914560) << qint64(120100) << qint64(100) << qint64(0) << false << "drop"
            << true << 480;
        QTest::newRow("a trickle not yet a reply deadline long")
            << pieces(0, 110000, 250, 256, 62914560) << qint64(110100) << qint64(100) << qint64(0) << true << "wait"
            << false << 480;
        // Steady for five minutes, then 1 KB a second: its last reply
        // deadline is what counts, not its age or its average.
        QTest::newRow("a steady message that slows to a trickle")
            << pieces(0, 300000, 2000, 16384, 62914560) + pieces(300250, 430000, 250, 256, 62914560, 2473984)
            << qint64(430100) << qint64(100) << qint64(0) << false << "drop" << true << 480;
        // No byte for a pong time: it holds nothing, and its pieces say
        // nothing of the pong once the server is silent that long.
        QTest::newRow("a steady message whose bytes stall for a pong time")
            << pieces(0, 100000, 2000, 16384, 62914560) << qint64(110001) << qint64(10001) << qint64(0) << false
            << "drop" << false << 480;
        QTest::newRow("a message that ended after trickling")
            << pieces(0, 120000, 250, 256, 62914560) + QStringList{"120001 whole"} << qint64(120100) << qint64(100)
            << qint64(0) << false << "wait" << false << 480;
        QTest::newRow("a new connection forgets the message")
            << QStringList{"0 recv 1024 1024", "1000 open"} << hold << qint64(100) << qint64(0) << false << "wait"
            << false << 480;
        QTest::newRow("an upload going out holds the pong")
            << QStringList{"0 queue 1 0", "200 send 1000 100000 1 1", "1000 send 8000 93000 1 1"} << qint64(1500)
            << qint64(20000) << qint64(0) << true << "wait" << false << 480;
        QTest::newRow("a ping right behind an upload waits once")
            << QStringList{"0 send 1000 10000 1 1", "5000 sent 1", "6000 ping"} << qint64(16000) << qint64(20000)
            << qint64(0) << false << "wait drop" << false << 480;
        // Its report came late and the ping went out while the upload still
        // held: once the upload has left, the ping is still behind its last bytes.
        QTest::newRow("a ping that went out during an upload waits once")
            << QStringList{"0 send 1000 10000 1 1", "300 ping", "4000 send 9000 2000 1 1", "5000 sent 1"}
            << qint64(6000) << qint64(20000) << qint64(0) << false << "wait drop" << false << 480;
        QTest::newRow("a ping that went out past an upload's hold does not")
            << QStringList{"0 send 1 9 1 1", QString::number(hold) + " send 5 5 1 1",
                           QString::number(hold + 100) + " ping", QString::number(hold + 200) + " send 9 1 1 1"}
            << hold + 1000 << qint64(20000) << qint64(0) << false << "drop" << false << 480;
        QTest::newRow("a ping long after an upload does not")
            << QStringList{"0 send 1000 10000 1 1", "5000 sent 1", "30000 ping"} << qint64(40000) << qint64(20000)
            << qint64(0) << false << "drop" << false << 480;
        // The longer hold belongs to the message that was cut, as it goes again.
        const QStringList cutOnce{"0 queue 1 7", "200 send 1000 900000 1 1", "300 cut", "400 open"};
        QTest::newRow("a cut message goes again with twice the hold")
            << cutOnce + QStringList{"500 queue 2 7", "700 send 1000 900000 2 2"}
            << qint64(800) << qint64(0) << qint64(0) << true << "wait" << false << 960;
        QTest::newRow("a message waiting behind the resend shares it")
            << cutOnce + QStringList{"500 queue 2 7", "501 queue 3 0", "700 send 1000 900000 2 3"}
            << qint64(800) << qint64(0) << qint64(0) << true << "wait" << false << 960;
        QTest::newRow("another message after a cut has the plain hold")
            << cutOnce + QStringList{"500 queue 2 8", "700 send 1000 900000 2 2"}
            << qint64(800) << qint64(0) << qint64(0) << true << "wait" << false << 480;
        QTest::newRow("an unnamed message after a cut has the plain hold")
            << QStringList{"0 queue 1 0", "200 send 1000 900000 1 1", "300 cut", "400 open", "500 queue 2 0",
                           "700 send 1000 900000 2 2"}
            << qint64(800) << qint64(0) << qint64(0) << true << "wait" << false << 480;
        QTest::newRow("cut four times: eight times the hold at most")
            << QStringList{"0 queue 1 7", "1 send 1 9 1 1", "2 cut", "3 queue 2 7", "4 send 1 9 2 2", "5 cut",
                           "6 queue 3 7", "7 send 1 9 3 3", "8 cut", "9 queue 4 7", "10 send 1 9 4 4", "11 cut",
                           "12 queue 5 7", "13 send 1 9 5 5"}
            << qint64(14) << qint64(0) << qint64(0) << true << "wait" << false << 3840;
        QTest::newRow("accepted: the longer hold ends")
            << cutOnce + QStringList{"450 settle 7", "500 queue 2 7", "700 send 1000 900000 2 2"}
            << qint64(800) << qint64(0) << qint64(0) << true << "wait" << false << 480;
        QTest::newRow("a message that left whole is no longer in the upload")
            << cutOnce + QStringList{"500 queue 2 7", "700 send 1000 900000 2 2", "900 sent 2", "1000 queue 3 0",
                                     "1200 send 1000 900000 3 3"}
            << qint64(1300) << qint64(0) << qint64(0) << true << "wait" << false << 480;
    }

    void decides()
    {
        QFETCH(QStringList, steps);
        QFETCH(qint64, checkAt);
        QFETCH(qint64, heardMs);
        QFETCH(qint64, waiting);
        qint64 now = 0;
        ConnectionLiveness liveness([&now] { return now; });
        liveness.setPongTime(kPongMs);
        run(liveness, now, steps);
        now = checkAt;
        QTEST(liveness.holdsDeadlines(waiting), "holds");
        QTEST(!liveness.tricklingMessage().isEmpty(), "endless");
        QTEST(liveness.uploadHoldLimit() / 1000, "uploadHoldS");
        QFETCH(QString, pongs);
        QStringList verdicts;
        for (int i = 0; i < pongs.split(QLatin1Char(' ')).size(); ++i)
            verdicts << (liveness.pongLate(heardMs, waiting) == ConnectionLiveness::Pong::Wait ? "wait" : "drop");
        QCOMPARE(verdicts.join(QLatin1Char(' ')), pongs);
    }

    // The pace of a message arriving is read over one reply deadline, and
    // an upload holds for four of them: a shorter deadline shortens both.
    void aShorterReplyDeadlineShortensTheWindowAndTheHold()
    {
        qint64 now = 0;
        ConnectionLiveness liveness([&now] { return now; });
        liveness.setPongTime(1000);
        liveness.setReplyDeadline(2000);
        QCOMPARE(liveness.uploadHoldLimit(), 8000);
        // 8 KB a second for a minute: it holds throughout.
        run(liveness, now, pieces(0, 60000, 500, 4096, 62914560));
        QVERIFY(liveness.holdsDeadlines(0));
        QVERIFY(liveness.tricklingMessage().isEmpty());
        // Then 1 KB a second: given up within a deadline and a little, with its reason.
        run(liveness, now, pieces(60250, 61500, 250, 256, 62914560, 495616));
        QVERIFY(liveness.holdsDeadlines(0));
        run(liveness, now, pieces(61750, 62500, 250, 256, 62914560, 495616 + 6 * 256));
        QVERIFY(!liveness.holdsDeadlines(0));
        QVERIFY2(liveness.tricklingMessage().contains(QLatin1String("trickles")),
                 qPrintable(liveness.tricklingMessage()));
    }

    // Bytes of ours going out hold the deadline of a request that went out
    // with them or waits behind them, not of one at the server before.
    void holdsTheDeadlinesBehindAnUpload_data()
    {
        QTest::addColumn<quint64>("frame");
        QTest::addColumn<bool>("held");
        QTest::newRow("at the server before") << quint64(4) << false;
        QTest::newRow("the first of the upload") << quint64(5) << true;
        QTest::newRow("waiting behind it") << quint64(9) << true;
        QTest::newRow("not known") << quint64(0) << true;
    }

    void holdsTheDeadlinesBehindAnUpload()
    {
        QFETCH(quint64, frame);
        qint64 now = 0;
        ConnectionLiveness liveness([&now] { return now; });
        liveness.setPongTime(kPongMs);
        run(liveness, now, {"0 send 1000 100000 5 6", "1000 send 9000 92000 5 6"});
        now = 1200;
        QTEST(liveness.holdsDeadlineOf(frame, 0), "held");
        // Received messages waiting to be handled, or a message arriving,
        // hold every deadline.
        QVERIFY(liveness.holdsDeadlineOf(frame, 1));
        run(liveness, now, {"1300 sent 6", "1400 recv 65536 65536"});
        QVERIFY(liveness.holdsDeadlineOf(frame, 0));
    }
};

VARNO_REGISTER_TEST(TestConnectionLiveness)
#include "tst_connectionliveness.moc"
