/*
 * Runs the installed program as a child process in a temporary folder and judges it by its exit
 * code, its merged output and the files it leaves. The children get their environment from
 * prepare(); start() builds on that and returns once the single-instance server answers, and
 * terminate() ends the child with SIGTERM and hands back exit code and log. Tests that need a
 * running program go through these helpers, while those about options or a second copy launch the
 * process directly, because it is expected to end by itself.
 */
#include "app/Locker.h"
#include "tests/support/TempAppDir.h"
#include "tests/support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSettings>
#include <QtTest>

#include <csignal>
#include "tests/support/Waits.h"

// The real program, copied into an empty folder and run there.
class TestStartup : public QObject
{
    Q_OBJECT

    static void prepare(QProcess& p, const TempAppDir& dir)
    {
        // The test's own environment is the base; only the display platform and the XDG config and
        // runtime folders are replaced, so the child needs no screen and is pointed at this folder
        // for both.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        env.insert("XDG_RUNTIME_DIR", dir.filePath("runtime"));
        QDir().mkpath(dir.filePath("runtime"));
        // The XDG rules want a runtime folder that its owner alone can read, write and enter,
        // which is mode 0700.
        QFile::setPermissions(dir.filePath("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(dir.path());
    }

    // The program has finished starting once its single-instance server answers.
    static bool answers(const TempAppDir& dir)
    {
        QLocalSocket probe;
        // Locker derives the name from the program's path in this folder, so the probe asks for
        // this folder's copy. With no server there the result is false, after 200 ms at the
        // latest.
        probe.connectToServer(Locker::serverNameFor(dir.filePath("varno")));
        return probe.waitForConnected(200);
    }

    static void start(QProcess& p, const TempAppDir& dir, const QString& binary)
    {
        prepare(p, dir);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(binary, {"-t", "127.0.0.1:1"});
        QVERIFY(p.waitForStarted(TestWait::kEvent));
        // The wait also ends when the child has exited, so a failed start is reported at once,
        // with the child's output, instead of after the full timeout.
        QTRY_VERIFY_WITH_TIMEOUT(answers(dir) || p.state() == QProcess::NotRunning, TestWait::kEvent);
        QVERIFY2(p.state() == QProcess::Running, p.readAll().constData());
    }

    static void terminate(QProcess& p, int* exitCode, QByteArray* log)
    {
        ::kill(pid_t(p.processId()), SIGTERM);
        // The process has to be finished before its output is read, or the last lines of the log
        // could be absent.
        QVERIFY(p.waitForFinished(TestWait::kEvent));
        *log = p.readAll();
        // NormalExit means the program left by its own code; a process ended by the default action
        // of SIGTERM would be reported as CrashExit.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        *exitCode = p.exitCode();
    }

    // Runs the program until it has started, then ends it with SIGTERM.
    static void runAndTerminate(const TempAppDir& dir, int* exitCode, QByteArray* log)
    {
        QProcess p;
        start(p, dir, dir.installBinary());
        terminate(p, exitCode, log);
    }

private slots:
    void informationalOptions_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        // Only a fragment of the expected output: it is searched for in the merged output, not
        // compared with all of it.
        QTest::addColumn<QByteArray>("output");
        QTest::newRow("version") << QStringList{"--version"} << 0 << QByteArray("1.0.2.126");
        QTest::newRow("help") << QStringList{"--help"} << 0 << QByteArray("--test_server <test_server>");
        QTest::newRow("unknown") << QStringList{"--bogus"} << 1 << QByteArray("Unknown option 'bogus'");
        QTest::newRow("missing value") << QStringList{"-t"} << 1 << QByteArray("Missing value after '-t'");
    }
    void informationalOptions()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, output);
        TempAppDir dir;
        QProcess p;
        prepare(p, dir);
        // processEnvironment() returns a copy, so the changed environment has to be set again
        // before the start.
        QProcessEnvironment env = p.processEnvironment();
        env.remove("QT_QPA_PLATFORM"); // works without any display
        env.remove("DISPLAY");
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        // start() cannot be used here, since it demands a program that keeps running and these
        // options make it exit.
        p.start(dir.installBinary(), args);
        QVERIFY(p.waitForFinished(TestWait::kEvent));
        QCOMPARE(p.exitCode(), exitCode);
        QVERIFY2(p.readAll().contains(output), qPrintable(args.join(' ')));
    }

    void quitsThroughTheChainOnSigterm()
    {
        TempAppDir dir;
        // If a check inside the helpers fails, they return early and this stays -1, which cannot
        // pass for a clean exit.
        int exitCode = -1;
        QByteArray log;
        runAndTerminate(dir, &exitCode, &log);
        QCOMPARE(exitCode, 0);
        // The test wrote no settings file, so the values read here were put there by the run that
        // has just ended.
        QSettings ini(dir.filePath("settings.ini"), QSettings::IniFormat);
        QCOMPARE(ini.value("timeToClosePopup").toInt(), 11);
        QCOMPARE(ini.value("fEnableSounds").toString(), QString("true"));
        QVERIFY(log.contains("Termination signal 15"));
    }

    void secondCopyActivatesTheFirst()
    {
        TempAppDir dir;
        // Installed once, so that both processes run from the same path and meet at the same
        // server name.
        const QString binary = dir.installBinary();
        QProcess first;
        start(first, dir, binary);
        QProcess second;
        prepare(second, dir);
        second.setProcessChannelMode(QProcess::MergedChannels);
        second.start(binary, QStringList());
        QVERIFY(second.waitForFinished(TestWait::kEvent));
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(second.readAll().contains("Successfully activated"));
        // The second copy must leave without taking the first one down, which is then ended in the
        // usual way.
        QCOMPARE(first.state(), QProcess::Running);
        int exitCode = -1;
        QByteArray log;
        terminate(first, &exitCode, &log);
        QCOMPARE(exitCode, 0);
    }

    void killedCopyDoesNotBlockTheNext()
    {
        TempAppDir dir;
        const QString binary = dir.installBinary();
        QProcess first;
        start(first, dir, binary);
        // On Unix this is SIGKILL, which cannot be caught: the first copy gets no chance to remove
        // its lock or its socket.
        first.kill();
        QVERIFY(first.waitForFinished(TestWait::kEvent));
        QProcess next;
        start(next, dir, binary);
        int exitCode = -1;
        QByteArray log;
        terminate(next, &exitCode, &log);
        QCOMPARE(exitCode, 0);
        QVERIFY(!log.contains("Fatal error"));
    }

    void crashLeavesAReport()
    {
        TempAppDir dir;
        QProcess p;
        start(p, dir, dir.installBinary());
        ::kill(pid_t(p.processId()), SIGSEGV);
        QVERIFY(p.waitForFinished(TestWait::kEvent));
        // The process must still die by the signal after writing its report; a handler that ended
        // in a normal exit would fail here.
        QCOMPARE(p.exitStatus(), QProcess::CrashExit);
        const QStringList dumps = QDir(dir.path()).entryList({"crash_*.dmp"}, QDir::Files | QDir::Hidden);
        QCOMPARE(dumps.size(), 1);
        QFile report(dir.filePath(dumps.first()));
        QVERIFY(report.open(QIODevice::ReadOnly));
        const QByteArray text = report.readAll();
        QVERIFY(text.contains("signal: "));
        QVERIFY(text.contains("backtrace:"));
    }

    void oddSettingsDoNotStopTheStart()
    {
        TempAppDir dir;
        // Each bad entry is wrong in its own way: a word for a number, an unknown language,
        // control characters in a key, an unknown proxy type and a negative port. The escape \x02
        // ends before the g, which is no hexadecimal digit.
        QVERIFY(dir.writeFile("settings.ini", "[General]\nignoreDPIScaling=false\ntimeToClosePopup=x\nlanguage=zz\n\x01\x02garbage=\n"
                "[Proxy]\ntype=banana\nport=-5\n"));
        int exitCode = -1;
        QByteArray log;
        runAndTerminate(dir, &exitCode, &log);
        QCOMPARE(exitCode, 0);
        QSettings ini(dir.filePath("settings.ini"), QSettings::IniFormat);
        // The unusable x and zz have been replaced by 11 and en, while the valid false is kept as
        // it was written.
        QCOMPARE(ini.value("timeToClosePopup").toInt(), 11);
        QCOMPARE(ini.value("language").toString(), QString("en"));
        QCOMPARE(ini.value("ignoreDPIScaling").toString(), QString("false"));
    }
};

VARNO_REGISTER_TEST(TestStartup)
#include "tst_startup.moc"
