/*
 * Runs a real FileTransferer against a local TLS server and checks what arrives on both sides. A
 * test makes an attachment with its own id, key and IV, queues the transfer, and waits in
 * outcome() for its report signal. It then compares files, the message's state and the requests
 * the server recorded. Faults ordered beforehand cut or hold a body at a chosen byte, which is how
 * resuming, suspending and canceling are reached. Server, service and settings are set up once and
 * shared, so each test has to leave no transfer running.
 */
#include "core/Crypto.h"
#include "core/Deployment.h"
#include "core/GlobalSettings.h"
#include "model/Message.h"
#include "model/User.h"
#include "tests/support/TempAppDir.h"
#include "tests/support/TestRegistry.h"
#include "tests/support/TestSupport.h"
#include "tests/transport/files/FileFixtures.h"
#include "transport/files/CryptoFile.h"
#include "transport/files/FileTransferer.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include "tests/support/Waits.h"

using namespace FileFixtures;

namespace {

// Three minutes, stretched by the factor for slow machines. The factor comes from a function, so
// this is not a compile-time constant.
const int kReportTimeoutMs = 180000 * TestWait::timeFactor();
constexpr quint32 kDeviceId = 77;

// One attachment: its plain file, id, key and IV, and the message it reports to.
struct Attachment
{
    QString path;
    QString id;
    // The default initializers run for each object, so every attachment has its own key and IV.
    QByteArray key = newKey();
    QByteArray iv = newIv();
    qint64 size = 0;
};

// The two signals a transfer ends with, counted for one message.
struct Reports
{
    // A spy counts only what is emitted after it was made, so build this before the transfer is
    // started.
    explicit Reports(Message* m) : finished(m, &Message::fileTransferFinished), errors(m, &Message::fileTransferError) {}
    int count() const { return finished.count() + errors.count(); }
    QSignalSpy finished;
    QSignalSpy errors;
};

} // namespace

class TestFileTransferer : public QObject
{
    Q_OBJECT

    TestPki m_pki;
    // Members are destroyed in reverse order: the service first, then the server it talks to, then
    // the application folder. Keep that order when adding members.
    std::unique_ptr<TempAppDir> m_app;
    std::unique_ptr<VarnoServer> m_server;
    std::unique_ptr<FileTransferer> m_service;
    QTemporaryDir m_work;
    QString m_downloads;
    // Transfers are canceled by message id, so each message needs its own.
    quint64 m_nextMessageId = 1;
    // Numbers the files and also seeds their content, so two attachments of one run differ in
    // both.
    int m_nextFile = 0;

    QSharedPointer<Message> newMessage() { return QSharedPointer<Message>(new Message(m_nextMessageId++)); }

    Attachment attachment(qint64 size)
    {
        Attachment a;
        a.size = size;
        // The counter makes the id unique within the run and the random part between runs.
        // Requests and faults are matched by id, so a repeated one would mix up two tests.
        a.id = QStringLiteral("f%0x%1").arg(++m_nextFile).arg(QRandomGenerator::global()->generate());
        a.path = m_work.filePath(QStringLiteral("plain-%0.bin").arg(m_nextFile));
        // An empty path marks an attachment whose file could not be written.
        if (!writeRandomFile(a.path, size, quint32(m_nextFile)))
            a.path.clear();
        return a;
    }

    bool upload(const Attachment& a, const QSharedPointer<Message>& m)
    {
        // The slot is looked up by name and argument types, so a change to its signature shows
        // only at run time, as a false result. True means that the call is queued, not that the
        // transfer has begun: that happens when the event loop runs.
        return QMetaObject::invokeMethod(m_service.get(), "uploadFile", Qt::QueuedConnection, Q_ARG(QString, a.path),
                                         Q_ARG(QString, a.id), Q_ARG(QSharedPointer<Message>, m),
                                         Q_ARG(QByteArray, a.key), Q_ARG(QByteArray, a.iv));
    }

    bool download(const Attachment& a, const QSharedPointer<Message>& m, const QString& name)
    {
        // Here the name to save under comes first, and the size has to be given as qlonglong to
        // match the slot's signature. The size is that of the plain file, not of the ciphertext.
        return QMetaObject::invokeMethod(m_service.get(), "downloadFile", Qt::QueuedConnection, Q_ARG(QString, name),
                                         Q_ARG(QString, a.id), Q_ARG(QSharedPointer<Message>, m),
                                         Q_ARG(qlonglong, a.size), Q_ARG(QByteArray, a.key),
                                         Q_ARG(QByteArray, a.iv));
    }

    // The error text the transfer ended with (empty: success); "no report"
    // when none came, "two reports" when more than one did.
    QString outcome(const QSharedPointer<Message>& m, const Reports& reports)
    {
        // A report alone is not enough: waiting until no transfer runs gives a second report the
        // chance to appear. The count covers the whole service, so another transfer still held by
        // the server would keep this waiting until the timeout.
        TestNet::waitUntil([&] { return reports.count() > 0 && m_service->runningTransfers() == 0; },
                           kReportTimeoutMs);
        if (reports.count() == 0)
            return QStringLiteral("no report");
        if (reports.count() > 1)
            return QStringLiteral("two reports");
        return reports.errors.isEmpty() ? QString() : m->getLastError();
    }

    // Ends a suspended transfer as the session does ("resume"), the user
    // ("cancel") or a log-out ("close"); the outcome.
    QString endSuspended(const QString& ending, const QSharedPointer<Message>& m, const Reports& reports)
    {
        // Plain calls, not queued ones: the effect has begun when they return. The last branch
        // ends all transfers, and the service stays usable for the following tests.
        if (ending == QLatin1String("resume"))
            m_service->resumeDownloads();
        else if (ending == QLatin1String("cancel"))
            m_service->cancle(m->getId());
        else
            m_service->close();
        return outcome(m, reports);
    }

    QString uploadOutcome(const Attachment& a, const QSharedPointer<Message>& m)
    {
        // Made before the transfer is queued, so no signal is missed.
        Reports reports(m.data());
        return upload(a, m) ? outcome(m, reports) : QStringLiteral("invocation failed");
    }

    QString downloadOutcome(const Attachment& a, const QSharedPointer<Message>& m, const QString& name)
    {
        Reports reports(m.data());
        return download(a, m, name) ? outcome(m, reports) : QStringLiteral("invocation failed");
    }

    // Requests of one file that reached the server, optionally of one
    // method, once the server's records of them have come.
    QList<QJsonObject> requestsOf(const QString& id, const QString& method = QString())
    {
        QList<QJsonObject> found;
        // The server's records arrive on their own time. Without waiting for them a count taken
        // right after a transfer could be too low.
        if (!m_server->catchUp()) {
            qWarning() << "The server's records did not catch up:" << m_server->errorOutput();
            return found;
        }
        for (const QJsonObject& r : m_server->records(QStringLiteral("file_request"))) {
            // The path is compared as a whole, so an id that is the beginning of another one does
            // not match it.
            if (r.value("path").toString() == QStringLiteral("/file/") + id
                && (method.isEmpty() || r.value("method").toString() == method))
                found.append(r);
        }
        return found;
    }

    // The last of them, or an empty object (whose headers are empty) when none.
    QJsonObject lastRequestOf(const QString& id, const QString& method)
    {
        const QList<QJsonObject> found = requestsOf(id, method);
        return found.isEmpty() ? QJsonObject() : found.last();
    }

    static QString header(const QJsonObject& request, const char* name)
    {
        // A missing header, or an empty request object, gives an empty string instead of an error.
        return request.value("headers").toObject().value(QLatin1String(name)).toString();
    }

    QJsonObject storedFile(const QString& id)
    {
        // Drops the older records, so that the one waited for answers this command. Request
        // records go too, so read the requests of a transfer before asking for its stored file.
        m_server->clearRecords();
        if (!m_server->command({{"cmd", "file_info"}, {"id", id}}))
            return {};
        return m_server->waitForRecord(QStringLiteral("file_info"));
    }

    bool fault(const QString& kind, const QString& id, const QString& method, qint64 after = 0, int count = 1)
    {
        // Here the byte count is relative to the body of the request that is hit, while faultAt()
        // names a position in the file. Each fault is used up after `count` requests.
        return m_server->command({{"cmd", "file_fault"}, {"kind", kind}, {"id", id}, {"method", method},
                                  {"after", double(after)}, {"count", count}});
    }

    // A cut or hold where a transfer of the file reaches byte `at`, resumed
    // transfers included.
    bool faultAt(const QString& kind, const QString& id, const QString& method, qint64 at, int count)
    {
        return m_server->command({{"cmd", "file_fault"}, {"kind", kind}, {"id", id}, {"method", method},
                                  {"at", double(at)}, {"count", count}});
    }

    // A key under which the stored file's last block has no valid padding.
    QByteArray keyFailingTheLastBlock(const Attachment& a)
    {
        // Needs a stored file of at least two blocks, and gives an empty key when it cannot be
        // read.
        QFile stored(storedFile(a.id).value("path").toString());
        if (!stored.open(QIODevice::ReadOnly) || !stored.seek(stored.size() - 32))
            return {};
        // The last two blocks are enough: in CBC the block before the last serves as its IV, so
        // the padding can be tested without decrypting the rest.
        const QByteArray blocks = stored.read(32);
        QByteArray plain(32, Qt::Uninitialized);
        // A random key leaves valid padding by chance about once in 256 tries. Such keys are
        // skipped, so the loop nearly always ends in its first round.
        for (;;) {
            const QByteArray key = newKey();
            if (aesDecrypt(reinterpret_cast<const unsigned char*>(blocks.constData()) + 16, 16,
                           reinterpret_cast<const unsigned char*>(key.constData()),
                           reinterpret_cast<const unsigned char*>(blocks.constData()),
                           reinterpret_cast<unsigned char*>(plain.data()))
                < 0)
                return key;
        }
    }

    // A random point inside the encrypted file, away from both ends.
    static qint64 randomCut(qint64 encrypted)
    {
        // The result lies from 256 KiB up to 256 KiB before the end, so the file has to be larger
        // than 512 KiB. For 3145744 encrypted bytes that is 262144 up to, but not including,
        // 2883600. The log line keeps the value, to repeat a failure.
        const qint64 cut = 256 * 1024 + qint64(QRandomGenerator::global()->bounded(double(encrypted - 512 * 1024)));
        qInfo() << "cut after" << cut << "of" << encrypted << "bytes";
        return cut;
    }

private slots:
    void initTestCase()
    {
        // A queued call copies its arguments through the meta-type system, so without this the
        // calls that pass a message would fail.
        qRegisterMetaType<QSharedPointer<Message>>();
        // The version is expected again at the end of the User-Agent header.
        QCoreApplication::setApplicationVersion(QStringLiteral("4.5.6"));
        QVERIFY(m_work.isValid());
        QVERIFY2(m_pki.createCa("ca"), qPrintable(m_pki.lastError()));
        // A second authority the service does not know. It signs the certificate of the rogue
        // server, which is otherwise made the same way.
        QVERIFY(m_pki.createCa("other-ca"));
        QVERIFY(m_pki.createServerCertificate("server", "ca", {"127.0.0.1"}));
        QVERIFY(m_pki.createServerCertificate("rogue", "other-ca", {"127.0.0.1"}));
        // Set before the service exists, so that its first connection already relies on the test's
        // own authority.
        Deployment::overrideCaForTesting(m_pki.certificatePem("ca"));
        m_app = std::make_unique<TempAppDir>();
        m_downloads = m_app->filePath("downloads");
        QVERIFY(QDir().mkpath(m_downloads));
        GlobalSettings::instance()->setDownloadPath(m_downloads);
        m_server = std::make_unique<VarnoServer>();
        QVERIFY2(m_server->start(m_pki, "server"), qPrintable(m_server->errorOutput()));
        // The port is known only once the server has started, so the address follows the start.
        FileTransferer::setServerUrl(QStringLiteral("127.0.0.1:%0").arg(m_server->port()));
        User::setMyDeviceId(kDeviceId);
        m_service = std::make_unique<FileTransferer>();
    }

    void cleanupTestCase()
    {
        // The service goes first, so that nothing is still talking to the server or using the
        // settings when those go. The folder goes last.
        m_service.reset();
        m_server.reset();
        GlobalSettings::destroyInstance();
        m_app.reset();
    }

    void cleanup()
    {
        // Runs after every row, also after a failed one. A body still held or a fault not yet used
        // up would otherwise reach into the next row.
        m_server->command({{"cmd", "release"}});
        m_server->command({{"cmd", "clear_file_faults"}});
    }

    void goesUpEncryptedAndComesDownEqual_data()
    {
        QTest::addColumn<qint64>("size");
        // Nothing, one byte less than a block, exactly a block, and two sizes that take many
        // reads. The encrypted sizes of the first three are 0, 16 and 32.
        for (qint64 size : {qint64(0), qint64(15), qint64(16), qint64(1) << 20, qint64(50) << 20})
            QTest::addRow("%lld bytes", size) << size;
    }

    void goesUpEncryptedAndComesDownEqual()
    {
        QFETCH(qint64, size);
        const Attachment a = attachment(size);
        QVERIFY(!a.path.isEmpty());
        const QSharedPointer<Message> sent = newMessage();
        QCOMPARE(uploadOutcome(a, sent), QString());
        QCOMPARE(sent->getProgress(), 1.0f);

        const qint64 encrypted = CryptoFile::encryptedSize(size);
        // Taken before storedFile(), which drops the records.
        const QList<QJsonObject> posts = requestsOf(a.id, "POST");
        QCOMPARE(posts.size(), 1);
        // The range names the last byte, not the length: 32 encrypted bytes give "bytes 0-31/32".
        // An empty file has no last byte, and qMax keeps it at "bytes 0-0/0" instead of -1.
        QCOMPARE(header(posts.first(), "Content-Range"),
                 QStringLiteral("bytes 0-%0/%1").arg(qMax<qint64>(encrypted - 1, 0)).arg(encrypted));
        QCOMPARE(header(posts.first(), "Content-Length"), QString::number(encrypted));
        QCOMPARE(header(posts.first(), "Content-Type"), QStringLiteral("application/octet-stream"));
        QCOMPARE(header(posts.first(), "Device-ID"), QString::number(kDeviceId));
        QVERIFY(QRegularExpression("^[a-z0-9]{10}$").match(header(posts.first(), "Random-String")).hasMatch());
        QCOMPARE(header(posts.first(), "User-Agent"), QStringLiteral("Varno PC Windows 4.5.6"));

        const QJsonObject stored = storedFile(a.id);
        QCOMPARE(qint64(stored.value("size").toDouble()), encrypted);
        // OpenSSL decrypts the stored copy independently of CryptoFile, so an error made alike in
        // both of its directions still shows. An empty file has no ciphertext to decrypt.
        if (size > 0) {
            const QString decrypted = m_work.filePath(a.id + ".openssl");
            QVERIFY(opensslDecrypt(stored.value("path").toString(), decrypted, a.key, a.iv));
            QVERIFY(sameFiles(decrypted, a.path));
        }

        const QSharedPointer<Message> received = newMessage();
        const QString name = QStringLiteral("received-%0.bin").arg(size);
        QCOMPARE(downloadOutcome(a, received, name), QString());
        QCOMPARE(received->getFilePath(), m_downloads + "/" + name);
        QVERIFY(size == 0 ? QFileInfo(received->getFilePath()).size() == 0
                          : sameFiles(received->getFilePath(), a.path));
        const QJsonObject get = lastRequestOf(a.id, "GET");
        // Even a download from the start asks for a range, open at its end.
        QCOMPARE(header(get, "Range"), QStringLiteral("bytes=0-"));
        QVERIFY(!header(get, "Random-String").isEmpty());
        QVERIFY(!QFile::exists(m_downloads + "/" + name + ".tmp"));
    }

    // A download paused by a lost server connection reports nothing until it
    // goes on from its partial file with the session, or is canceled by the
    // user or a log-out.
    void suspendedDownloadEndsOnlyAsAsked_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<int>("pausedAt");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("session back") << "resume" << 1024 * 1024 << "";
        // With the hold at byte 0 the partial file is still empty, so the second request starts at
        // 0 again.
        QTest::newRow("session back, nothing arrived") << "resume" << 0 << "";
        QTest::newRow("canceled by the user") << "cancel" << 1024 * 1024 << "Downloading canceled";
        QTest::newRow("log-out") << "close" << 1024 * 1024 << "Downloading canceled";
    }
    void suspendedDownloadEndsOnlyAsAsked()
    {
        QFETCH(QString, ending);
        QFETCH(int, pausedAt);
        // This local hides the method outcome() inside the test, so the waiting goes through
        // endSuspended().
        QFETCH(QString, outcome);
        const Attachment a = attachment(3 * 1024 * 1024 + 5);
        QCOMPARE(uploadOutcome(a, newMessage()), QString());
        QVERIFY(faultAt("hold", a.id, "GET", pausedAt, 1));
        const QSharedPointer<Message> m = newMessage();
        Reports reports(m.data());
        const QString name = QStringLiteral("paused-%0.bin").arg(m_nextFile);
        QVERIFY(download(a, m, name));
        // Suspending earlier could meet a transfer that has not reached the server yet. The record
        // is matched by id, since other files may have left records of the same kind.
        QVERIFY(!m_server
                     ->waitForRecord(QStringLiteral("file_held"), TestWait::kEvent,
                                     [&a](const QJsonObject& r) { return r.value("id").toString() == a.id; })
                     .isEmpty());
        if (pausedAt > 0)
            QTRY_VERIFY(m->getTransferredBytes() > 0);
        // Suspend before the release: the other way round the server could send the rest and the
        // download would finish.
        m_service->suspendDownloads();
        QVERIFY(m_server->command({{"cmd", "release"}}));
        // Half a second without a report is the expected result. The transfer still counts as
        // running while it waits.
        QVERIFY(!TestNet::waitUntil([&] { return reports.count() > 0; }, 500));
        QCOMPARE(m_service->runningTransfers(), 1);
        // Read before the ending is played, because a resumed download moves the count on. The
        // second request has to start at exactly this byte.
        const qint64 kept = m->getTransferredBytes();
        QCOMPARE(endSuspended(ending, m, reports), outcome);
        const QList<QJsonObject> gets = requestsOf(a.id, "GET");
        if (outcome.isEmpty()) {
            // Under its own name, with no partial file left beside it.
            QCOMPARE(m->getFilePath(), m_downloads + '/' + name);
            QVERIFY(sameFiles(m->getFilePath(), a.path));
            // The pattern also matches the name with ".tmp" behind it, so a partial file left over
            // would be listed too.
            QCOMPARE(QDir(m_downloads).entryList({name + '*'}, QDir::Files), QStringList{name});
            QCOMPARE(gets.size(), 2);
            QCOMPARE(header(gets.last(), "Range"), QStringLiteral("bytes=%0-").arg(kept));
        } else {
            // A canceled download does not ask the server again.
            QCOMPARE(gets.size(), 1);
        }
    }

    // An upload paused by a lost server connection reports nothing (no
    // "canceled" on the page while it waits) until it goes on from what the
    // service holds with the session, or is canceled by the user or a log-out.
    void suspendedUploadEndsOnlyAsAsked_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("session back") << "resume" << "";
        QTest::newRow("canceled by the user") << "cancel" << "Uploading canceled";
        QTest::newRow("log-out") << "close" << "Uploading canceled";
    }
    void suspendedUploadEndsOnlyAsAsked()
    {
        QFETCH(QString, ending);
        QFETCH(QString, outcome);
        const Attachment a = attachment(3 * 1024 * 1024 + 5);
        const qint64 encrypted = CryptoFile::encryptedSize(a.size);
        // Three bytes past a block start, so that the resumed upload has to round down: the last
        // held byte 1048578 lies in the block at 1048576.
        const qint64 heldAt = 1024 * 1024 + 3;
        QVERIFY(faultAt("hold", a.id, "POST", heldAt, 1));
        const QSharedPointer<Message> m = newMessage();
        Reports reports(m.data());
        QVERIFY(upload(a, m));
        QVERIFY(!m_server
                     ->waitForRecord(QStringLiteral("file_held"), TestWait::kEvent,
                                     [&a](const QJsonObject& r) { return r.value("id").toString() == a.id; })
                     .isEmpty());
        // The hold is recorded by the server, while the message's count moves with the local event
        // loop, so it needs its own wait.
        QTRY_VERIFY(m->getTransferredBytes() >= heldAt);
        m_service->suspendDownloads();
        QVERIFY(m_server->command({{"cmd", "release"}}));
        QVERIFY(!TestNet::waitUntil([&] { return reports.count() > 0; }, 500));
        QCOMPARE(m_service->runningTransfers(), 1);
        // Neither an error text nor an ended state may show on the message while it waits.
        QCOMPARE(m->getLastError(), QString());
        QVERIFY(m->isTransferring());
        QCOMPARE(endSuspended(ending, m, reports), outcome);
        const QList<QJsonObject> posts = requestsOf(a.id, "POST");
        if (!outcome.isEmpty()) {
            QCOMPARE(posts.size(), 1);
            return;
        }
        // Once more, from a block boundary no lower than where the service
        // held the body (it may have read what was on its way after that).
        QCOMPARE(posts.size(), 2);
        static const QRegularExpression contentRange(QStringLiteral("^bytes (\\d+)-(\\d+)/(\\d+)$"));
        const QRegularExpressionMatch range = contentRange.match(header(posts.last(), "Content-Range"));
        QVERIFY2(range.hasMatch(), qPrintable(header(posts.last(), "Content-Range")));
        const qint64 resumedAt = range.captured(1).toLongLong();
        // Only a lower limit: bytes already on their way when the hold began may have been stored
        // as well, which moves the resume point up by whole blocks.
        QVERIFY2(resumedAt >= (heldAt - 1) - (heldAt - 1) % 16 && resumedAt % 16 == 0, qPrintable(range.captured(0)));
        QCOMPARE(range.captured(2).toLongLong(), encrypted - 1);
        const QString decrypted = m_work.filePath(a.id + ".openssl");
        // The stored file consists of two bodies here. It decrypts to the original only if the
        // second one continued with the right IV.
        QVERIFY(opensslDecrypt(storedFile(a.id).value("path").toString(), decrypted, a.key, a.iv));
        QVERIFY(sameFiles(decrypted, a.path));
    }

    // Qt sends a body again on a fresh connection when the first one drops:
    // the second copy must continue the chain from the start as well.
    void bodySentAgainIsTheSame()
    {
        const Attachment a = attachment(3 * 1024 * 1024 + 5);
        // The fault strikes once. The first POST is cut and the repeated one passes, so the upload
        // reports success although two requests were made.
        QVERIFY(fault("cut", a.id, "POST", randomCut(CryptoFile::encryptedSize(a.size))));
        QCOMPARE(uploadOutcome(a, newMessage()), QString());
        QCOMPARE(requestsOf(a.id, "POST").size(), 2);
        const QString decrypted = m_work.filePath(a.id + ".openssl");
        QVERIFY(opensslDecrypt(storedFile(a.id).value("path").toString(), decrypted, a.key, a.iv));
        QVERIFY(sameFiles(decrypted, a.path));
    }

    void uploadResumesAfterACut()
    {
        const Attachment a = attachment(3 * 1024 * 1024 + 5);
        const qint64 encrypted = CryptoFile::encryptedSize(a.size);
        const qint64 cut = randomCut(encrypted);
        // Every attempt Qt makes is cut at the same point.
        QVERIFY(fault("cut", a.id, "POST", cut, 100));
        const QSharedPointer<Message> m = newMessage();
        QVERIFY(!uploadOutcome(a, m).isEmpty());
        QVERIFY(m_server->command({{"cmd", "clear_file_faults"}}));
        QCOMPARE(qint64(storedFile(a.id).value("size").toDouble()), cut);
        // With fewer bytes reported as sent the next attempt would not resume but begin at 0, and
        // the checks below would test nothing.
        QVERIFY2(m->getTransferredBytes() >= 31, "the cut upload reported no progress");

        // The same message again: it carries the progress that the resume builds on.
        QCOMPARE(uploadOutcome(a, m), QString());
        // The block with the last held byte is sent again, even if it is complete. A cut at
        // 1000000 makes 999999 the last byte, which is 15 bytes into its block, so the upload
        // resumes at 999984.
        const qint64 last = cut - 1;
        const qint64 resumedAt = last - last % 16;
        const QJsonObject post = lastRequestOf(a.id, "POST");
        QCOMPARE(header(post, "Content-Range"),
                 QStringLiteral("bytes %0-%1/%2").arg(resumedAt).arg(encrypted - 1).arg(encrypted));
        QCOMPARE(header(post, "Content-Length"), QString::number(encrypted - resumedAt));
        const QJsonObject stored = storedFile(a.id);
        const QString decrypted = m_work.filePath(a.id + ".openssl");
        QVERIFY(opensslDecrypt(stored.value("path").toString(), decrypted, a.key, a.iv));
        QVERIFY(sameFiles(decrypted, a.path));
    }

    // The service holds all but the last few bytes: the resume sends the
    // final block alone, which is pure padding when the size is a multiple of 16.
    void uploadResumesInTheLastBlock_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::newRow("multiple of 16") << qint64(1024 * 1024);
        QTest::newRow("not a multiple of 16") << qint64(1024 * 1024 + 5);
    }

    void uploadResumesInTheLastBlock()
    {
        QFETCH(qint64, size);
        const Attachment a = attachment(size);
        const qint64 encrypted = CryptoFile::encryptedSize(a.size);
        // Both sizes encrypt to 1048592 bytes. The cut at 1048584 leaves half of the last block
        // with the service, and the resume goes back to its start at 1048576, 16 bytes before the
        // end.
        QVERIFY(faultAt("cut", a.id, "POST", encrypted - 8, 100));
        const QSharedPointer<Message> m = newMessage();
        QVERIFY(!uploadOutcome(a, m).isEmpty());
        QVERIFY(m_server->command({{"cmd", "clear_file_faults"}}));
        QCOMPARE(uploadOutcome(a, m), QString());
        const QJsonObject last = lastRequestOf(a.id, "POST");
        QCOMPARE(header(last, "Content-Range"),
                 QStringLiteral("bytes %0-%1/%2").arg(encrypted - 16).arg(encrypted - 1).arg(encrypted));
        QCOMPARE(header(last, "Content-Length"), QStringLiteral("16"));
        const QJsonObject stored = storedFile(a.id);
        QCOMPARE(qint64(stored.value("size").toDouble()), encrypted);
        const QString decrypted = m_work.filePath(a.id + ".openssl");
        QVERIFY(opensslDecrypt(stored.value("path").toString(), decrypted, a.key, a.iv));
        QVERIFY(sameFiles(decrypted, a.path));
    }

    void downloadResumesAfterACut()
    {
        Attachment a = attachment(3 * 1024 * 1024 + 9);
        QCOMPARE(uploadOutcome(a, newMessage()), QString());
        const qint64 cut = randomCut(CryptoFile::encryptedSize(a.size));
        // A download retries by itself, so the fault has to outlast those retries for the cut to
        // be reported.
        QVERIFY(faultAt("cut", a.id, "GET", cut, 100));
        const QSharedPointer<Message> m = newMessage();
        QVERIFY(!downloadOutcome(a, m, "resumed.bin").isEmpty());
        QVERIFY(m_server->command({{"cmd", "clear_file_faults"}}));
        const qint64 held = m->getTransferredBytes();
        // Only whole blocks are decrypted, so the count is a multiple of 16 and may lie below the
        // cut.
        QVERIFY(held > 0 && held <= cut && held % 16 == 0);
        // Until the final block plain and encrypted positions are the same, so the size of the
        // partial file is also the position to resume from.
        QCOMPARE(QFileInfo(m->getFilePath()).size(), held);
        QVERIFY(m->getFilePath().endsWith(".tmp"));

        QCOMPARE(downloadOutcome(a, m, "resumed.bin"), QString());
        QCOMPARE(header(lastRequestOf(a.id, "GET"), "Range"), QStringLiteral("bytes=%0-").arg(held));
        QCOMPARE(m->getFilePath(), m_downloads + "/resumed.bin");
        QVERIFY(sameFiles(m->getFilePath(), a.path));
        QVERIFY(!QFile::exists(m_downloads + "/resumed.bin.tmp"));
    }

    // The cut is met by the first POST, by the ones Qt sends again on its
    // own, and by the retries that resume from what the service holds. No
    // attempt counts as done before the service's answer; the last retry
    // comes from a message as a restart loads it.
    void uploadCutFourTimesReachesThePeer()
    {
        const Attachment a = attachment(8 * 1024 * 1024);
        const qint64 encrypted = CryptoFile::encryptedSize(a.size);
        QVERIFY(faultAt("cut", a.id, "POST", encrypted / 2, 4));
        // Not const, unlike in the other tests: each failed attempt replaces it with a newly
        // loaded message.
        QSharedPointer<Message> m = newMessage();
        int finished = 0;
        QString text;
        for (int attempt = 0; attempt < 6; ++attempt) {
            // New spies for each round, because the message they watch changes.
            Reports reports(m.data());
            QVERIFY(upload(a, m));
            text = outcome(m, reports);
            finished += reports.finished.count();
            if (text.isEmpty())
                break;
            // The error has to name a cause: neither the bare prefix nor one that ends in error
            // code 0 will do.
            QVERIFY2(text.startsWith("Error uploading: ") && !text.endsWith("(0)")
                         && text.size() > int(qstrlen("Error uploading: ")),
                     qPrintable(text));
            // The cut body had been partly handed to the network, but that may not show as
            // complete.
            QVERIFY2(m->getProgress() < 1.0f, qPrintable(QString::number(m->getProgress())));
            QVERIFY(!m->isFileTransferFinished());
            QVERIFY(m->getTransferredBytes() >= 31);
            const QSharedPointer<Message> loaded = newMessage();
            // Only the progress and the byte count are carried over, and the byte array stays
            // empty. Resuming has to work from these and from what the service answers.
            loaded->setProgress(m->getProgress(), m->getTransferredBytes(), QByteArray(), false);
            m = loaded;
        }
        QCOMPARE(text, QString());
        QCOMPARE(finished, 1);
        QCOMPARE(m->getProgress(), 1.0f);
        const QList<QJsonObject> posts = requestsOf(a.id, "POST");
        // Four cut requests and the one that got through, however they were split between Qt's
        // repeats and the rounds of this loop.
        QCOMPARE(posts.size(), 5);
        // Whole-number division rounds down to the block: half of 8388624 is 4194312, the last
        // held byte is 4194311, and its block starts at 4194304.
        const qint64 resumedAt = (encrypted / 2 - 1) / 16 * 16;
        QCOMPARE(header(posts.last(), "Content-Range"),
                 QStringLiteral("bytes %0-%1/%2").arg(resumedAt).arg(encrypted - 1).arg(encrypted));

        const QSharedPointer<Message> received = newMessage();
        QCOMPARE(downloadOutcome(a, received, "cut-four-times.bin"), QString());
        QVERIFY(sameFiles(received->getFilePath(), a.path));
    }

    // A download cut midway goes on from its partial file by itself a few
    // times; past those it reports the cut, and the next attempt resumes.
    void downloadResumesByItself_data()
    {
        QTest::addColumn<int>("cuts");
        QTest::addColumn<bool>("byItself");
        // Up to three cuts are bridged without a report. The fourth one ends the attempt.
        QTest::newRow("one cut") << 1 << true;
        QTest::newRow("three cuts") << 3 << true;
        QTest::newRow("four cuts") << 4 << false;
    }

    void downloadResumesByItself()
    {
        QFETCH(int, cuts);
        QFETCH(bool, byItself);
        const Attachment a = attachment(8 * 1024 * 1024 + 7);
        QCOMPARE(uploadOutcome(a, newMessage()), QString());
        const qint64 half = CryptoFile::encryptedSize(a.size) / 2;
        QVERIFY(faultAt("cut", a.id, "GET", half, cuts));
        const QSharedPointer<Message> m = newMessage();
        const QString name = QStringLiteral("by-itself-%0.bin").arg(cuts);
        const QString text = downloadOutcome(a, m, name);
        QList<QJsonObject> gets = requestsOf(a.id, "GET");
        if (byItself) {
            QCOMPARE(text, QString());
        } else {
            // The cut answer had already begun with status 206, which is no error. The text has to
            // name the broken connection instead.
            QVERIFY2(text.startsWith("Download error: ") && !text.contains("Partial Content")
                         && !text.contains("(206)") && text.size() > int(qstrlen("Download error: ")),
                     qPrintable(text));
            // One request from the start and three that resumed by themselves, each of them cut.
            QCOMPARE(gets.size(), cuts);
            QVERIFY(m->getTransferredBytes() > 0 && m->getTransferredBytes() <= half);
            QCOMPARE(QFileInfo(m->getFilePath()).size(), m->getTransferredBytes());
            QCOMPARE(downloadOutcome(a, m, name), QString());
            gets = requestsOf(a.id, "GET");
        }
        // Holds for every row: one request for each cut and a last one that completes the file,
        // whether it was sent automatically or by the second attempt.
        QCOMPARE(gets.size(), cuts + 1);
        QCOMPARE(header(gets.first(), "Range"), QStringLiteral("bytes=0-"));
        // No request after the first may start over: each has to go on from the partial file.
        for (int i = 1; i < gets.size(); ++i) {
            const QString range = header(gets.at(i), "Range");
            QVERIFY2(range != QStringLiteral("bytes=0-") && range.startsWith("bytes="), qPrintable(range));
        }
        QCOMPARE(m->getFilePath(), m_downloads + "/" + name);
        QVERIFY(sameFiles(m->getFilePath(), a.path));
        QVERIFY(!QFile::exists(m->getFilePath() + ".tmp"));
    }

    void fileChangedDuringUploadFails()
    {
        // Large enough that socket buffers cannot take the rest while held.
        const Attachment a = attachment(32 * 1024 * 1024);
        QVERIFY(fault("hold", a.id, "POST", 256 * 1024));
        const QSharedPointer<Message> m = newMessage();
        Reports reports(m.data());
        QVERIFY(upload(a, m));
        QVERIFY(!m_server->waitForRecord("file_held", TestWait::kEvent).isEmpty());
        QFile plain(a.path);
        QVERIFY(plain.open(QIODevice::Append));
        plain.write("changed");
        // Closing writes the change to disk before the release lets the upload read on.
        plain.close();
        QVERIFY(m_server->command({{"cmd", "release"}}));
        // The comparison is exact and includes the space at the end of the text.
        QCOMPARE(outcome(m, reports), QStringLiteral("Read file error: File was modified "));
        // What was sent belongs to the old content. The count goes back to 0, so a later attempt
        // does not continue it with bytes of the changed file.
        QCOMPARE(m->getTransferredBytes(), qint64(0));
        QCOMPARE(m->getProgress(), 0.0f);
    }

    void cancelling_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("closeAll");
        QTest::addColumn<QString>("text");
        QTest::newRow("upload") << "POST" << false << "Uploading canceled";
        QTest::newRow("download") << "GET" << false << "Downloading canceled";
        QTest::newRow("upload, all closed") << "POST" << true << "Uploading canceled";
        QTest::newRow("download, all closed") << "GET" << true << "Downloading canceled";
    }

    void cancelling()
    {
        QFETCH(QString, method);
        QFETCH(bool, closeAll);
        QFETCH(QString, text);
        const Attachment a = attachment(8 * 1024 * 1024);
        // A download needs something on the server first. This has to come before the hold is
        // ordered.
        if (method == "GET")
            QCOMPARE(uploadOutcome(a, newMessage()), QString());
        m_server->clearRecords();
        QVERIFY(fault("hold", a.id, method, 64 * 1024));
        const QSharedPointer<Message> m = newMessage();
        Reports reports(m.data());
        QVERIFY(method == "GET" ? download(a, m, "cancelled.bin") : upload(a, m));
        QVERIFY(!m_server->waitForRecord("file_held", TestWait::kEvent).isEmpty());
        // An id no transfer has changes nothing.
        QVERIFY(QMetaObject::invokeMethod(m_service.get(), "cancle", Q_ARG(qulonglong, 999999)));
        // The service lives in this thread, so the call above has already run when the count is
        // read.
        QCOMPARE(m_service->runningTransfers(), 1);
        QVERIFY(closeAll ? QMetaObject::invokeMethod(m_service.get(), "close")
                         : QMetaObject::invokeMethod(m_service.get(), "cancle", Q_ARG(qulonglong, m->getId())));
        // Canceling is reported through the error signal, with a text that depends on the
        // direction. The held body is not released first: the cancel has to work while the server
        // is silent.
        QCOMPARE(outcome(m, reports), text);
    }

    void closeEndsEveryTransfer()
    {
        const Attachment up = attachment(8 * 1024 * 1024);
        const Attachment down = attachment(8 * 1024 * 1024);
        QCOMPARE(uploadOutcome(down, newMessage()), QString());
        m_server->clearRecords();
        QVERIFY(fault("hold", up.id, "POST", 64 * 1024));
        QVERIFY(fault("hold", down.id, "GET", 64 * 1024));
        const QSharedPointer<Message> mu = newMessage();
        const QSharedPointer<Message> md = newMessage();
        Reports ru(mu.data());
        Reports rd(md.data());
        QVERIFY(upload(up, mu) && download(down, md, "closed.bin"));
        // Both bodies have to be under way, otherwise the close could meet a transfer that has not
        // started.
        QVERIFY(m_server->waitForCount("file_held", 2, TestWait::kEvent));
        QVERIFY(QMetaObject::invokeMethod(m_service.get(), "close"));
        // This wait ends only when no transfer is running, so the download is over as well when
        // its own outcome is read.
        QCOMPARE(outcome(mu, ru), QStringLiteral("Uploading canceled"));
        QCOMPARE(outcome(md, rd), QStringLiteral("Downloading canceled"));
    }

    void downloadFailuresKeepThePartialFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("removed") << "remove" << "The file has been removed from the server";
        QTest::newRow("short body") << "short" << "Download error: the file arrived incomplete";
        QTest::newRow("wrong key") << "key" << "Download error: the file does not decrypt";
        QTest::newRow("resume answered 200") << "full_body" << "Download error: the server did not resume the file";
        QTest::newRow("unknown id") << "unknown" << "Download error: Not Found (404)";
    }

    void downloadFailuresKeepThePartialFile()
    {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        Attachment a = attachment(1024 * 1024 + 3);
        // The unknown row skips the upload, so the server has never heard of the id.
        if (kind != "unknown")
            QCOMPARE(uploadOutcome(a, newMessage()), QString());
        const QSharedPointer<Message> m = newMessage();
        if (kind == "full_body") {
            // A partial file to resume first.
            QVERIFY(faultAt("cut", a.id, "GET", 300000, 100));
            QVERIFY(!downloadOutcome(a, m, "failing.bin").isEmpty());
            QVERIFY(m_server->command({{"cmd", "clear_file_faults"}}));
            QVERIFY(m->getTransferredBytes() > 0);
        }
        if (kind == "remove")
            QVERIFY(m_server->command({{"cmd", "remove_file"}, {"id", a.id}}));
        if (kind == "short" || kind == "full_body")
            QVERIFY(fault(kind, a.id, "GET", 16));
        // Replaced only after the upload, which used the right key. The changed key fails at the
        // last block, so the whole body arrives before the error shows.
        if (kind == "key")
            a.key = keyFailingTheLastBlock(a);
        // 0 in all rows but the one that prepared a partial file.
        const qint64 before = m->getTransferredBytes();
        QCOMPARE(downloadOutcome(a, m, "failing.bin"), text);
        // The path names an existing partial file in every row, even where the server sent no
        // content.
        QVERIFY(m->getFilePath().endsWith(".tmp"));
        QVERIFY(QFile::exists(m->getFilePath()));
        // An answer of 200 carries the file from its first byte. Appending it would spoil the
        // partial file, so both count and size have to be what they were.
        if (kind == "full_body") {
            QCOMPARE(m->getTransferredBytes(), before);
            QCOMPARE(QFileInfo(m->getFilePath()).size(), before);
        }
    }

    // A final name that cannot be taken fails the download; the whole file
    // waits in its partial file and the next attempt only moves it.
    void failedMoveKeepsTheFileForTheNextAttempt()
    {
        const Attachment a = attachment(70000);
        QCOMPARE(uploadOutcome(a, newMessage()), QString());
        const QString blocked = m_downloads + "/blocked.bin";
        // The folder is not empty, so it cannot simply be replaced by the file. It does not lead
        // to a numbered name either: the move is tried to this very path.
        QVERIFY(QDir().mkpath(blocked + "/inside"));
        const QSharedPointer<Message> m = newMessage();
        QCOMPARE(downloadOutcome(a, m, "blocked.bin"),
                 QStringLiteral("Cannot move the downloaded file to %0").arg(blocked));
        // The partial file is already decrypted and complete. Only its name is still missing.
        QVERIFY(sameFiles(m->getFilePath(), a.path));
        QVERIFY(QDir(blocked).removeRecursively());
        // Counted before the second attempt and compared after it: an equal number shows that
        // nothing was fetched again.
        const int gets = requestsOf(a.id, "GET").size();
        QCOMPARE(downloadOutcome(a, m, "blocked.bin"), QString());
        QCOMPARE(m->getFilePath(), blocked);
        QVERIFY(sameFiles(blocked, a.path));
        QCOMPARE(requestsOf(a.id, "GET").size(), gets);
    }

    // A peer's ".bash_aliases" is never saved hidden (with the home folder as
    // the download folder the shell would run it), nor over a file there.
    void peerFileIsNeverHidden()
    {
        const Attachment a = attachment(1000);
        QCOMPARE(uploadOutcome(a, newMessage()), QString());
        // Takes the name that ".bash_aliases" is turned into, so the download has to move on to a
        // number as well.
        QFile mine(m_downloads + "/_bash_aliases");
        QVERIFY(mine.open(QIODevice::WriteOnly) && mine.write("mine") == 4);
        mine.close();
        const QSharedPointer<Message> m = newMessage();
        QCOMPARE(downloadOutcome(a, m, ".bash_aliases"), QString());
        QCOMPARE(m->getFilePath(), m_downloads + "/_bash_aliases (1)");
        QVERIFY(sameFiles(m->getFilePath(), a.path));
        QVERIFY(!QFileInfo::exists(m_downloads + "/.bash_aliases"));
        // Read back to show that the older file kept its content.
        QVERIFY(mine.open(QIODevice::ReadOnly));
        QCOMPARE(mine.readAll(), QByteArray("mine"));
    }

    void peerFileNameStaysInTheDownloadFolder()
    {
        const Attachment a = attachment(1000);
        QCOMPARE(uploadOutcome(a, newMessage()), QString());
        const QSharedPointer<Message> m = newMessage();
        QCOMPARE(downloadOutcome(a, m, "../../x"), QString());
        QCOMPARE(m->getFilePath(), m_downloads + "/x");
        QVERIFY(sameFiles(m->getFilePath(), a.path));
        // The path that the name would have led to from the download folder has to stay empty.
        QVERIFY(!QFile::exists(QDir(m_downloads).absoluteFilePath("../../x")));
    }

    void malformedKeysAreRefused_data()
    {
        QTest::addColumn<bool>("uploading");
        QTest::addColumn<int>("keySize");
        QTest::addColumn<int>("ivSize");
        QTest::newRow("upload, short key") << true << 31 << 16;
        QTest::newRow("download, short key") << false << 16 << 16;
        QTest::newRow("download, long IV") << false << 32 << 32;
        QTest::newRow("download, no IV") << false << 32 << 0;
    }

    void malformedKeysAreRefused()
    {
        QFETCH(bool, uploading);
        QFETCH(int, keySize);
        QFETCH(int, ivSize);
        Attachment a = attachment(100);
        // Joining two of each allows left() to cut values that are too long as well as too short
        // or empty.
        a.key = (newKey() + newKey()).left(keySize);
        a.iv = (newIv() + newIv()).left(ivSize);
        const QSharedPointer<Message> m = newMessage();
        const QString text = uploading ? uploadOutcome(a, m) : downloadOutcome(a, m, "refused.bin");
        QCOMPARE(text, QStringLiteral("The file key or IV is malformed"));
        // Requests of any method count here: the check comes before anything is sent.
        QVERIFY(requestsOf(a.id).isEmpty());
    }

    void fileThatCannotBeOpenedIsNotSent()
    {
        Attachment a = attachment(100);
        a.path = m_work.filePath("does-not-exist");
        // A missing file gets the same text as one that cannot be opened for another reason.
        QCOMPARE(uploadOutcome(a, newMessage()), QStringLiteral("Error: The file is currently in use"));
        QVERIFY(requestsOf(a.id, "POST").isEmpty());
    }

    void onlyTheDeploymentAuthorityIsTrusted()
    {
        VarnoServer rogue;
        QVERIFY(rogue.start(m_pki, "rogue"));
        // The address is shared by the whole service, so it is changed only for this one upload.
        FileTransferer::setServerUrl(QStringLiteral("127.0.0.1:%0").arg(rogue.port()));
        const Attachment a = attachment(100);
        const QString text = uploadOutcome(a, newMessage());
        // Put back before the checks: a failed check leaves the function at once, and the later
        // tests would then talk to the wrong server.
        FileTransferer::setServerUrl(QStringLiteral("127.0.0.1:%0").arg(m_server->port()));
        QVERIFY2(text.startsWith(QStringLiteral("Error uploading: ")), qPrintable(text));
        // The connection fails in the TLS handshake, so no request with its headers gets as far as
        // the server.
        QCOMPARE(rogue.count("file_request"), 0);
    }

    // A manager that reports the network unreachable is replaced; its
    // running transfer still ends with its report, and the image checker
    // is told of the new one.
    void renewedManagerKeepsRunningTransfers()
    {
        const Attachment held = attachment(8 * 1024 * 1024);
        QCOMPARE(uploadOutcome(held, newMessage()), QString());
        m_server->clearRecords();
        // Keeps a download running on the old manager while the new one takes over.
        QVERIFY(fault("hold", held.id, "GET", 64 * 1024));
        const QSharedPointer<Message> first = newMessage();
        Reports firstReports(first.data());
        QVERIFY(download(held, first, "renewal.bin"));
        QVERIFY(!m_server->waitForRecord("file_held", TestWait::kEvent).isEmpty());

        // A QPointer turns null when its object is deleted, which lets the end of this test see
        // when the old manager goes.
        QPointer<QNetworkAccessManager> old = m_service->getAccessManager();
        QSignalSpy renewed(m_service.get(), &FileTransferer::accessManagerRenewed);
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        old->setNetworkAccessible(QNetworkAccessManager::NotAccessible);
        QT_WARNING_POP
        const Attachment next = attachment(1000);
        const QSharedPointer<Message> second = newMessage();
        Reports secondReports(second.data());
        // The change of manager comes with the next transfer, not with the lost network itself.
        QVERIFY(upload(next, second));
        QVERIFY(TestWait::forSignals(renewed));
        QVERIFY(renewed.first().first().value<QNetworkAccessManager*>() == m_service->getAccessManager());
        QVERIFY(m_service->getAccessManager() != old);
        // The old manager has to stay alive here: deleting it would end the held download with it.
        QVERIFY(old);

        // Released before either outcome is read, because outcome() waits until no transfer runs,
        // and the held download counts among them.
        QVERIFY(m_server->command({{"cmd", "release"}}));
        QCOMPARE(outcome(second, secondReports), QString());
        QCOMPARE(outcome(first, firstReports), QString());
        QVERIFY(sameFiles(first->getFilePath(), held.path));
        // With its last transfer finished the old manager is deleted. That may take another turn
        // of the event loop, so it is waited for.
        QTRY_VERIFY(!old);
    }
};

VARNO_REGISTER_TEST(TestFileTransferer)
#include "tst_filetransferer.moc"
