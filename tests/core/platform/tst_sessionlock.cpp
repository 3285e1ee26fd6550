/*
 * Tests how SessionLock turns D-Bus signals into locked and unlocked, and how ClockChangeWatcher
 * reports a clock that was set. SessionLock takes two connections, one for screen savers and one
 * for logind; each test gives it a private bus for one and a connection with a null name for the
 * other. Signals that must be ignored are followed by one that must be reported, so the tests wait
 * for a real event and then check counts.
 */
#include "core/platform/ClockChangeWatcher.h"
#include "core/platform/SessionLock.h"

#include "tests/support/PrivateBus.h"
#include "tests/support/TestRegistry.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QSignalSpy>
#include <QtTest>

#include <cerrno>
#include <ctime>
#include "tests/support/Waits.h"

namespace {

const char kSessionPath[] = "/org/freedesktop/login1/session/_32";

// Stands in for logind on the private bus: names the test's session and
// sends its Lock and Unlock signals.
class FakeLogind : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    explicit FakeLogind(QDBusConnection bus)
        : m_bus(bus)
    {
    }

    bool start()
    {
        // As the name appears last, whoever finds it owned also finds GetSessionByPID ready.
        return m_bus.registerObject(QStringLiteral("/org/freedesktop/login1"), this, QDBusConnection::ExportAllSlots)
            && m_bus.registerService(QStringLiteral("org.freedesktop.login1"));
    }

    void send(const QString& path, const QString& member)
    {
        // Sent on the connection that owns the login1 name, which sets it apart from the same
        // signal sent by bus.sendSignal.
        m_bus.send(QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.login1.Session"), member));
    }

public slots:
    // The process id is ignored: any caller is told it belongs to kSessionPath.
    QDBusObjectPath GetSessionByPID(uint) { return QDBusObjectPath(QString::fromLatin1(kSessionPath)); }

private:
    QDBusConnection m_bus;
};

} // namespace

class TestSessionLock : public QObject
{
    Q_OBJECT

private slots:
    // A screen saver's signal, sent with dbus-send under any of the desktops'
    // interfaces, locks and unlocks; a repeated state is reported once.
    void screenSaverSignals_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("interface");
        QTest::newRow("freedesktop") << "/org/freedesktop/ScreenSaver" << "org.freedesktop.ScreenSaver";
        QTest::newRow("gnome") << "/org/gnome/ScreenSaver" << "org.gnome.ScreenSaver";
        QTest::newRow("mate") << "/org/mate/ScreenSaver" << "org.mate.ScreenSaver";
    }

    void screenSaverSignals()
    {
        QFETCH(QString, path);
        QFETCH(QString, interface);
        PrivateBus bus;
        QVERIFY(bus.isRunning());
        const QDBusConnection connection = bus.connect(QStringLiteral("screensaver"));
        SessionLock lock(connection, QDBusConnection(QString()));
        QSignalSpy locked(&lock, &SessionLock::locked);
        QSignalSpy unlocked(&lock, &SessionLock::unlocked);
        // Interface and member are joined into one dotted name, for example
        // org.gnome.ScreenSaver.ActiveChanged.
        const QString member = interface + QStringLiteral(".ActiveChanged");
        QVERIFY(bus.sendSignal(path, member, {QStringLiteral("boolean:true")}));
        QVERIFY(TestWait::forSignals(locked));
        QVERIFY(lock.isLocked());
        // A repeat gives nothing to wait for, so the false sent after it marks the end: once
        // unlocked arrives, locked must still count 1.
        QVERIFY(bus.sendSignal(path, member, {QStringLiteral("boolean:true")}));
        QVERIFY(bus.sendSignal(path, member, {QStringLiteral("boolean:false")}));
        QVERIFY(TestWait::forSignals(unlocked));
        QCOMPARE(locked.count(), 1);
        QVERIFY(!lock.isLocked());
    }

    // logind's Lock counts for the own session and only when logind sends it.
    void logindSessionSignals()
    {
        PrivateBus bus;
        QVERIFY(bus.isRunning());
        FakeLogind logind(bus.connect(QStringLiteral("logind")));
        QVERIFY(logind.start());
        SessionLock lock(QDBusConnection(QString()), bus.connect(QStringLiteral("client")));
        QSignalSpy found(&lock, &SessionLock::logindSessionFound);
        // The session path has to be known before any Lock is sent, since a Lock is matched
        // against it.
        QVERIFY(TestWait::forSignals(found));
        QCOMPARE(lock.logindSessionPath(), QString::fromLatin1(kSessionPath));
        QSignalSpy locked(&lock, &SessionLock::locked);
        QSignalSpy unlocked(&lock, &SessionLock::unlocked);
        // Two near misses: the right sender with another session's path, then the right path from
        // a sender that doesn't own the login1 name.
        logind.send(QStringLiteral("/org/freedesktop/login1/session/_99"), QStringLiteral("Lock"));
        QVERIFY(bus.sendSignal(QString::fromLatin1(kSessionPath), QStringLiteral("org.freedesktop.login1.Session.Lock")));
        // Had one of those locked, this Unlock would be reported.
        logind.send(QString::fromLatin1(kSessionPath), QStringLiteral("Unlock"));
        // This Lock is the first that counts. When it is reported, the earlier signals have been
        // handled, and zero unlocked signals shows that none of them had locked.
        logind.send(QString::fromLatin1(kSessionPath), QStringLiteral("Lock"));
        QVERIFY(TestWait::forSignals(locked));
        QCOMPARE(unlocked.count(), 0);
        logind.send(QString::fromLatin1(kSessionPath), QStringLiteral("Unlock"));
        QVERIFY(TestWait::forSignals(unlocked));
    }

    // Setting the clock (to the time it already shows) is reported, and the
    // watcher keeps watching after it.
    void clockSetIsReported()
    {
        ClockChangeWatcher watcher;
        QVERIFY(watcher.isWatching());
        QSignalSpy changed(&watcher, &ClockChangeWatcher::clockChanged);
        // The spy is never cleared, so round is also the expected total: 1 after the first set, 2
        // after the second.
        for (int round = 1; round <= 2; ++round) {
            timespec now{};
            clock_gettime(CLOCK_REALTIME, &now);
            // Writing back the time just read still counts as setting the clock, but shifts it
            // only by the moment between the two calls.
            if (clock_settime(CLOCK_REALTIME, &now) != 0) {
                // Without the privilege the test is skipped; any other error fails it.
                if (errno == EPERM)
                    QSKIP("setting the clock needs CAP_SYS_TIME");
                QFAIL("clock_settime failed");
            }
            QVERIFY(TestWait::forSignals(changed, round));
            QCOMPARE(changed.count(), round);
        }
    }
};

VARNO_REGISTER_TEST(TestSessionLock)
#include "tst_sessionlock.moc"
