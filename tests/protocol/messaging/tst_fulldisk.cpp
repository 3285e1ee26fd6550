#include "tests/protocol/messaging/PeerProcess.h"
#include "tests/support/ScriptProcess.h"
#include "tests/support/SmallFilesystem.h"
#include "tests/support/TestPki.h"
#include "tests/support/TestRegistry.h"

#include <QFile>
#include <QtTest>

#include <memory>

// A client whose program folder lies on a small file system that the test
// fills to the last byte (a full disk) and empties again. Running, it tells
// the user that the disk is full and stores again once there is space; at its
// start, it keeps the saved sign-in and opens the account once it can.
class TestFullDisk : public QObject
{
    Q_OBJECT

    TestPki m_pki;
    std::unique_ptr<ScriptProcess> m_server;
    PeerProcess m_bob;
    std::unique_ptr<SmallFilesystem> m_disk;   // on Bob's folder, unmounted before it goes
    qint64 m_chat = 0;

    QByteArray sessionFile() const
    {
        QFile file(m_bob.folder() + QStringLiteral("/session"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        m_disk = std::make_unique<SmallFilesystem>(m_bob.folder(), 24);
        if (!m_disk->mounted())
            QSKIP(qPrintable(m_disk->error()));
        m_server = std::make_unique<ScriptProcess>();
        const QString started = startPeerServer(m_pki, *m_server);
        QVERIFY2(started.isEmpty(), qPrintable(started));
        QString error;
        m_chat = chatWithScriptedPeer(m_bob, "bob", *m_server, m_pki.certificatePath("ca"), "carol", error);
        QVERIFY2(m_chat != 0, qPrintable(error));
    }

    void cleanupTestCase()
    {
        m_bob.stop();
        if (m_disk)
            m_disk->release();
        m_disk.reset();
    }

    // A text that finds the disk full is not stored, and the user is told;
    // once there is space again the next text is stored, and the notice goes.
    void aFullDiskIsToldWhileRunning()
    {
        QVERIFY(m_disk->fill());
        const QList<qint64> lost = peerSends(*m_server, "carol", "bob", 1, 2000);
        QCOMPARE(lost.size(), 1);
        const QJsonObject told = m_bob.waitFor("storage");
        QVERIFY2(!told.isEmpty(), qPrintable(m_bob.events()));
        QVERIFY2(told["text"].toString().startsWith("The disk is full"), qPrintable(told["text"].toString()));

        QVERIFY(m_disk->release());
        const QList<qint64> next = peerSends(*m_server, "carol", "bob", 1, 2000);
        QCOMPARE(next.size(), 1);
        QVERIFY(!m_bob.waitFor("received", field("server_id", next.first())).isEmpty());
        QVERIFY(!m_bob.waitFor("storage", field("text", QString())).isEmpty());
    }

    // A start on a full disk does not open the account: the login page says
    // why, the saved sign-in stays, and the account opens by itself once
    // there is space, without the password.
    void aFullDiskAtStartKeepsTheSavedSignIn()
    {
        m_bob.stop();
        const QByteArray session = sessionFile();
        QVERIFY(!session.isEmpty() && session != QByteArray(session.size(), '\0'));
        QVERIFY(m_disk->fill());
        QVERIFY(m_bob.start("bob", m_server->port(), m_pki.certificatePath("ca"), {"--resume"}));
        // The connection's greeting aside, what the login page shows says why the account did not open.
        const QJsonObject answer = m_bob.waitFor("answer", [](const QJsonObject& r) {
            return r["text"].toString() != QLatin1String("Connected to server");
        });
        QVERIFY2(!answer.isEmpty(), qPrintable(m_bob.events()));
        QCOMPARE(sessionFile(), session);
        QVERIFY2(answer["text"].toString().startsWith("The account's data cannot be stored")
                     && answer["text"].toString().contains("Is the disk full?"),
                 qPrintable(answer["text"].toString()));
        QCOMPARE(m_bob.count("ready", [](const QJsonObject&) { return true; }), 0);

        QVERIFY(m_disk->release());
        QVERIFY2(!m_bob.waitFor("ready").isEmpty(), qPrintable(m_bob.events()));
        QCOMPARE(sessionFile(), session);
    }
};

VARNO_REGISTER_TEST(TestFullDisk)
#include "tst_fulldisk.moc"
