#include "tests/protocol/messaging/PeerProcess.h"
#include "tests/support/ScriptProcess.h"
#include "tests/support/TestPki.h"
#include "tests/support/TestRegistry.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <memory>
#include <sodium.h>

// A download over HTTPS from the test server while the websocket to that
// server is cut: the download waits for the session and then fetches the
// rest by itself, ending with the sender's bytes; a log-out still ends it.
class TestDownloadResume : public QObject
{
    Q_OBJECT
private:
    static constexpr int kLong = 120000;
    static constexpr int kFileSize = 4 * 1024 * 1024 + 7;
    static constexpr int kHoldAt = 2 * 1024 * 1024;

    TestPki m_pki;
    std::unique_ptr<ScriptProcess> m_server;
    PeerProcess m_alice;
    PeerProcess m_bob;
    qint64 m_chat = 0;

    // Alice sends a file of random bytes whose download the server holds
    // halfway; Bob starts it. Its content, and Bob's local id of the message
    // (0 when something failed).
    QByteArray sendHeldFile(const QString& name, qint64& localId)
    {
        localId = 0;
        QByteArray content(kFileSize, Qt::Uninitialized);
        randombytes_buf(content.data(), std::size_t(content.size()));
        QFile file(QDir(m_alice.folder()).filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return {};
        file.close();
        m_server->clearRecords();
        if (!m_server->command({{"cmd", "file_fault"}, {"method", "GET"}, {"at", kHoldAt}, {"kind", "hold"}}))
            return {};
        m_alice.send(QStringLiteral("send_file %1 %2").arg(m_chat).arg(file.fileName()).toUtf8());
        const QJsonObject received = m_bob.waitFor(
            "received", [name](const QJsonObject& r) { return r["file_name"].toString() == name; }, kLong);
        localId = received["local_id"].toVariant().toLongLong();
        m_bob.send(QStringLiteral("download %1 %2").arg(m_chat).arg(localId).toUtf8());
        if (m_server->waitForRecord("file_held", kLong).isEmpty())
            localId = 0;
        return content;
    }

    // The ranges Bob asked for, in order ("" for the whole file).
    QStringList getRanges() const
    {
        QStringList ranges;
        for (const QJsonObject& r : m_server->records(QStringLiteral("file_request"))) {
            if (r["method"].toString() == QLatin1String("GET"))
                ranges << r["headers"].toObject()["Range"].toString();
        }
        return ranges;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(sodium_init() >= 0);
        m_server = std::make_unique<ScriptProcess>();
        const QString error = startPeerServer(m_pki, *m_server);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QString failure;
        m_chat = startChatPair(m_alice, m_bob, m_server->port(), m_pki.certificatePath("ca"), {}, failure);
        QVERIFY2(m_chat != 0, qPrintable(failure));
    }

    void cleanup()
    {
        if (m_server) {
            m_server->command({{"cmd", "clear_file_faults"}});
            m_server->command({{"cmd", "release"}});
        }
    }

    void downloadSurvivesALostConnection()
    {
        qint64 localId = 0;
        const QByteArray content = sendHeldFile(QStringLiteral("across-a-reconnect.bin"), localId);
        QVERIFY(!content.isEmpty());
        QVERIFY2(localId != 0, qPrintable(m_bob.errors()));

        // The websocket goes; the held download's own connection stays as it is.
        QVERIFY(m_server->command({{"cmd", "drop"}}));
        QVERIFY(!m_bob.waitFor("connection", field("up", false), kLong).isEmpty());
        QVERIFY2(!m_bob.waitFor("contacts", {}, kLong).isEmpty(), qPrintable(m_bob.errors()));
        QVERIFY(m_server->command({{"cmd", "release"}}));

        const QJsonObject downloaded = m_bob.waitFor("downloaded", field("local_id", localId), kLong);
        QVERIFY2(!downloaded.isEmpty(), qPrintable(m_bob.errors()));
        QCOMPARE(downloaded["error"].toString(), QString());
        QFile arrived(downloaded["path"].toString());
        QVERIFY(arrived.open(QIODevice::ReadOnly));
        QCOMPARE(QCryptographicHash::hash(arrived.readAll(), QCryptographicHash::Sha256),
                 QCryptographicHash::hash(content, QCryptographicHash::Sha256));
        // The rest was asked for from where the first request stopped, not from the start.
        const QStringList ranges = getRanges();
        QCOMPARE(ranges.size(), 2);
        QCOMPARE(ranges.first(), QStringLiteral("bytes=0-"));
        QVERIFY2(ranges.last().startsWith("bytes=") && ranges.last() != QLatin1String("bytes=0-"),
                 qPrintable(ranges.join(", ")));
    }

    // A log-out ends a running download with its "canceled" report.
    void logOutCancelsADownload()
    {
        qint64 localId = 0;
        QVERIFY(!sendHeldFile(QStringLiteral("cut-by-a-log-out.bin"), localId).isEmpty());
        QVERIFY2(localId != 0, qPrintable(m_bob.errors()));
        m_bob.send("log_out");
        const QJsonObject downloaded = m_bob.waitFor("downloaded", field("local_id", localId), kLong);
        QVERIFY2(!downloaded.isEmpty(), qPrintable(m_bob.errors()));
        QCOMPARE(downloaded["error"].toString(), QStringLiteral("Downloading canceled"));
        QVERIFY(m_server->command({{"cmd", "release"}}));
        QCOMPARE(getRanges().size(), 1);
    }
};

VARNO_REGISTER_TEST(TestDownloadResume)
#include "tst_downloadresume.moc"
