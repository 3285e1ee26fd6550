#include "tests/protocol/messaging/PeerProcess.h"
#include "tests/support/ScriptProcess.h"
#include "tests/support/TestNet.h"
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

// A file message whose upload, or whose message after the upload, an
// interruption and a restart of the client cut off: the new client takes it
// up by itself, and the peer gets the file once, whole. An upload or a
// download cut off by a lost server connection goes on by itself too.
class TestUploadResume : public QObject
{
    Q_OBJECT
private:
    static inline const int kLong = 120000 * TestWait::timeFactor();
    static constexpr int kFileSize = 4 * 1024 * 1024 + 7;
    static constexpr int kFaultAt = 2 * 1024 * 1024;
    // The network layer may try a cut POST again by itself: those tries are
    // cut too, and what is left of the faults goes before the restart.
    static constexpr int kCuts = 4;
    static constexpr int kUploading = 1;

    TestPki m_pki;
    std::unique_ptr<ScriptProcess> m_server;
    PeerProcess m_alice;
    PeerProcess m_bob;
    qint64 m_chat = 0;

    static PeerProcess::Match named(const QString& name)
    {
        return [name](const QJsonObject& r) { return r["file"].toBool() && r["file_name"].toString() == name; };
    }

    // A file of random bytes in Alice's folder; its content.
    QByteArray writeFile(const QString& name)
    {
        return writeRandomFile(QDir(m_alice.folder()).filePath(name), kFileSize);
    }

    // Alice sends a file of random bytes whose download the server holds
    // halfway; Bob starts it. Its content, and Bob's local id of the message
    // (0 when something failed).
    QByteArray sendHeldFile(const QString& name, qint64& localId)
    {
        localId = 0;
        const QString path = QDir(m_alice.folder()).filePath(name);
        const QByteArray content = writeRandomFile(path, kFileSize);
        if (content.isEmpty())
            return {};
        m_server->clearRecords();
        if (!m_server->command({{"cmd", "file_fault"}, {"method", "GET"}, {"at", kFaultAt}, {"kind", "hold"}}))
            return {};
        m_alice.send(QStringLiteral("send_file %1 %2").arg(m_chat).arg(path).toUtf8());
        const QJsonObject received = m_bob.waitFor(
            "received", [name](const QJsonObject& r) { return r["file_name"].toString() == name; }, kLong);
        localId = received["local_id"].toVariant().toLongLong();
        m_bob.send(QStringLiteral("download %1 %2").arg(m_chat).arg(localId).toUtf8());
        if (m_server->waitForRecord("file_held", kLong).isEmpty())
            localId = 0;
        return content;
    }

    // Bob downloads the file of a received message: the sha256 of what
    // arrived, empty when the download failed.
    QByteArray bobDownloads(const QJsonObject& received)
    {
        m_bob.send(QStringLiteral("download %1 %2").arg(m_chat).arg(received["local_id"].toVariant().toLongLong()).toUtf8());
        const QJsonObject downloaded = m_bob.waitFor("downloaded", {}, kLong);
        QFile arrived(downloaded["path"].toString());
        if (!downloaded["error"].toString().isEmpty() || !arrived.open(QIODevice::ReadOnly))
            return {};
        return QCryptographicHash::hash(arrived.readAll(), QCryptographicHash::Sha256);
    }

    // The ranges Bob asked for, in order ("" for the whole file), once the
    // server's records of his requests have come.
    QStringList getRanges()
    {
        QStringList ranges;
        if (!m_server->catchUp())
            return ranges;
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
            m_server->command({{"cmd", "clear_faults"}});
            m_server->command({{"cmd", "release"}});
        }
    }

    void interruptedFileMessageArrivesOnceAfterARestart_data()
    {
        QTest::addColumn<QString>("interruption");
        QTest::newRow("upload cut, then quit") << "cut";
        QTest::newRow("upload held, then killed") << "killed";
        QTest::newRow("uploaded, message unanswered, then quit") << "unanswered";
    }
    void interruptedFileMessageArrivesOnceAfterARestart()
    {
        QFETCH(QString, interruption);
        const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression("\\W+"), "-")
            + QStringLiteral(".bin");
        const QByteArray content = writeFile(name);
        QVERIFY(!content.isEmpty());
        m_server->clearRecords();
        if (interruption == QLatin1String("unanswered"))
            QVERIFY(m_server->command({{"cmd", "fault"}, {"action", "send_message"}, {"kind", "silent"}}));
        else
            QVERIFY(m_server->command({{"cmd", "file_fault"}, {"method", "POST"}, {"at", kFaultAt},
                                       {"kind", interruption == QLatin1String("cut") ? "cut" : "hold"},
                                       {"count", interruption == QLatin1String("cut") ? kCuts : 1}}));

        m_alice.send(QStringLiteral("send_file %1 %2").arg(m_chat).arg(QDir(m_alice.folder()).filePath(name)).toUtf8());
        if (interruption == QLatin1String("cut")) {
            QVERIFY(!m_server->waitForRecord("file_cut", kLong).isEmpty());
            const QJsonObject failed = m_alice.waitFor("uploaded", {}, kLong);
            QVERIFY2(!failed["error"].toString().isEmpty(), QJsonDocument(failed).toJson(QJsonDocument::Compact).constData());
            m_alice.stop();
        } else if (interruption == QLatin1String("killed")) {
            QVERIFY(!m_server->waitForRecord("file_held", kLong).isEmpty());
            m_alice.kill();
            QVERIFY(m_server->command({{"cmd", "release"}}));
        } else {
            QVERIFY(!m_server->waitForRecord("file_stored", kLong).isEmpty());
            QVERIFY(!m_server->waitForRecord("request", kLong, field("action", "send_message")).isEmpty());
            m_alice.stop();
        }
        QCOMPARE(m_bob.count("received", named(name)), 0);
        QVERIFY(m_server->command({{"cmd", "clear_file_faults"}}));

        QVERIFY(m_alice.start("alice", m_server->port(), m_pki.certificatePath("ca"), {"--resume"}));
        QVERIFY2(!m_alice.waitFor("contacts", {}, kLong).isEmpty(), qPrintable(m_alice.errors()));
        const QJsonObject received = m_bob.waitFor("received", named(name), kLong);
        QVERIFY2(!received.isEmpty(), qPrintable(m_alice.errors()));
        QVERIFY(received["verified"].toBool());

        QCOMPARE(bobDownloads(received), QCryptographicHash::hash(content, QCryptographicHash::Sha256));

        // Once: a text sent after it arrives behind it, and the file came one time.
        const QString after = QStringLiteral("behind the file, %1").arg(interruption);
        m_alice.send(QStringLiteral("send %1 %2").arg(m_chat).arg(after).toUtf8());
        QVERIFY(!m_bob.waitFor("received", field("text", after), kLong).isEmpty());
        QCOMPARE(m_bob.count("received", named(name)), 1);
        m_alice.send(QStringLiteral("stored %1").arg(m_chat).toUtf8());
        // Alice keeps it once, with the server's id, and nothing left uploading.
        const QJsonArray rows = m_alice.waitFor("stored", {}, kLong)["messages"].toArray();
        const QByteArray listed = QJsonDocument(rows).toJson(QJsonDocument::Compact);
        int kept = 0;
        for (const QJsonValue& row : rows) {
            kept += row["server_id"] == received["server_id"] ? 1 : 0;
            QVERIFY2(row["status"].toInt() != kUploading, listed.constData());
        }
        QVERIFY2(kept == 1, listed.constData());
    }

    // An upload the user canceled waits for a click: a restart neither
    // uploads it nor sends its message.
    void canceledUploadStaysAfterARestart()
    {
        const QString name = QStringLiteral("canceled.bin");
        QVERIFY(!writeFile(name).isEmpty());
        m_server->clearRecords();
        QVERIFY(m_server->command({{"cmd", "file_fault"}, {"method", "POST"}, {"at", kFaultAt}, {"kind", "hold"}}));
        m_alice.send(QStringLiteral("send_file %1 %2").arg(m_chat).arg(QDir(m_alice.folder()).filePath(name)).toUtf8());
        const QJsonObject held = m_server->waitForRecord("file_held", kLong);
        QVERIFY(!held.isEmpty());
        m_alice.send("stored " + QByteArray::number(m_chat));
        qint64 uploading = 0;
        for (const QJsonValue& row : m_alice.waitFor("stored", {}, kLong)["messages"].toArray()) {
            if (row["status"].toInt() == kUploading)
                uploading = row["local_id"].toVariant().toLongLong();
        }
        QVERIFY(uploading != 0);
        m_alice.send("cancel " + QByteArray::number(uploading));
        const QJsonObject canceled = m_alice.waitFor("uploaded", {}, kLong);
        QCOMPARE(canceled["error"].toString(), QStringLiteral("Uploading canceled"));
        QVERIFY(m_server->command({{"cmd", "release"}}));
        m_alice.stop();
        QVERIFY(m_server->command({{"cmd", "clear_file_faults"}}));
        m_server->clearRecords();

        QVERIFY(m_alice.start("alice", m_server->port(), m_pki.certificatePath("ca"), {"--resume"}));
        QVERIFY2(!m_alice.waitFor("contacts", {}, kLong).isEmpty(), qPrintable(m_alice.errors()));
        const QString after = QStringLiteral("behind the canceled file");
        m_alice.send(QStringLiteral("send %1 %2").arg(m_chat).arg(after).toUtf8());
        QVERIFY(!m_bob.waitFor("received", field("text", after), kLong).isEmpty());
        QCOMPARE(m_bob.count("received", named(name)), 0);
        QCOMPARE(m_server->waitForRecord("file_request", 2000), QJsonObject());
        m_alice.send("stored " + QByteArray::number(m_chat));
        bool kept = false;
        for (const QJsonValue& row : m_alice.waitFor("stored", {}, kLong)["messages"].toArray())
            kept |= row["local_id"].toVariant().toLongLong() == uploading && row["status"].toInt() == kUploading;
        QVERIFY(kept);
    }

    // An upload while the websocket to the server drops: it waits, shown
    // with its progress and the wait for the connection, never as canceled,
    // while the client signs in again, and then goes on by itself; the peer
    // gets the file once, whole.
    void uploadPausedByALostConnectionGoesOn()
    {
        m_alice.stop();
        QVERIFY(m_alice.start("alice", m_server->port(), m_pki.certificatePath("ca"), {"--resume", "--windows"}));
        QVERIFY2(!m_alice.waitFor("contacts", {}, kLong).isEmpty(), qPrintable(m_alice.errors()));
        m_alice.send("window " + QByteArray::number(m_chat));
        QVERIFY(!m_alice.waitFor("window", {}, kLong).isEmpty());
        const QString name = QStringLiteral("across-a-lost-connection.bin");
        const QString path = QDir(m_alice.folder()).filePath(name);
        const QByteArray content = writeFile(name);
        QVERIFY(!content.isEmpty());
        m_server->clearRecords();
        QVERIFY(m_server->command({{"cmd", "file_fault"}, {"method", "POST"}, {"at", kFaultAt}, {"kind", "hold"}}));
        m_alice.send(QStringLiteral("send_file %1 %2").arg(m_chat).arg(path).toUtf8());
        QVERIFY(!m_server->waitForRecord("file_held", kLong).isEmpty());

        // The sessions come back only when the test lets them: the paused upload can be looked at.
        QVERIFY(m_server->command({{"cmd", "fault"}, {"action", "authorize"}, {"kind", "hold"}, {"count", 2}}));
        QVERIFY(m_server->command({{"cmd", "drop"}}));
        QVERIFY(!m_alice.waitFor("connection", field("up", false), kLong).isEmpty());
        QVERIFY(!m_alice.waitFor("connection", field("up", true), kLong).isEmpty());
        // Both clients' sign-ins are held (Alice's and Bob's, in either order): a release
        // before Bob's arrived would leave his session held for good.
        QVERIFY(m_server->waitForCount("held", 2, kLong));
        // The page from this file's block on: the blocks above belong to earlier uploads.
        const auto pageText = [this, name] {
            m_alice.send("page " + QByteArray::number(m_chat));
            const QString text = m_alice.waitFor("page", {}, kLong)["text"].toString();
            return text.mid(text.lastIndexOf(name));
        };
        const auto isPath = [path](const QJsonObject& r) { return r["path"].toString() == path; };
        const QString paused = pageText();
        QVERIFY2(paused.contains(name) && paused.contains(QLatin1String("%, waiting for the connection]")),
                 qPrintable(paused));
        QVERIFY2(!paused.contains(QLatin1String("cancel"), Qt::CaseInsensitive), qPrintable(paused));
        QCOMPARE(m_alice.count("uploaded", isPath), 0);

        QVERIFY(m_server->command({{"cmd", "release"}}));
        QVERIFY2(!m_alice.waitFor("contacts", {}, kLong).isEmpty(), qPrintable(m_alice.errors()));
        const QJsonObject uploaded = m_alice.waitFor("uploaded", isPath, kLong);
        QCOMPARE(uploaded["error"].toString(), QString());
        const QJsonObject received = m_bob.waitFor("received", named(name), kLong);
        QVERIFY2(!received.isEmpty(), qPrintable(m_alice.errors()));
        QCOMPARE(bobDownloads(received), QCryptographicHash::hash(content, QCryptographicHash::Sha256));
        // Once, and the user was told of nothing but the progress.
        const QString after = QStringLiteral("behind the paused file");
        m_alice.send(QStringLiteral("send %1 %2").arg(m_chat).arg(after).toUtf8());
        QVERIFY(!m_bob.waitFor("received", field("text", after), kLong).isEmpty());
        QCOMPARE(m_bob.count("received", named(name)), 1);
        QCOMPARE(m_alice.count("uploaded", isPath), 1);
        const QString finished = pageText();
        QVERIFY2(finished.contains(QLatin1String("[100%]")), qPrintable(finished));
        QVERIFY2(!finished.contains(QLatin1String("waiting")), qPrintable(finished));
        QVERIFY2(!finished.contains(QLatin1String("cancel"), Qt::CaseInsensitive), qPrintable(finished));
        // The resumed POST went on from what the service held.
        QStringList ranges;
        QVERIFY(m_server->catchUp());
        for (const QJsonObject& r : m_server->records(QStringLiteral("file_request")))
            if (r["method"].toString() == QLatin1String("POST"))
                ranges << r["headers"].toObject()["Content-Range"].toString();
        QCOMPARE(ranges.size(), 2);
        QVERIFY2(!ranges.last().startsWith(QLatin1String("bytes 0-")), qPrintable(ranges.join(", ")));
    }

    // A download over HTTPS from the test server while the websocket to that
    // server is cut: the download waits for the session and then fetches the
    // rest by itself, ending with the sender's bytes.
    void downloadSurvivesALostConnection()
    {
        qint64 localId = 0;
        const QByteArray content = sendHeldFile(QStringLiteral("across-a-reconnect.bin"), localId);
        QVERIFY(!content.isEmpty());
        QVERIFY2(localId != 0, qPrintable(m_bob.errors()));

        // Part of the file is on Bob's disk before the cut (the server has
        // written it; a busy Bob may not have read it yet).
        const QFileInfo partial(QDir(m_bob.folder()).filePath(QStringLiteral("downloads/across-a-reconnect.bin.tmp")));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partial.filePath()).size() > 0, kLong);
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

    // A log-out ends a running download with its "canceled" report (Bob stays
    // logged out: this goes last).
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

VARNO_REGISTER_TEST(TestUploadResume)
#include "tst_uploadresume.moc"
