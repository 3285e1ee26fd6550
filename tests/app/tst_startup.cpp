#include "tests/support/TempAppDir.h"
#include "tests/support/TestRegistry.h"

#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QtTest>

#include <csignal>

// The real program, copied into an empty folder and run there.
class TestStartup : public QObject
{
    Q_OBJECT

    static void prepare(QProcess& p, const TempAppDir& dir)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        env.insert("XDG_RUNTIME_DIR", dir.filePath("runtime"));
        QDir().mkpath(dir.filePath("runtime"));
        QFile::setPermissions(dir.filePath("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(dir.path());
    }

    // Runs the program until it has started, then ends it with SIGTERM.
    static void runAndTerminate(const TempAppDir& dir, int* exitCode, QByteArray* log)
    {
        QProcess p;
        prepare(p, dir);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(dir.installBinary(), {"-t", "127.0.0.1:1"});
        QVERIFY(p.waitForStarted());
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += p.readAll()).contains("app path"), 15000);
        ::kill(pid_t(p.processId()), SIGTERM);
        QVERIFY(p.waitForFinished(5000));
        *log = out + p.readAll();
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        *exitCode = p.exitCode();
    }

private slots:
    void informationalOptions_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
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
        QProcessEnvironment env = p.processEnvironment();
        env.remove("QT_QPA_PLATFORM"); // works without any display
        env.remove("DISPLAY");
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(dir.installBinary(), args);
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), exitCode);
        QVERIFY2(p.readAll().contains(output), qPrintable(args.join(' ')));
    }

    void quitsThroughTheChainOnSigterm()
    {
        TempAppDir dir;
        int exitCode = -1;
        QByteArray log;
        runAndTerminate(dir, &exitCode, &log);
        QCOMPARE(exitCode, 0);
        QSettings ini(dir.filePath("settings.ini"), QSettings::IniFormat);
        QCOMPARE(ini.value("timeToClosePopup").toInt(), 11);
        QCOMPARE(ini.value("fEnableSounds").toString(), QString("true"));
        QVERIFY(log.contains("Connect to test server"));
    }

    void oddSettingsDoNotStopTheStart()
    {
        TempAppDir dir;
        QFile f(dir.filePath("settings.ini"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[General]\nignoreDPIScaling=false\ntimeToClosePopup=x\nlanguage=zz\n\x01\x02garbage=\n"
                "[Proxy]\ntype=banana\nport=-5\n");
        f.close();
        int exitCode = -1;
        QByteArray log;
        runAndTerminate(dir, &exitCode, &log);
        QCOMPARE(exitCode, 0);
        QSettings ini(dir.filePath("settings.ini"), QSettings::IniFormat);
        QCOMPARE(ini.value("timeToClosePopup").toInt(), 11);
        QCOMPARE(ini.value("language").toString(), QString("en"));
        QCOMPARE(ini.value("ignoreDPIScaling").toString(), QString("false"));
    }
};

VARNO_REGISTER_TEST(TestStartup)
#include "tst_startup.moc"
