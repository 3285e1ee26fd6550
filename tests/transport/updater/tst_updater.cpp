/*
 * Runs a real Updater against a local HTTPS update service and compares the program folder, the
 * staging folder, the service's request records and the log with what each case expects. The
 * updater works in a thread of its own: the tests queue slots to it by name, and a relay object
 * brings its signals back to the test's thread. A check that finds an update starts the downloads
 * by itself, while installing waits for an explicit call to update(). One service, one release
 * folder and one temporary folder are shared by the tests, so the served list, the records and the
 * planted folder are reset before each of them.
 */
#include "transport/updater/Updater.h"

#include "core/Deployment.h"
#include "tests/support/TempAppDir.h"
#include "tests/support/TestNet.h"
#include "tests/support/TestPki.h"
#include "tests/support/TestRegistry.h"
#include "tests/support/VarnoServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QSettings>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QtTest>

#include <memory>
#include <unistd.h>
#include "tests/support/Waits.h"

namespace {

using Files = QMap<QString, QByteArray>;

// Keys are paths relative to root. Missing folders are made and existing files are overwritten. It
// stops at the first file that fails, leaving those written before it in place.
bool writeFiles(const QString& root, const Files& files)
{
    for (auto it = files.begin(); it != files.end(); ++it) {
        const QString path = root + '/' + it.key();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        // A short write counts as a failure too, so a truncated file never passes for a prepared
        // one.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(it.value()) != it.value().size())
            return false;
    }
    return true;
}

// Every regular file under root with its content (".old" and settings apart).
Files readFiles(const QString& root)
{
    Files files;
    // Hidden entries are included so that a dot file left behind by an update shows up in a
    // comparison.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString rel = QDir(root).relativeFilePath(it.next());
        // The filter looks at the path relative to root, so the content of ".old" can still be
        // read by passing that folder itself as root. The restart script and its output are the
        // tests' own files and would spoil a comparison with m_old or m_new.
        if (rel.startsWith(QLatin1String(".old/")) || rel == QLatin1String("settings.ini")
            || rel == QLatin1String("restarted") || rel == QLatin1String("restart.sh"))
            continue;
        QFile f(it.filePath());
        f.open(QIODevice::ReadOnly);
        files.insert(rel, f.readAll());
    }
    return files;
}

// Gives lower-case hex, the form in which the updater accepts a digest; wrongDigestChangesNothing
// relies on this when it turns one into upper case.
QString md5(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

// Every message logged while it lives, from any thread.
class LogCapture
{
public:
    // Qt takes a plain function as message handler, so the state is static and only one capture
    // may exist at a time. The handler found here is put back by the destructor.
    LogCapture() { s_previous = qInstallMessageHandler(&LogCapture::capture); }
    ~LogCapture() { qInstallMessageHandler(s_previous); }
    QStringList lines() const
    {
        QMutexLocker lock(&s_mutex);
        return s_lines;
    }

private:
    static void capture(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        {
            // The lock ends before the earlier handler is called, so slow output there holds up
            // neither other logging threads nor lines().
            QMutexLocker lock(&s_mutex);
            s_lines << text;
        }
        s_previous(type, context, text);
    }
    static inline QMutex s_mutex;
    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};

// The updater's signals, brought to the test's thread.
class Signals : public QObject
{
    Q_OBJECT
public:
    // QSignalSpy records in the thread that emits, which for the updater is not the test's. With
    // queued relays the spies are filled in the test's thread, while it runs its event loop, and
    // the signals keep the order in which the updater emitted them.
    explicit Signals(Updater* updater)
    {
        const auto Q = Qt::QueuedConnection;
        connect(updater, &Updater::checkFinished, this, &Signals::checkFinished, Q);
        connect(updater, &Updater::updateReady, this, &Signals::updateReady, Q);
        connect(updater, &Updater::updateDownloaded, this, &Signals::updateDownloaded, Q);
        connect(updater, &Updater::updated, this, &Signals::updated, Q);
        connect(updater, &Updater::needTerminate, this, &Signals::needTerminate, Q);
        connect(updater, &Updater::updateError, this, &Signals::updateError, Q);
    }
signals:
    void checkFinished(bool available);
    void updateReady();
    void updateDownloaded();
    void updated();
    void needTerminate();
    void updateError(const QString& text);
};

} // namespace

// Qt Test runs initTestCase() once and init() before each test and each data row. Every test makes
// its own program folder first and its updater after it, so the folder outlives the updater.
class TestUpdater : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;          // the system's temporary folder for the updater
    // The files lie in a "v2" subfolder, the root given to the service.
    QTemporaryDir m_release;      // what the update service serves
    std::unique_ptr<TestPki> m_pki;
    std::unique_ptr<VarnoServer> m_server;
    // Stays 0 until the service has reported the port it listens on.
    quint16 m_port = 0;

    // Against m_new two files differ, one is missing and same.txt is equal, so a full update
    // fetches three files.
    const Files m_old{{"varno", "old program"}, {"lib/plugin.so", "old plugin"}, {"same.txt", "unchanged"}};
    const Files m_new{{"varno", "new program"}, {"lib/plugin.so", "new plugin"}, {"same.txt", "unchanged"},
                      {"platforms/new.so", "a file the old version lacked"}};

    // Returns an updater that is already started; port 0 stands for the shared service. Its
    // restart program is a script that writes its arguments to "restarted", where a test can read
    // how the program would have been started again.
    std::unique_ptr<Updater> makeUpdater(const TempAppDir& program, quint16 port = 0)
    {
        auto updater = std::make_unique<Updater>(QUrl(QStringLiteral("https://127.0.0.1:%1").arg(port ? port : m_port)));
        updater->setFileListPath(QStringLiteral("distributable-hashes"));
        updater->setUpdateFilesPath(QStringLiteral("distributable"));
        updater->addQueryItem(QStringLiteral("guid"), QStringLiteral("00ff"));
        updater->addQueryItem(QStringLiteral("version"), QStringLiteral("2"));
        updater->setRestartArguments({QStringLiteral("-t"), QStringLiteral("127.0.0.1:1")});
        const QString script = program.filePath(QStringLiteral("restart.sh"));
        program.writeFile(QStringLiteral("restart.sh"),
                          "#!/bin/sh\necho \"$@\" > \"" + program.filePath("restarted").toUtf8() + "\"\n");
        // Without the execute permission the script could not be started as a program.
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        updater->setRestartProgram(script);
        // Connected before start(), so that no offer is missed. Being queued, downloadUpdate()
        // runs from the updater's event loop after the code that emitted updateReady has returned.
        connect(updater.get(), &Updater::updateReady, updater.get(), &Updater::downloadUpdate, Qt::QueuedConnection);
        updater->start();
        return updater;
    }

    // The slot is found by name and must take no arguments. True means only that the call was
    // queued, not that it ran; calls queued from the test's thread run in the order they were
    // made.
    static bool invoke(Updater* updater, const char* slot)
    {
        return QMetaObject::invokeMethod(updater, slot, Qt::QueuedConnection);
    }

    // One check; true when it found an update.
    static bool check(Updater* updater, Signals& sig)
    {
        // The spy exists before the slot is queued, so the answer cannot be missed. False also
        // comes back when no answer arrives in time.
        QSignalSpy finished(&sig, &Signals::checkFinished);
        if (!invoke(updater, "checkVersion") || !TestWait::forSignals(finished))
            return false;
        return finished.first().first().toBool();
    }

    // A check and the downloads it starts; true when the update is staged.
    static bool checkAndDownload(Updater* updater, Signals& sig)
    {
        // Set up before check(), because the downloads start without a further call and may end
        // while check() is still waiting.
        QSignalSpy downloaded(&sig, &Signals::updateDownloaded);
        return check(updater, sig) && TestWait::forSignals(downloaded);
    }

    // Runs update() on a staged update that must fail; the error it gave
    // (empty when it did not fail or went on to restart).
    static QString failingUpdate(Updater* updater, Signals& sig)
    {
        QSignalSpy error(&sig, &Signals::updateError);
        QSignalSpy terminate(&sig, &Signals::needTerminate);
        // A needTerminate seen by the time the error arrives means the updater went on to restart,
        // so the error is not reported. The empty string then fails the caller's comparison with
        // the expected text.
        if (!invoke(updater, "update") || !TestWait::forSignals(error) || terminate.count() > 0)
            return QString();
        return error.first().first().toString();
    }

    // Sets the list the service hands out: digests replaces the digest listed for a path, extra
    // adds entries. Without arguments it undoes what an earlier test changed. An "error" record
    // still held from an earlier step makes it return false as well.
    bool serve(const QJsonObject& digests = {}, const QJsonObject& extra = {})
    {
        return m_server->command({{"cmd", "update_list"}, {"digests", digests}, {"extra", extra}})
            && m_server->count(QStringLiteral("error")) == 0;
    }

    int fileRequests() const
    {
        int n = 0;
        // The slash after "distributable" matters: the list is requested at
        // "/distributable-hashes" and must not count as a file. Each match adds 1.
        for (const QJsonObject& r : m_server->records(QStringLiteral("update_request")))
            n += r.value("path").toString().startsWith(QLatin1String("/distributable/"));
        return n;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid() && m_release.isValid());
        // Must be set before the first Updater is made, since the staging folders are created
        // under the system's temporary folder.
        qputenv("TMPDIR", m_tmp.path().toUtf8());
        m_pki = std::make_unique<TestPki>();
        QVERIFY(m_pki->createCa(QStringLiteral("ca")));
        QVERIFY(m_pki->createCa(QStringLiteral("other-ca")));
        QVERIFY(m_pki->createServerCertificate(QStringLiteral("server"), QStringLiteral("ca"), {"127.0.0.1"}));
        QVERIFY(m_pki->createServerCertificate(QStringLiteral("foreign"), QStringLiteral("other-ca"), {"127.0.0.1"}));
        Deployment::overrideCaForTesting(m_pki->certificatePem(QStringLiteral("ca")));
        m_server = std::make_unique<VarnoServer>();
        QVERIFY2(m_server->start(*m_pki, QStringLiteral("server")), qPrintable(m_server->errorOutput()));
        QVERIFY(m_server->command({{"cmd", "update_service"},
                                   {"cert", m_pki->certificatePath(QStringLiteral("server"))},
                                   {"key", m_pki->keyPath(QStringLiteral("server"))},
                                   {"root", m_release.path() + QStringLiteral("/v2")}}));
        // The port is known only from this record. If the record does not come, the value is 0 and
        // the next line stops the run.
        m_port = quint16(m_server->waitForRecord(QStringLiteral("update_listening")).value("port").toInt());
        QVERIFY(m_port);
        // Written before init() first asks the service for its list.
        QVERIFY(writeFiles(m_release.path() + QStringLiteral("/v2"), m_new));
    }

    void init()
    {
        // The list is reset first and the records are cleared after it, so a test counts requests
        // from zero.
        QVERIFY(serve());
        m_server->clearRecords();
        // Each test starts without anything staged.
        QDir(m_tmp.filePath(QCoreApplication::applicationName())).removeRecursively();
    }

    // A changed file is fetched, verified and staged, then swapped in with
    // the old one kept in ".old"; the program restarts with "-f" and the
    // test-server arguments, and a new check finds nothing to do.
    void changedFilesAreStagedAndInstalled()
    {
        TempAppDir program;
        QVERIFY(writeFiles(program.path(), m_old));
        // The old program gets the execute permission so that the end of the test can see it on
        // the installed file.
        QFile::setPermissions(program.filePath("varno"), QFile::permissions(program.filePath("varno"))
                                                              | QFile::ExeOwner);
        auto updater = makeUpdater(program);
        Signals sig(updater.get());
        QVERIFY(checkAndDownload(updater.get(), sig));
        // One request for the list and three for files make 4.
        QVERIFY(m_server->waitForCount(QStringLiteral("update_request"), 4));
        QCOMPARE(fileRequests(), 3);   // same.txt is current
        const QString staging = updater->stagingRoot() + QStringLiteral("/distributable/v2");
        QVERIFY(QFile::exists(staging + QStringLiteral("/version_new.json")));
        QCOMPARE(readFiles(staging).value("lib/plugin.so"), QByteArray("new plugin"));
        QCOMPARE(readFiles(program.path()), m_old);   // nothing installed yet

        // Staged files with the right digest are not fetched again; the
        // signed-in user's login goes with the list request.
        QMetaObject::invokeMethod(updater.get(), "addlogin", Qt::QueuedConnection, Q_ARG(QString, "ann&bob"));
        // addlogin was queued before this check from the same thread, so it has run when the list
        // is requested. The update counts as downloaded although no file is fetched: 4 requests
        // become 5, the new one for the list.
        QVERIFY(checkAndDownload(updater.get(), sig));
        QVERIFY(m_server->waitForCount(QStringLiteral("update_request"), 5));
        QCOMPARE(fileRequests(), 3);
        QList<QJsonObject> lists;
        for (const QJsonObject& r : m_server->records(QStringLiteral("update_request")))
            if (r.value("path").toString() == QLatin1String("/distributable-hashes"))
                lists << r.value("query").toObject();
        // The "&" in the login has to be escaped in the URL; otherwise the service would see "ann"
        // and a separate item "bob".
        QCOMPARE(lists, (QList<QJsonObject>{{{"guid", "00ff"}, {"version", "2"}},
                                            {{"guid", "00ff"}, {"login", "ann&bob"}, {"version", "2"}}}));

        // needTerminate is how a successful update() ends, after the files were swapped, so the
        // folder can be compared as soon as it arrives.
        QSignalSpy terminate(&sig, &Signals::needTerminate);
        QVERIFY(invoke(updater.get(), "update"));
        QVERIFY(TestWait::forSignals(terminate));
        QCOMPARE(readFiles(program.path()), m_new);
        QCOMPARE(readFiles(program.filePath(".old")).value("varno"), QByteArray("old program"));
        QVERIFY(QFile::permissions(program.filePath("varno")) & QFile::ExeOwner);
        // The script runs as a process of its own and may finish after needTerminate. The wait is
        // for content, because the shell creates the file before echo writes to it.
        QVERIFY(TestNet::waitUntil([&] { return !program.readFile("restarted").isEmpty(); }));
        QCOMPARE(program.readFile("restarted"), QByteArray("-f -t 127.0.0.1:1\n"));
    }

    // A manager that reports the network as not accessible is replaced after
    // its check; the next check goes through a new one.
    void offlineAccessManagerIsReplaced()
    {
        // The program already has the new files, so each check answers false and starts no
        // downloads that would add requests.
        TempAppDir program;
        QVERIFY(writeFiles(program.path(), m_new));
        auto updater = makeUpdater(program);
        Signals sig(updater.get());
        const auto listRequests = [this] {
            int n = 0;
            for (const QJsonObject& r : m_server->records(QStringLiteral("update_request")))
                n += r.value("path").toString() == QLatin1String("/distributable-hashes");
            return n;
        };
        QVERIFY(!check(updater.get(), sig));
        QTRY_COMPARE(listRequests(), 1);
        auto* manager = updater->findChild<QNetworkAccessManager*>();
        QVERIFY(manager);
        // The manager belongs to the updater's thread and is changed there. The call blocks, so
        // the change is in place before the next check is queued.
        QMetaObject::invokeMethod(manager, [manager] {
            QT_WARNING_PUSH
            QT_WARNING_DISABLE_DEPRECATED
            manager->setNetworkAccessible(QNetworkAccessManager::NotAccessible);
            QT_WARNING_POP
        }, Qt::BlockingQueuedConnection);
        // The list of children changes in the updater's thread, so it is also read there.
        const auto managers = [&updater] {
            QList<QNetworkAccessManager*> found;
            QMetaObject::invokeMethod(updater.get(), [&] { found = updater->findChildren<QNetworkAccessManager*>(); },
                                      Qt::BlockingQueuedConnection);
            return found;
        };
        QVERIFY(!check(updater.get(), sig));
        // The old pointer is only compared, never followed, as the manager may be deleted by now.
        // The test retries because the replacement may come after checkFinished.
        QTRY_VERIFY(!managers().contains(manager));
        QVERIFY(!check(updater.get(), sig));
        // Three checks, three list requests: the check made while the manager was marked as not
        // accessible reached the service as well.
        QTRY_COMPARE(listRequests(), 3);
        // Exactly one manager remains, so replaced ones do not pile up.
        QCOMPARE(managers().size(), 1);
    }

    void upToDateProgramHasNothingToDo()
    {
        TempAppDir program;
        QVERIFY(writeFiles(program.path(), m_new));
        auto updater = makeUpdater(program);
        Signals sig(updater.get());
        QSignalSpy ready(&sig, &Signals::updateReady);
        QVERIFY(!check(updater.get(), sig));
        // Both signals pass through the same queued relay, so an updateReady emitted before
        // checkFinished would already be counted here.
        QCOMPARE(ready.count(), 0);
        // The list is staged even when no file has to be fetched.
        QVERIFY(QFile::exists(updater->stagingRoot() + QStringLiteral("/distributable/v2/version_new.json")));
    }

    // A staged file whose digest is not the listed one stops the update
    // before anything moves. An upper-case digest never matches either.
    void wrongDigestChangesNothing_data()
    {
        QTest::addColumn<QString>("digest");
        QTest::newRow("other file's digest") << md5("something else");
        // This is the right digest of the served program; only the case of its letters differs.
        QTest::newRow("upper-case hex") << md5("new program").toUpper();
    }
    void wrongDigestChangesNothing()
    {
        QFETCH(QString, digest);
        QVERIFY(serve({{"varno", digest}}));
        TempAppDir program;
        QVERIFY(writeFiles(program.path(), m_old));
        auto updater = makeUpdater(program);
        Signals sig(updater.get());
        // The download is checked as soon as it is staged: no update is offered.
        QSignalSpy downloadError(&sig, &Signals::updateError);
        QSignalSpy downloaded(&sig, &Signals::updateDownloaded);
        // The check itself succeeds, since the list names changed files; the mismatch appears only
        // once the file has been downloaded.
        QVERIFY(check(updater.get(), sig));
        QVERIFY(TestWait::forSignals(downloadError));
        QCOMPARE(downloadError.first().first().toString(), QStringLiteral("Hash missmath. Abort."));
        QVERIFY(m_server->waitForCount(QStringLiteral("update_request"), 4));
        QCOMPARE(downloaded.count(), 0);
        // The rejected file is removed from staging, so the update() below finds no such file and
        // must refuse as well.
        QVERIFY(!QFile::exists(updater->stagingRoot() + QStringLiteral("/distributable/v2/varno")));
        QCOMPARE(failingUpdate(updater.get(), sig), QStringLiteral("Hash missmath. Abort."));
        QCOMPARE(readFiles(program.path()), m_old);
        // Without ".old" it is clear that no file had been set aside before the refusal.
        QVERIFY(!QFile::exists(program.filePath(".old")));
    }

    // Updates are staged in a private folder made for this run, never in a
    // folder of a predictable name another user could make first: a planted
    // folder open to all, with a link inside, gets nothing written through it.
    void stagingFolderIsPrivateToTheRun()
    {
        const QString planted = m_tmp.filePath(QCoreApplication::applicationName());
        QTemporaryDir victim;
        QVERIFY(QDir().mkpath(planted));
        // Qt keeps one hex digit each for owner, user, group and others, so 0x7777 grants read,
        // write and execute to everyone.
        QVERIFY(QFile::setPermissions(planted, QFileDevice::Permissions(0x7777)));
        // "distributable" is the folder the updater stages into below its root, so a run that used
        // the planted folder would write into victim.
        QVERIFY(QFile::link(victim.path(), planted + QStringLiteral("/distributable")));
        TempAppDir program;
        QVERIFY(writeFiles(program.path(), m_old));
        auto updater = makeUpdater(program);
        Signals sig(updater.get());
        const QFileInfo root(updater->stagingRoot());
        QVERIFY(root.isDir() && !root.isSymLink());
        QVERIFY(root.absoluteFilePath() != QFileInfo(planted).absoluteFilePath());
        QCOMPARE(root.absolutePath(), QFileInfo(m_tmp.path()).absoluteFilePath());
        QCOMPARE(root.ownerId(), uint(::getuid()));
        // The mask drops the owner digit, which Qt reports besides the user digit. The user's
        // three rights are 0x0400 + 0x0200 + 0x0100 = 0x0700, so any right for group or others
        // makes the comparison fail.
        QCOMPARE(int(root.permissions() & 0x0777), int(QFileDevice::ReadUser | QFileDevice::WriteUser
                                                       | QFileDevice::ExeUser) & 0x0777);
        // A second updater (another run) gets another folder.
        auto other = std::make_unique<Updater>(QUrl(QStringLiteral("https://127.0.0.1:%1").arg(m_port)));
        // This updater is never started, so the folder must exist from construction on.
        QVERIFY(other->stagingRoot() != updater->stagingRoot() && !other->stagingRoot().isEmpty());

        // A whole update is run, so that the empty victim folder is proof for the downloads and
        // the installation, not just for the choice of folder.
        QVERIFY(checkAndDownload(updater.get(), sig));
        QSignalSpy terminate(&sig, &Signals::needTerminate);
        QVERIFY(invoke(updater.get(), "update"));
        QVERIFY(TestWait::forSignals(terminate));
        QCOMPARE(readFiles(program.path()), m_new);
        QVERIFY(QDir(victim.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    }

    // A staged file that is swapped for a link after its download is not
    // installed, even when the link leads to the listed content: the update
    // is refused and the program folder stays as it was.
    void stagedLinksAreNotFollowed_data()
    {
        QTest::addColumn<QString>("replaced");   // staged entry replaced by a link
        QTest::addColumn<QString>("outside");    // what the link leads to, under an outside folder
        QTest::newRow("file") << "varno" << "varno";
        // Here lib/plugin.so is itself a regular file and only its parent is a link, so looking at
        // the last part of the path would not be enough.
        QTest::newRow("folder on the way") << "lib" << "lib";
    }
    void stagedLinksAreNotFollowed()
    {
        QFETCH(QString, replaced);
        QFETCH(QString, outside);
        TempAppDir program;
        QVERIFY(writeFiles(program.path(), m_old));
        auto updater = makeUpdater(program);
        Signals sig(updater.get());
        QVERIFY(checkAndDownload(updater.get(), sig));
        QTemporaryDir elsewhere;
        QVERIFY(writeFiles(elsewhere.path(), m_new));   // the listed content, outside the staging folder
        const QString staged = updater->stagingRoot() + QStringLiteral("/distributable/v2/") + replaced;
        // QFile::remove() does not delete folders, so "lib" needs the recursive removal. The name
        // must be free before the link can take it.
        QVERIFY(QFileInfo(staged).isDir() ? QDir(staged).removeRecursively() : QFile::remove(staged));
        QVERIFY(QFile::link(elsewhere.filePath(outside), staged));

        QCOMPARE(failingUpdate(updater.get(), sig), QStringLiteral("Hash missmath. Abort."));
        QCOMPARE(readFiles(program.path()), m_old);
        // Moving the link itself into the program folder would be just as wrong as copying what it
        // leads to.
        QVERIFY(!QFileInfo(program.filePath(replaced)).isSymLink());
        QVERIFY(program.readFile("restarted").isEmpty());
    }

    // The check's log lines name the service, not the device id or the
    // login its query carries, also when the check fails.
    void checkLogLineHidesTheQuery_data()
    {
        QTest::addColumn<QString>("listPath");
        QTest::addColumn<bool>("listening");
        QTest::newRow("list served") << "distributable-hashes" << true;
        QTest::newRow("HTTP error") << "no-such-list" << true;
        QTest::newRow("nothing listening") << "distributable-hashes" << false;
    }
    void checkLogLineHidesTheQuery()
    {
        QFETCH(QString, listPath);
        QFETCH(bool, listening);
        TempAppDir program;
        QVERIFY(writeFiles(program.path(), m_new));
        // In the last row the port is a free one with no service behind it, so the connection
        // fails before any HTTP answer.
        auto updater = makeUpdater(program, listening ? m_port : TestNet::freeLoopbackPort());
        updater->setFileListPath(listPath);
        updater->addQueryItem(QStringLiteral("guid"), QStringLiteral("5eca1d0e5eca1d0e"));
        Signals sig(updater.get());
        QMetaObject::invokeMethod(updater.get(), "addlogin", Qt::QueuedConnection, Q_ARG(QString, "mallory"));
        LogCapture log;
        // False is expected in each row: the program is current, the list is not found, or the
        // connection is refused.
        QVERIFY(!check(updater.get(), sig));
        const QStringList lines = log.lines();
        const QString all = lines.join('\n');
        QVERIFY2(all.contains(QStringLiteral("Update check:")), qPrintable(all));
        QVERIFY2(all.contains('/' + listPath), qPrintable(all));
        if (listPath != QLatin1String("distributable-hashes"))
            QVERIFY2(all.contains(QStringLiteral("HTTP status 404")), qPrintable(all));
        // The id is this text twice, so searching for one half also finds a shortened id.
        QVERIFY2(!all.contains(QStringLiteral("5eca1d0e")), qPrintable(all));
        QVERIFY2(!all.contains(QStringLiteral("mallory")), qPrintable(all));
        // Catches the query whatever value the id has, the one set by makeUpdater() included.
        QVERIFY2(!all.contains(QStringLiteral("guid=")), qPrintable(all));
    }

    // A service that cannot be reached is named as the update check's
    // failure, once however often the check runs again, and again after a
    // check got through.
    void unreachableServiceIsSaidOnce()
    {
        quint16 closed = 0;
        {
            // Listening without naming a port lets the system pick a free one. The probe closes at
            // the end of the block, so connections to that port are then refused.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            closed = probe.serverPort();
        }
        TempAppDir program;
        QVERIFY(writeFiles(program.path(), m_new));
        auto updater = makeUpdater(program, closed);
        Signals sig(updater.get());
        LogCapture log;
        for (int round = 0; round < 3; ++round)
            QVERIFY(!check(updater.get(), sig));
        const QStringList lines = log.lines();
        // The second filter keeps the lines that name this test's port.
        const QStringList failed = lines.filter(QStringLiteral("Update check failed: ConnectionRefused"))
                                       .filter(QStringLiteral(":%1/").arg(closed));
        QCOMPARE(failed.size(), 1);
        QVERIFY2(failed.first().startsWith(QLatin1String("Update check failed: ")), qPrintable(failed.first()));
    }

    // A list that names a path outside the staging and program folders is
    // refused whole: nothing is fetched, staged or written.
    void unsafePathsAreRefused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("parent") << "../evil";
        // Starts inside a real folder but resolves to "../evil", so a look at the beginning of the
        // path does not catch it.
        QTest::newRow("deeper parent") << "lib/../../evil";
        QTest::newRow("absolute") << m_tmp.path() + "/evil";
    }
    void unsafePathsAreRefused()
    {
        QFETCH(QString, path);
        // The bad entry is added to a list that is otherwise right, and the program is outdated.
        // Three files could therefore be fetched, and none may be.
        QVERIFY(serve({}, {{path, md5("evil")}}));
        TempAppDir program;
        QVERIFY(writeFiles(program.path(), m_old));
        auto updater = makeUpdater(program);
        Signals sig(updater.get());
        QSignalSpy ready(&sig, &Signals::updateReady);
        QSignalSpy error(&sig, &Signals::updateError);
        QVERIFY(!check(updater.get(), sig));
        QCOMPARE(ready.count(), 0);
        // The error is emitted before checkFinished, so it has arrived when check() returns.
        QCOMPARE(error.count(), 1);
        QVERIFY(error.first().first().toString().contains(path));
        QCOMPARE(fileRequests(), 0);
        QVERIFY(!QFile::exists(updater->stagingRoot() + QStringLiteral("/distributable/v2/version_new.json")));
        QCOMPARE(readFiles(program.path()), m_old);
        // This is the target of the "absolute" row.
        QVERIFY(!QFile::exists(m_tmp.path() + "/evil"));
    }

    // A move that fails half-way through puts every old file back: the
    // program folder is as before and the update can be tried again.
    void failureHalfWayLeavesTheOldFiles()
    {
        TempAppDir program;
        Files old = m_old;
        // A plain file named "platforms" keeps the folder for platforms/new.so from being made.
        // Staging is not affected, so the download succeeds and only the installation fails.
        old.insert("platforms", "a file where the update wants a folder");
        QVERIFY(writeFiles(program.path(), old));
        auto updater = makeUpdater(program);
        Signals sig(updater.get());
        QVERIFY(checkAndDownload(updater.get(), sig));
        const QString error = failingUpdate(updater.get(), sig);
        QVERIFY2(error.contains("platforms/new.so"), qPrintable(error));
        QCOMPARE(readFiles(program.path()), old);
        QVERIFY(program.readFile("restarted").isEmpty());

        // Staged files are back in staging: once the obstacle is gone it installs.
        QVERIFY(QFile::remove(program.filePath("platforms")));
        // No check or download comes in between: update() has to work with what the failed attempt
        // left in staging.
        QSignalSpy terminate(&sig, &Signals::needTerminate);
        QVERIFY(invoke(updater.get(), "update"));
        QVERIFY(TestWait::forSignals(terminate));
        QCOMPARE(readFiles(program.path()), m_new);
    }

    // The install report goes out on a fresh installation and after a failed
    // one; its answer is kept as "InsErr".
    void installReport_data()
    {
        // Holds a line for the [General] section of settings.ini; an empty value means that the
        // file is not written at all.
        QTest::addColumn<QString>("settings");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<int>("insErr");
        QTest::newRow("fresh installation") << QString() << 200 << true << 0;
        QTest::newRow("failed before") << "InsErr=1" << 200 << true << 0;
        QTest::newRow("reported before") << "InsErr=0" << 200 << false << 0;
        QTest::newRow("service fails") << QString() << 500 << true << 1;
    }
    void installReport()
    {
        QFETCH(QString, settings);
        QFETCH(int, status);
        QFETCH(bool, sent);
        QFETCH(int, insErr);
        QVERIFY(m_server->command({{"cmd", "update_installed_status"}, {"status", status}}));
        TempAppDir program;
        if (!settings.isEmpty())
            QVERIFY(program.writeFile("settings.ini", "[General]\n" + settings.toUtf8() + "\n"));
        auto updater = makeUpdater(program);
        Signals sig(updater.get());
        QVERIFY(invoke(updater.get(), "submitInstalled"));
        if (sent) {
            // Waits for the report by its path, so other recorded requests do not matter.
            const QJsonObject report = m_server->waitForRecord("update_request", TestWait::kEvent, [](const QJsonObject& r) {
                return r.value("path").toString() == "/installed";
            });
            QCOMPARE(report.value("method").toString(), QStringLiteral("POST"));
            // The report carries the guid but not the version, although makeUpdater() set both as
            // query items.
            QCOMPARE(report.value("query").toObject(), (QJsonObject{{"platform", "windows"}, {"guid", "00ff"}}));
            // The service records the request before the updater has stored the answer, so the
            // file is polled. The comparison after both branches decides the result.
            TestNet::waitUntil([&] {
                const QSettings ini(program.filePath("settings.ini"), QSettings::IniFormat);
                return ini.contains("InsErr") && ini.value("InsErr").toInt() == insErr;
            });
        } else {
            // submitInstalled was queued first, so it has run once the check is answered. With the
            // list request as the first record, no report went out ahead of it.
            check(updater.get(), sig);   // a round trip after the slot ran
            QVERIFY(m_server->waitForCount("update_request", 1));
            QCOMPARE(m_server->records("update_request").first().value("path").toString(),
                     QStringLiteral("/distributable-hashes"));
        }
        QCOMPARE(QSettings(program.filePath("settings.ini"), QSettings::IniFormat).value("InsErr").toInt(), insErr);
        // The service is shared, so its answer is set back for the tests that follow.
        QVERIFY(m_server->command({{"cmd", "update_installed_status"}, {"status", 200}}));
    }

    // Every request of the updater, the install report included, trusts the
    // embedded CA only, even when the process's default list holds more.
    void onlyTheEmbeddedCaIsTrusted()
    {
        const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
        QSslConfiguration widened = saved;
        // With this default a connection that relied on the process-wide list would accept the
        // foreign service, so a refusal shows that the updater uses its own list.
        widened.setCaCertificates(saved.caCertificates()
                                  + QSslCertificate::fromData(m_pki->certificatePem(QStringLiteral("other-ca"))));
        QSslConfiguration::setDefaultConfiguration(widened);

        VarnoServer foreign;
        QVERIFY2(foreign.start(*m_pki, QStringLiteral("foreign")), qPrintable(foreign.errorOutput()));
        QVERIFY(foreign.command({{"cmd", "update_service"},
                                 {"cert", m_pki->certificatePath(QStringLiteral("foreign"))},
                                 {"key", m_pki->keyPath(QStringLiteral("foreign"))},
                                 {"root", m_release.path() + QStringLiteral("/v2")}}));
        const quint16 port = quint16(foreign.waitForRecord(QStringLiteral("update_listening")).value("port").toInt());
        TempAppDir program;
        QVERIFY(writeFiles(program.path(), m_old));
        auto updater = makeUpdater(program, port);
        Signals sig(updater.get());
        QVERIFY(invoke(updater.get(), "submitInstalled"));
        // A new program folder has no InsErr, so its appearance means that the report has ended.
        // The value 1 is the one a failing service leaves too.
        QVERIFY(TestNet::waitUntil([&] {
            return QSettings(program.filePath("settings.ini"), QSettings::IniFormat).contains("InsErr");
        }));
        QCOMPARE(QSettings(program.filePath("settings.ini"), QSettings::IniFormat).value("InsErr").toInt(), 1);
        QVERIFY(!check(updater.get(), sig));
        // The handshake is refused, so not even the query with the device id reaches the foreign
        // service.
        QCOMPARE(foreign.count(QStringLiteral("update_request")), 0);
        // The default configuration belongs to the whole process, so it is put back for whatever
        // runs next.
        QSslConfiguration::setDefaultConfiguration(saved);
    }
};

VARNO_REGISTER_TEST(TestUpdater)
#include "tst_updater.moc"
