#include "core/AFKMonitor.h"
#include "core/InputActivityFilter.h"
#include "core/platform/IdleTimeSource.h"
#include "core/platform/X11IdleTime.h"

#include "tests/support/TestRegistry.h"

#include <QApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QWidget>
#include <QWindow>
#include <QtTest>
#include "tests/support/Waits.h"

namespace {

// A session clock the test moves forward: the idle time is the time since the
// last input, and input in the program's windows brings it back to zero.
class SimulatedIdleTime : public IdleTimeSource
{
public:
    explicit SimulatedIdleTime(qint64* idleMs) : m_idleMs(idleMs) {}
    qint64 idleMilliseconds() override { return *m_idleMs; }
    void noteInput() override { *m_idleMs = 0; }

private:
    qint64* m_idleMs;
};

// Counts the mouse moves a widget receives, to know when X input has arrived.
class MoveCounter : public QObject
{
public:
    int moves = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseMove)
            ++moves;
        return QObject::eventFilter(watched, event);
    }
};

// Real pointer input through the X server, as a user would give it.
bool movePointer(int x, int y)
{
    return QProcess::execute(QStringLiteral("xdotool"),
                             {QStringLiteral("mousemove"), QString::number(x), QString::number(y)}) == 0;
}

} // namespace

class TestIdleMonitor : public QObject
{
    Q_OBJECT

    QWidget* m_window = nullptr;
    MoveCounter m_moves;

    // Moves the pointer inside the window and waits until the window saw it.
    bool inputInWindow(int step)
    {
        const int before = m_moves.moves;
        const QPoint p = m_window->mapToGlobal(QPoint(20 + step * 7 % 100, 20 + step * 3 % 100));
        if (!movePointer(p.x(), p.y()))
            return false;
        return QTest::qWaitFor([&] { return m_moves.moves > before; }, TestWait::kEvent);
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        m_window = new QWidget;
        m_window->resize(200, 200);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window, TestWait::kEvent));
        // The window system's events reach the native window first, whatever
        // the widget's mouse tracking.
        m_window->windowHandle()->installEventFilter(&m_moves);
    }
    void cleanupTestCase() { delete m_window; }

    void awayOnlyAfterTheThreshold_data()
    {
        QTest::addColumn<qint64>("idleMs");
        QTest::addColumn<bool>("away");
        QTest::newRow("just back") << qint64(0) << false;
        QTest::newRow("exactly 20 minutes") << qint64(1200000) << false;
        QTest::newRow("one ms more") << qint64(1200001) << true;
        QTest::newRow("hours") << qint64(5 * 3600 * 1000) << true;
    }
    void awayOnlyAfterTheThreshold()
    {
        QFETCH(qint64, idleMs);
        QFETCH(bool, away);
        qint64 idle = idleMs;
        AFKMonitor monitor(std::make_unique<SimulatedIdleTime>(&idle));
        QCOMPARE(monitor.isAway(), away);
    }

    // A burst of questions (a message each) reads the idle time once; a
    // poll reads it again, and so does the input that ends a pause, so that
    // those woken by it see the user back.
    void aBurstOfQuestionsReadsTheIdleTimeOnce()
    {
        struct CountingIdleTime : SimulatedIdleTime
        {
            using SimulatedIdleTime::SimulatedIdleTime;
            qint64 idleMilliseconds() override
            {
                ++reads;
                return SimulatedIdleTime::idleMilliseconds();
            }
            int reads = 0;
        };
        qint64 idle = 0;
        auto counting = std::make_unique<CountingIdleTime>(&idle);
        CountingIdleTime* source = counting.get();
        AFKMonitor monitor(std::move(counting));
        for (int i = 0; i < 500; ++i)
            QVERIFY(!monitor.isAway());
        QCOMPARE(source->reads, 1);
        idle = AFKMonitor::awayAfterMs + 1;
        monitor.checkIdle();
        QCOMPARE(source->reads, 2);
        QVERIFY(monitor.isAway());
        QCOMPARE(source->reads, 2);
        QList<bool> awayWhenWoken;
        connect(&monitor, &AFKMonitor::wakedUp, this, [&] { awayWhenWoken << monitor.isAway(); });
        monitor.resetIdle();
        QCOMPARE(awayWhenWoken, QList<bool>{false});
    }

    // After 20 minutes without input the first input in a window of the
    // program wakes the monitor once; more input does not until the next pause.
    void inputAfterAPauseWakesUpOnce()
    {
        qint64 idle = 0;
        AFKMonitor monitor(std::make_unique<SimulatedIdleTime>(&idle));
        InputActivityFilter filter;
        qApp->installEventFilter(&filter);
        connect(&filter, &InputActivityFilter::inputSeen, &monitor, &AFKMonitor::resetIdle);
        QSignalSpy woken(&monitor, &AFKMonitor::wakedUp);

        QVERIFY(inputInWindow(1));
        QCOMPARE(woken.count(), 0);

        idle = 20 * 60 * 1000 + 5000;   // twenty minutes and one poll without input
        monitor.checkIdle();
        QVERIFY(inputInWindow(2));
        QCOMPARE(woken.count(), 1);
        QCOMPARE(monitor.idleTime(), qint64(0));
        for (int step = 3; step < 6; ++step)
            QVERIFY(inputInWindow(step));
        QCOMPARE(woken.count(), 1);

        // A pause that a poll has not seen yet wakes nothing; the next one does.
        idle = 20 * 60 * 1000 + 1;
        QVERIFY(inputInWindow(6));
        QCOMPARE(woken.count(), 1);
        idle = 20 * 60 * 1000 + 1;
        monitor.checkIdle();
        QVERIFY(inputInWindow(7));
        QCOMPARE(woken.count(), 2);
        qApp->removeEventFilter(&filter);
    }

    // Under X11 the session's idle time comes from the X server and input
    // through the server brings it back near zero.
    void x11IdleTimeFollowsServerInput()
    {
        std::unique_ptr<IdleTimeSource> source = IdleTimeSource::createDefault();
        QVERIFY(dynamic_cast<X11IdleTime*>(source.get()));
        QVERIFY(inputInWindow(8));
        const qint64 afterInput = source->idleMilliseconds();
        QVERIFY2(afterInput >= 0 && afterInput < 5000, qPrintable(QString::number(afterInput)));
    }
};

VARNO_REGISTER_TEST(TestIdleMonitor)
#include "tst_idlemonitor.moc"
