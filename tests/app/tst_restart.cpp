/*
 * Starts a helper program that is told to change its language, then checks from outside which
 * processes are left. The helper's copies are found through the running-* files in a temporary
 * folder, so the successor is judged by what it writes there. A further start against the same
 * folder then has to give way to the survivor, which is killed at the end.
 */
#include "tests/support/TempAppDir.h"
#include "tests/support/TestRegistry.h"

#include <QDir>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <sys/types.h>
#include "tests/support/Waits.h"

namespace {

// "<pid> <language>" of every copy that says it runs in the folder and is alive.
QStringList runningCopies(const QString& folder)
{
    QStringList copies;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({"running-*"}, QDir::Files)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString line = QString::fromUtf8(file.readAll());
        // Signal 0 delivers nothing and only asks whether the process exists, so a file left
        // behind by a copy that has ended is not counted.
        if (::kill(pid_t(line.section(' ', 0, 0).toInt()), 0) == 0)
            copies << line;
    }
    return copies;
}

} // namespace

class TestRestart : public QObject
{
    Q_OBJECT

private slots:
    void languageChangeLeavesOneCopyInTheNewLanguage()
    {
        TempAppDir dir;
        QVERIFY(dir.writeFile("settings.ini", "[General]\nlanguage=en\n"));
        QProcess first;
        first.setProcessChannelMode(QProcess::MergedChannels);
        first.start(RESTART_HELPER, {dir.path(), "change", "ru"});
        QVERIFY(first.waitForFinished(TestWait::kEvent));
        QCOMPARE(first.exitCode(), 0);
        // The test holds no QProcess for the successor and cannot wait on it, so the folder is
        // polled until exactly one living copy is listed.
        QTRY_COMPARE_WITH_TIMEOUT(runningCopies(dir.path()).size(), 1, TestWait::kEvent);
        const QString copy = runningCopies(dir.path()).first();
        QVERIFY2(copy.endsWith(" ru"), qPrintable(copy));
        const pid_t pid = pid_t(copy.section(' ', 0, 0).toInt());
        QVERIFY(pid != pid_t(first.processId()));

        // The new copy holds the guard: a further start knocks and leaves.
        QProcess another;
        another.start(RESTART_HELPER, {dir.path()});
        QVERIFY(another.waitForFinished(TestWait::kEvent));
        QCOMPARE(another.readAllStandardOutput().trimmed(), QByteArray("activated"));
        // The whole line is compared, so the survivor must have kept both its pid and its
        // language.
        QCOMPARE(runningCopies(dir.path()), QStringList{copy});
        ::kill(pid, SIGKILL);
    }
};

VARNO_REGISTER_TEST(TestRestart)
#include "tst_restart.moc"
