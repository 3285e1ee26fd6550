/*
 * Checks what FileTransferer uploads for a bug report or crash dump, and what it leaves on disk.
 * The test class sets up one certificate authority, application folder, server and service for all
 * its functions. Each test triggers the service, waits for its bugReportSent signals and then
 * compares the server's "log_upload" records, unpacked with the gzip program, with what was put
 * in.
 */
#include "core/Deployment.h"
#include "tests/support/TempAppDir.h"
#include "tests/support/TestRegistry.h"
#include "tests/support/TestSupport.h"
#include "transport/files/FileTransferer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// `gzip -t` on a file, then its content through `gzip -dc`; null when either fails.
QByteArray gunzip(const QString& path)
{
    // execute() returns a negative number when gzip cannot be started or crashes, so this test
    // catches that as well as a damaged file.
    if (QProcess::execute(QStringLiteral("gzip"), {QStringLiteral("-t"), path}) != 0)
        return QByteArray();
    QProcess p;
    p.start(QStringLiteral("gzip"), {QStringLiteral("-dc"), path});
    if (!p.waitForFinished(TestWait::kEvent) || p.exitCode() != 0)
        return QByteArray();
    const QByteArray out = p.readAllStandardOutput();
    // Null is kept for failure: an empty log that unpacks correctly comes back as empty but not
    // null.
    return out.isNull() ? QByteArray("") : out;
}

} // namespace

// Bug reports and crash files reach the loopback server's "/logs" as gzip.
class TestBugReport : public QObject
{
    Q_OBJECT

    TestPki m_pki;
    std::unique_ptr<TempAppDir> m_app;
    std::unique_ptr<VarnoServer> m_server;
    std::unique_ptr<FileTransferer> m_service;
    // Takes the place of the debug log: the service reads it through the first callback set in
    // initTestCase(), and m_clears counts the calls of the second.
    QByteArray m_log;
    int m_clears = 0;

    // Waits for n reports of the service; the reports' names and errors.
    QList<QPair<QString, QString>> waitForReports(QSignalSpy& spy, int n)
    {
        // A time-out is not reported here; the list is just shorter, and the caller's comparison
        // fails. The spy counts from its creation, so n includes reports that were already waited
        // for.
        TestNet::waitUntil([&] { return spy.count() >= n; });
        QList<QPair<QString, QString>> all;
        for (const QList<QVariant>& args : qAsConst(spy))
            all.append({args.at(0).toString(), args.at(1).toString()});
        return all;
    }

private slots:
    void initTestCase()
    {
        // The crash test expects this version at the start of each dump's comment.
        QCoreApplication::setApplicationVersion(QStringLiteral("4.5.6"));
        QVERIFY2(m_pki.createCa("ca"), qPrintable(m_pki.lastError()));
        QVERIFY(m_pki.createServerCertificate("server", "ca", {"127.0.0.1"}));
        // The authority must be in place before the service first connects, or it could not verify
        // the server's certificate.
        Deployment::overrideCaForTesting(m_pki.certificatePem("ca"));
        m_app = std::make_unique<TempAppDir>();
        m_server = std::make_unique<VarnoServer>();
        QVERIFY2(m_server->start(m_pki, "server"), qPrintable(m_server->errorOutput()));
        // The server is started without a fixed port, so the address is known only once it runs.
        FileTransferer::setServerUrl(QStringLiteral("127.0.0.1:%0").arg(m_server->port()));
        m_service = std::make_unique<FileTransferer>();
        m_service->setDebugLogAccess({[this] { return m_log; }, [this] { ++m_clears; }});
    }

    void cleanupTestCase()
    {
        // Taken down in reverse order: the service goes first, while the server and folder it
        // works with still exist.
        m_service.reset();
        m_server.reset();
        m_app.reset();
    }

    void init()
    {
        // Uploads left from an earlier test would satisfy waitForRecord() at once and spoil the
        // counts.
        m_server->clearRecords();
        m_clears = 0;
    }

    void logGoesUpGzippedAndIsCleared_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("comment");
        QTest::addColumn<QByteArray>("log");
        QTest::addColumn<QString>("query");
        QTest::newRow("ampersand and blank") << "alice" << "a b&c" << QByteArray("[10:00:00.000] - one\n")
                                             << "login=alice&platform=windows&comment=a%20b%26c";
        QTest::newRow("empty log") << "bob" << "" << QByteArray("") << "login=bob&platform=windows&comment=";
        // Each Cyrillic letter becomes two escaped UTF-8 bytes, and "+" becomes %2B, since a bare
        // plus in a query may be read as a blank. The characters "~_.-" need no escape and must
        // stay as they are. The 100000 equal bytes test a log much larger than its compressed
        // form.
        QTest::newRow("utf-8 and reserved")
            << QString::fromUtf8("жук+1") << "50%/=?~_.-" << QByteArray(100000, 'x')
            << "login=%D0%B6%D1%83%D0%BA%2B1&platform=windows&comment=50%25%2F%3D%3F~_.-";
    }

    void logGoesUpGzippedAndIsCleared()
    {
        QFETCH(QString, login);
        QFETCH(QString, comment);
        QFETCH(QByteArray, log);
        QFETCH(QString, query);
        m_log = log;
        QSignalSpy sent(m_service.get(), &FileTransferer::bugReportSent);
        // Queued, so the call runs from the event loop during the wait below. It is looked up by
        // name at run time, and the Q_ARG types must match the slot's parameters.
        QVERIFY(QMetaObject::invokeMethod(m_service.get(), "sendBugReport", Qt::QueuedConnection,
                                          Q_ARG(QString, login), Q_ARG(QString, comment)));
        // One report named "log" with an empty error text means success.
        QCOMPARE(waitForReports(sent, 1), (QList<QPair<QString, QString>>{{"log", ""}}));
        // The signal comes from the service and the record from the server, so the record may
        // still be on its way.
        const QJsonObject upload = m_server->waitForRecord(QStringLiteral("log_upload"));
        QCOMPARE(upload.value("raw_query").toString(), query);
        const QJsonObject headers = upload.value("headers").toObject();
        QCOMPARE(headers.value("Content-Type").toString(), QString("application/gzip"));
        QCOMPARE(headers.value("Content-Length").toString().toLongLong(), qint64(upload.value("size").toInt()));
        QCOMPARE(gunzip(upload.value("file").toString()), log);
        QCOMPARE(m_clears, 1);
        QVERIFY(!QFile::exists(m_app->filePath("log.tmp.gz")));
    }

    // The compressed file cannot be made: nothing is posted and the log stays.
    void gzipFailurePostsNothing()
    {
        // A folder with the name of the temporary file keeps gzopen() from creating it.
        QVERIFY(QDir(m_app->path()).mkdir("log.tmp.gz"));
        m_log = "kept";
        QSignalSpy sent(m_service.get(), &FileTransferer::bugReportSent);
        m_service->sendBugReport("alice", "x");
        const auto reports = waitForReports(sent, 1);
        // Removed before the checks: a failing QCOMPARE leaves the function at once, and the
        // folder would then break the tests that follow.
        QVERIFY(QDir(m_app->path()).rmdir("log.tmp.gz"));
        QCOMPARE(reports.size(), 1);
        QVERIFY(reports.first().second.contains("gzopen"));
        QCOMPARE(m_clears, 0);
        QCOMPARE(m_server->count("media_request"), 0);
    }

    void crashFilesGoOnceAndAreDeleted()
    {
        // Keep these names in ascending order: they are compared below with the keys of a QMap,
        // which come out sorted.
        const QStringList dumps{"crash_2026-12-01_1-02-03.dmp", "crash_2026-12-02_4-05-06.dmp"};
        for (const QString& name : dumps)
            QVERIFY(m_app->writeFile(name, "dump of " + name.toUtf8()));
        QVERIFY(m_app->writeFile("other.dmp", "not a crash file"));
        QSignalSpy sent(m_service.get(), &FileTransferer::bugReportSent);
        m_service->sendCrushDump("alice");
        const auto reports = waitForReports(sent, 2);
        QCOMPARE(reports.size(), 2);
        QMap<QString, QByteArray> received;
        // records() does not wait, so the server's output has to be caught up with first.
        QVERIFY(m_server->catchUp());
        for (const QJsonObject& upload : m_server->records("log_upload")) {
            const QString comment = upload.value("query").toObject().value("comment").toString();
            QVERIFY2(comment.startsWith("Crash 4.5.6\n"), qPrintable(comment));
            // "Crash 4.5.6\n" is 12 characters long, so the rest of the comment is the dump's file
            // name. A change of version length changes this number.
            received.insert(comment.mid(12), gunzip(upload.value("file").toString()));
        }
        QCOMPARE(received.keys(), dumps);
        for (const QString& name : dumps) {
            QCOMPARE(received.value(name), "dump of " + name.toUtf8());
            QVERIFY(!QFile::exists(m_app->filePath(name)));
            QVERIFY(!QFile::exists(m_app->filePath(name + "tmp.gz")));
        }
        // The name lacks the "crash_" start of the other two, so the file must be neither sent nor
        // deleted.
        QVERIFY(QFile::exists(m_app->filePath("other.dmp")));

        // Nothing left: a second call sends nothing (the bug report after it is the only upload).
        m_server->clearRecords();
        m_service->sendCrushDump("alice");
        m_service->sendBugReport("alice", "after");
        // The spy still holds the two crash reports, so three in all means a single new one.
        QCOMPARE(waitForReports(sent, 3).size(), 3);
        QVERIFY(m_server->catchUp());
        QCOMPARE(m_server->count("log_upload"), 1);
    }
};

VARNO_REGISTER_TEST(TestBugReport)
#include "tst_bugreport.moc"
