#include "app/Locker.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include "tests/support/TestRegistry.h"

#include <QtTest>

#include <memory>

#include <sys/stat.h>
#include "tests/support/Waits.h"

namespace {

// One copy of the program folder's guard, run as its own process.
class Copy
{
public:
    explicit Copy(const QString& dir, int knocks = 61)
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral(LOCKER_HELPER), {dir, QString::number(knocks)});
    }
    ~Copy()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(TestWait::kEvent);
        }
    }
    // Everything printed so far.
    QString output()
    {
        m_output += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_output;
    }
    bool waitFor(const QString& text, int ms = TestWait::kEvent)
    {
        QElapsedTimer timer;
        timer.start();
        while (!output().contains(text)) {
            if (timer.elapsed() > ms || m_process.state() == QProcess::NotRunning)
                return output().contains(text);
            m_process.waitForReadyRead(100);
        }
        return true;
    }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    QString m_output;
};

QString serverNameFor(const QString& dir)
{
    return Locker::serverNameFor(dir + QStringLiteral("/varno"));
}

} // namespace

class TestLocker : public QObject
{
    Q_OBJECT
private slots:
    void secondCopyActivatesFirst()
    {
        QTemporaryDir dir;
        Copy first(dir.path());
        QVERIFY2(first.waitFor(QStringLiteral("running")), qPrintable(first.output()));
        QVERIFY(QFile::exists(dir.path() + QStringLiteral("/messanger.lock")));

        Copy second(dir.path());
        QVERIFY(second.process().waitForFinished(TestWait::kEvent));
        QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
        QVERIFY2(second.output().endsWith(QStringLiteral("Successfully activated\n")), qPrintable(second.output()));
        QVERIFY(second.output().contains(QStringLiteral("try to activate it: 0")));
        QVERIFY2(first.waitFor(QStringLiteral("ativate")), qPrintable(first.output()));
        QCOMPARE(first.process().state(), QProcess::Running);
    }

    void knockWithTextGivesNewData()
    {
        QTemporaryDir dir;
        Copy first(dir.path());
        QVERIFY(first.waitFor(QStringLiteral("running")));
        QLocalSocket client;
        client.connectToServer(serverNameFor(dir.path()));
        QVERIFY(client.waitForConnected(TestWait::kEvent));
        client.write("abc");
        QVERIFY(client.waitForBytesWritten(TestWait::kEvent));
        QVERIFY2(first.waitFor(QStringLiteral("data:abc")), qPrintable(first.output()));
    }

    void startsAfterKilledCopy()
    {
        // A killed copy leaves its lock file and its socket behind: the next
        // copy takes the lock over and must serve again, so that a later copy
        // is activated instead of ending in the fatal exit.
        QTemporaryDir dir;
        {
            Copy killed(dir.path());
            QVERIFY(killed.waitFor(QStringLiteral("running")));
            killed.process().kill();
            QVERIFY(killed.process().waitForFinished(TestWait::kEvent));
        }
        QVERIFY(QFile::exists(dir.path() + QStringLiteral("/messanger.lock")));
        QVERIFY(QFile::exists(QDir::tempPath() + QLatin1Char('/') + serverNameFor(dir.path())));

        Copy next(dir.path());
        QVERIFY2(next.waitFor(QStringLiteral("running")), qPrintable(next.output()));
        Copy third(dir.path());
        QVERIFY(third.process().waitForFinished(TestWait::kEvent));
        QVERIFY2(third.output().endsWith(QStringLiteral("Successfully activated\n")), qPrintable(third.output()));
        QVERIFY(next.waitFor(QStringLiteral("ativate")));
    }

    void lockHeldByCopyThatDoesNotAnswer()
    {
        QTemporaryDir dir;
        QLockFile holder(dir.path() + QStringLiteral("/messanger.lock"));
        QVERIFY(holder.tryLock(0));
        Copy copy(dir.path(), 2);
        QVERIFY(copy.process().waitForFinished(TestWait::kEvent));
        QVERIFY2(copy.output().endsWith(
                     QStringLiteral("Fatal error: sync file is lock, but no other copy of application found\n")),
                 qPrintable(copy.output()));
        QCOMPARE(copy.output().count(QStringLiteral("try to activate")), 2);
    }

    void lockFreedBetweenKnocks()
    {
        // The lock comes free while a copy knocks: that copy then runs.
        QTemporaryDir dir;
        auto holder = std::make_unique<QLockFile>(dir.path() + QStringLiteral("/messanger.lock"));
        QVERIFY(holder->tryLock(0));
        Copy copy(dir.path(), 61);
        QVERIFY(copy.waitFor(QStringLiteral("try to activate it: 0")));
        holder.reset();
        QVERIFY2(copy.waitFor(QStringLiteral("running")), qPrintable(copy.output()));
    }

    void installationsInDifferentFoldersRunSideBySide()
    {
        QTemporaryDir a;
        QTemporaryDir b;
        Copy first(a.path());
        Copy second(b.path());
        QVERIFY(first.waitFor(QStringLiteral("running")));
        QVERIFY(second.waitFor(QStringLiteral("running")));
    }

    void serverName()
    {
        // Lower-case hex MD4 of the UTF-8 path.
        QCOMPARE(Locker::serverNameFor(QString()), QStringLiteral("31d6cfe0d16ae931b73c59d7e0c089c0"));
        QCOMPARE(Locker::serverNameFor(QStringLiteral("abc")), QStringLiteral("a448017aaf21d8525fc10ae87aa6729d"));
        QCOMPARE(Locker::serverNameFor(QStringLiteral("/opt/varno/varno")).size(), 32);
        QVERIFY(Locker::serverNameFor(QStringLiteral("/opt/a/varno")) != Locker::serverNameFor(QStringLiteral("/opt/b/varno")));
    }

    void inProcessGuard()
    {
        QTemporaryDir dir;
        const QString lockPath = dir.path() + QStringLiteral("/messanger.lock");
        const QString name = serverNameFor(dir.path()) + QStringLiteral("-inproc");
        Locker first(lockPath);
        QCOMPARE(first.serverName(), QStringLiteral("DefaultServerName"));
        first.setServerName(name);
        QCOMPARE(first.serverName(), name);
        QVERIFY(first.tryLock(0));
        QVERIFY(first.listen());

        // The socket is reachable by this user only.
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(QDir::tempPath() + QLatin1Char('/') + name).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0077, 0u);

        Locker second(lockPath);
        QVERIFY(!second.tryLock(100));

        QSignalSpy activated(&first, &Locker::ativate);
        QLocalSocket probe;
        probe.connectToServer(name);
        QVERIFY(probe.waitForConnected(TestWait::kEvent));
        // The relay and acceptConnection both announce the knock.
        QTRY_COMPARE(activated.count(), 2);

        first.unlock();
        QVERIFY(second.tryLock(0));
    }
};

VARNO_REGISTER_TEST(TestLocker)
#include "tst_locker.moc"
