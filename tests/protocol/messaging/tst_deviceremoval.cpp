#include "tests/protocol/messaging/PeerProcess.h"
#include "tests/support/ScriptProcess.h"
#include "tests/support/TestPki.h"
#include "tests/support/TestRegistry.h"

#include <QDir>
#include <QJsonArray>
#include <QtTest>

#include <memory>

// Bob has two devices; he deletes the second one. The chat keys that device
// held end with it, on Alice's side and on Bob's own: what either of them
// sends next is read by the devices that remain and not by the removed one.
// The server holds each device's private key and tries every message with
// it, as the removed device would with the copy it keeps.
class TestDeviceRemoval : public QObject
{
    Q_OBJECT
private:
    static inline const int kLong = 120000 * TestWait::timeFactor();

    TestPki m_pki;
    std::unique_ptr<ScriptProcess> m_server;
    PeerProcess m_alice;
    PeerProcess m_bob;
    PeerProcess m_bobSecond;
    qint64 m_chat = 0;
    qint64 m_bobDevice = 0;
    qint64 m_secondDevice = 0;
    qint64 m_aliceDevice = 0;

    // The device's id, its private key handed to the server.
    qint64 exportKey(PeerProcess& peer)
    {
        const QString file = QDir(peer.folder()).filePath(QStringLiteral("exported-device-key.pem"));
        peer.send("export_key " + file.toLocal8Bit());
        const QJsonObject exported = peer.waitFor("exported", {}, kLong);
        const qint64 device = exported["device_id"].toVariant().toLongLong();
        if (!exported["ok"].toBool()
            || !m_server->command({{"cmd", "device_private_key"}, {"device_id", device}, {"pem_file", file}}))
            return 0;
        return device;
    }

    // The devices whose key opened the message of this text.
    QList<qint64> readers(const QString& text) const
    {
        QList<qint64> devices;
        for (const QJsonObject& r : m_server->records(QStringLiteral("server_decrypted"))) {
            if (r["text"].toString() == text)
                devices.append(r["device_id"].toVariant().toLongLong());
        }
        std::sort(devices.begin(), devices.end());
        return devices;
    }

    // Sends a text and waits until `reader` stored it; the devices that could open it.
    QList<qint64> sendAndRead(PeerProcess& sender, PeerProcess& reader, const QString& text)
    {
        sender.send(QStringLiteral("send %1 %2").arg(m_chat).arg(text).toUtf8());
        if (reader.waitFor("received", field("text", text), kLong).isEmpty())
            return {-1};
        // The server tried every key before it relayed the message.
        return readers(text);
    }

    static QList<qint64> sorted(QList<qint64> ids)
    {
        std::sort(ids.begin(), ids.end());
        return ids;
    }

private slots:
    void initTestCase()
    {
        m_server = std::make_unique<ScriptProcess>();
        const QString error = startPeerServer(m_pki, *m_server);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QString failure;
        m_chat = startChatPair(m_alice, m_bob, m_server->port(), m_pki.certificatePath("ca"), {}, failure);
        QVERIFY2(m_chat != 0, qPrintable(failure));
        QVERIFY(m_bobSecond.start("bob", m_server->port(), m_pki.certificatePath("ca"), {"--sign-in"}));
        QVERIFY2(!m_bobSecond.waitFor("ready", {}, 180000 * TestWait::timeFactor()).isEmpty(), qPrintable(m_bobSecond.errors()));
        QVERIFY2(!m_bobSecond.waitFor("contacts", {}, kLong).isEmpty(), qPrintable(m_bobSecond.errors()));
        // Alice and Bob's first device learn of the second one from a fresh contact list.
        for (PeerProcess* peer : {&m_alice, &m_bob}) {
            peer->stop();
            QVERIFY(peer->start(peer == &m_alice ? "alice" : "bob", m_server->port(), m_pki.certificatePath("ca"),
                                {"--resume"}));
            QVERIFY2(!peer->waitFor("contacts", {}, kLong).isEmpty(), qPrintable(peer->errors()));
        }
        m_aliceDevice = exportKey(m_alice);
        m_bobDevice = exportKey(m_bob);
        m_secondDevice = exportKey(m_bobSecond);
        QVERIFY(m_aliceDevice && m_bobDevice && m_secondDevice);
        QVERIFY(m_bobDevice != m_secondDevice);
    }

    void removedDeviceCannotReadWhatComesNext()
    {
        // Before: every device reads what either side sends.
        const QList<qint64> all = sorted({m_aliceDevice, m_bobDevice, m_secondDevice});
        QCOMPARE(sendAndRead(m_alice, m_bob, QStringLiteral("from Alice before the removal")), all);
        QCOMPARE(sendAndRead(m_bob, m_alice, QStringLiteral("from Bob before the removal")), all);

        m_server->clearRecords();
        m_bob.send("delete_device " + QByteArray::number(m_secondDevice));
        const QJsonObject devices = m_bob.waitFor("devices", {}, kLong);
        QVERIFY2(!devices.isEmpty() && !devices["error"].toBool(), qPrintable(m_bob.errors()));
        QVERIFY(!devices["ids"].toArray().contains(m_secondDevice));
        // Alice hears of it too; a reply on her connection comes after the push.
        QVERIFY(!m_server->waitForRecord("push", kLong, [this](const QJsonObject& r) {
                              const QJsonObject push = r["push"].toObject();
                              return push["event"].toString() == QLatin1String("device_deleted")
                                  && push["device_id"].toVariant().toLongLong() == m_secondDevice;
                          }).isEmpty());
        m_alice.send("search bob");
        QVERIFY(!m_alice.waitFor("found", {}, kLong).isEmpty());

        // After: the remaining devices read on, the removed one reads nothing new.
        const QList<qint64> remaining = sorted({m_aliceDevice, m_bobDevice});
        QCOMPARE(sendAndRead(m_alice, m_bob, QStringLiteral("from Alice after the removal")), remaining);
        QCOMPARE(sendAndRead(m_bob, m_alice, QStringLiteral("from Bob after the removal")), remaining);
        QCOMPARE(sendAndRead(m_alice, m_bob, QStringLiteral("again from Alice")), remaining);
    }
};

VARNO_REGISTER_TEST(TestDeviceRemoval)
#include "tst_deviceremoval.moc"
