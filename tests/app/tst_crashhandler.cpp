/*
 * Tests the crash handler from two sides. The file name and the local clock are checked by calling
 * their functions in this process with known times. A real crash needs a process that may die, so
 * the other tests start the helper program with a folder and a mode, wait for its end, and then
 * look at how it ended, which files it left and what the report says. Each "_data" slot supplies
 * the rows for the test slot of the same name.
 */
#include "app/CrashHandler.h"

#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>
#include "tests/support/TestRegistry.h"

#include <QtTest>

#include <csignal>

#include <sys/stat.h>
#include "tests/support/Waits.h"

class TestCrashHandler : public QObject
{
    Q_OBJECT
private:
    static QStringList crashFiles(const QString& dir)
    {
        return QDir(dir).entryList({QStringLiteral("crash*.dmp")}, QDir::Files | QDir::Hidden);
    }
    // The names a crash between the two times may have given its file. The exact second is
    // unknown, so every second counts, with one to spare at each end: from 10:00:00 to 10:00:02
    // sharp gives five names. The UTC offset is added because crashDumpFileName() takes seconds
    // already shifted to local time.
    static QSet<QString> namesBetween(const QDateTime& from, const QDateTime& to)
    {
        QSet<QString> names;
        for (QDateTime t = from.addSecs(-1); t <= to.addSecs(1); t = t.addSecs(1))
            names << crashDumpFileName(t.offsetFromUtc() + t.toSecsSinceEpoch());
        return names;
    }

private slots:
    void fileName_data()
    {
        QTest::addColumn<QDateTime>("local");
        QTest::addColumn<QString>("expected");
        // Month and hour are written without a leading zero, while day, minute and second have two
        // digits.
        QTest::newRow("example") << QDateTime({2025, 1, 2}, {3, 4, 5}, Qt::UTC) << "crash_2025-1-02_3-04-05.dmp";
        QTest::newRow("padding") << QDateTime({2024, 3, 5}, {9, 7, 2}, Qt::UTC) << "crash_2024-3-05_9-07-02.dmp";
        QTest::newRow("leap day") << QDateTime({2000, 2, 29}, {23, 59, 59}, Qt::UTC) << "crash_2000-2-29_23-59-59.dmp";
        QTest::newRow("epoch") << QDateTime({1970, 1, 1}, {0, 0, 0}, Qt::UTC) << "crash_1970-1-01_0-00-00.dmp";
        QTest::newRow("year end") << QDateTime({2099, 12, 31}, {12, 30, 0}, Qt::UTC) << "crash_2099-12-31_12-30-00.dmp";
        // A negative count of seconds, here -3599, must still give the right day and hour.
        QTest::newRow("before 1970") << QDateTime({1969, 12, 31}, {23, 0, 1}, Qt::UTC) << "crash_1969-12-31_23-00-01.dmp";
    }
    void fileName()
    {
        QFETCH(QDateTime, local);
        QFETCH(QString, expected);
        QCOMPARE(crashDumpFileName(local.toSecsSinceEpoch()), expected);
    }

    void localClockFollowsDaylightSaving()
    {
        // The handler cannot read the zone database when a crash happens, so
        // the offsets of the year ahead are worked out beforehand.
        const QByteArray previousTz = qgetenv("TZ");
        // The zone must be set before prepareCrashClock(), which works out the offsets the later
        // calls use.
        qputenv("TZ", "Europe/Berlin");
        prepareCrashClock();
        const QTimeZone berlin("Europe/Berlin");
        QVERIFY(berlin.isValid());
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        auto expected = [&](qint64 t) {
            return t + berlin.offsetFromUtc(QDateTime::fromSecsSinceEpoch(t, Qt::UTC));
        };
        // Every hour of the next 365 days is compared with Qt's own zone data.
        for (qint64 t = now; t < now + 365 * 86400; t += 3600)
            QCOMPARE(crashClockLocalTime(t), expected(t));
        const QTimeZone::OffsetDataList changes = berlin.transitions(
            QDateTime::fromSecsSinceEpoch(now, Qt::UTC), QDateTime::fromSecsSinceEpoch(now + 365 * 86400, Qt::UTC));
        QCOMPARE(changes.size(), 2);
        // The hourly steps can miss an error close to a change, so the last second before it and
        // the change itself are checked. Going into summer time the offset jumps from 3600 to 7200
        // there, and local time moves on by 3601 in one second.
        for (const QTimeZone::OffsetData& change : changes) {
            const qint64 at = change.atUtc.toSecsSinceEpoch();
            QCOMPARE(crashClockLocalTime(at - 1), expected(at - 1));
            QCOMPARE(crashClockLocalTime(at), expected(at));
        }
        // A null value means TZ was not set at all, which differs from set but empty, so it is
        // removed rather than set to nothing.
        if (previousTz.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", previousTz);
        // Works the offsets out again for the restored zone, as they are shared by the whole
        // process.
        prepareCrashClock();
    }

    void crashLeavesOneFile_data()
    {
        // The signal lines hold the numbers Linux uses on x86 and ARM; SIGBUS, for one, has
        // another number on some platforms.
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("signalLine");
        QTest::newRow("null write") << "segv" << int(SIGSEGV) << "signal: 11 (SIGSEGV)";
        QTest::newRow("stack overflow") << "overflow" << int(SIGSEGV) << "signal: 11 (SIGSEGV)";
        QTest::newRow("stack overflow in a thread") << "thread-overflow" << int(SIGSEGV) << "signal: 11 (SIGSEGV)";
        QTest::newRow("abort") << "abort" << int(SIGABRT) << "signal: 6 (SIGABRT)";
        QTest::newRow("illegal instruction") << "ill" << int(SIGILL) << "signal: 4 (SIGILL)";
        QTest::newRow("arithmetic") << "fpe" << int(SIGFPE) << "signal: 8 (SIGFPE)";
        QTest::newRow("bus error") << "bus" << int(SIGBUS) << "signal: 7 (SIGBUS)";
        QTest::newRow("kill -SEGV") << "wait" << int(SIGSEGV) << "signal: 11 (SIGSEGV)";
    }
    void crashLeavesOneFile()
    {
        QFETCH(QString, mode);
        QFETCH(int, signal);
        QFETCH(QString, signalLine);

        QTemporaryDir dir;
        QProcess crasher;
        // Taken before the start and again after the end, so that the crash lies between the two
        // times.
        const QDateTime started = QDateTime::currentDateTime();
        crasher.start(QStringLiteral(CRASH_HELPER), {dir.path(), mode});
        QVERIFY(crasher.waitForStarted(TestWait::kEvent));
        if (mode == QLatin1String("wait")) {
            // The helper prints "ready" only once its handler is installed. A signal sent before
            // that would end it without a report.
            QVERIFY(crasher.waitForReadyRead(TestWait::kEvent));
            QVERIFY(::kill(pid_t(crasher.processId()), SIGSEGV) == 0);
        }
        QVERIFY(crasher.waitForFinished(TestWait::kEvent));
        const QDateTime finished = QDateTime::currentDateTime();

        // The process still ends by its signal.
        QCOMPARE(crasher.exitStatus(), QProcess::CrashExit);
        // After a crash exit on Unix, QProcess gives the signal's number as the exit code.
        QCOMPARE(crasher.exitCode(), signal);

        const QStringList files = crashFiles(dir.path());
        QCOMPARE(files.size(), 1);
        QVERIFY2(namesBetween(started, finished).contains(files.first()), qPrintable(files.first()));

        const QString path = dir.path() + QLatin1Char('/') + files.first();
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        // No permission bit for group or others may be set: 0600 passes, 0644 leaves 0044 and
        // fails.
        QCOMPARE(st.st_mode & 0077, 0u);

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray report = file.readAll();
        QVERIFY2(report.contains(signalLine.toLatin1() + '\n'), report.left(400).constData());
        QVERIFY(report.contains("\naddress: 0x"));
        // Only this mode writes to a known address, null; the 16 digits are those of a 64-bit
        // pointer.
        if (mode == QLatin1String("segv"))
            QVERIFY(report.contains("\naddress: 0x0000000000000000\n"));
        // The signal came from this test's kill(), so the report must name this process as the
        // sender.
        if (mode == QLatin1String("wait"))
            QVERIFY(report.contains("\nsent by pid: " + QByteArray::number(QCoreApplication::applicationPid()) + '\n'));

        // A backtrace of several frames, the helper's own among them, then the module map.
        const int begin = report.indexOf("backtrace:\n");
        const int end = report.indexOf("maps:\n");
        // A missing heading gives -1 and fails here too; the backtrace must also have something
        // before it.
        QVERIFY(begin > 0 && end > begin);
        const QList<QByteArray> frames = report.mid(begin, end - begin).split('\n');
        // Only lines with an address in brackets count as frames, so the heading and empty lines
        // do not help to reach three.
        const int withAddress = int(std::count_if(frames.begin(), frames.end(),
                                                  [](const QByteArray& l) { return l.contains("[0x"); }));
        QVERIFY2(withAddress >= 3, report.mid(begin, end - begin).constData());
        QVERIFY(report.mid(begin, end - begin).contains("crash_helper"));
        QVERIFY(report.mid(end).contains("crash_helper"));

        // No memory image: what the process held stays out of the file.
        QVERIFY(!report.contains("SECRET-KEY-MATERIAL"));
    }

    // A thread given a crash stack ends without leaving it behind (the
    // sanitizer build reports a stack that is never released).
    void threadWithACrashStackEndsCleanly()
    {
        QTemporaryDir dir;
        QProcess helper;
        helper.start(QStringLiteral(CRASH_HELPER), {dir.path(), QStringLiteral("thread-exit")});
        QVERIFY(helper.waitForFinished(TestWait::kEvent));
        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
        QCOMPARE(helper.exitCode(), 0);
        // A sanitizer writes its leak report to standard error, so any output there fails the
        // test.
        QCOMPARE(helper.readAllStandardError(), QByteArray());
        QVERIFY(crashFiles(dir.path()).isEmpty());
    }

    void defaultFolderIsTheProgramFolder()
    {
        // Without a folder the file goes beside the executable, not into the
        // current folder.
        QTemporaryDir programDir;
        QTemporaryDir workDir;
        const QString copy = programDir.path() + QStringLiteral("/crash_helper");
        // The copy gives the helper a program folder of its own, so a crash file found there can
        // only come from this run. QFile::copy keeps the permissions, so the copy can be started.
        QVERIFY(QFile::copy(QStringLiteral(CRASH_HELPER), copy));
        QProcess crasher;
        // Program folder and current folder must differ, or the test could not tell which one the
        // handler chose.
        crasher.setWorkingDirectory(workDir.path());
        crasher.start(copy, {QString(), QStringLiteral("segv")});
        QVERIFY(crasher.waitForFinished(TestWait::kEvent));
        QCOMPARE(crasher.exitStatus(), QProcess::CrashExit);
        QCOMPARE(crashFiles(programDir.path()).size(), 1);
        QVERIFY(crashFiles(workDir.path()).isEmpty());
    }
};

VARNO_REGISTER_TEST(TestCrashHandler)
#include "tst_crashhandler.moc"
