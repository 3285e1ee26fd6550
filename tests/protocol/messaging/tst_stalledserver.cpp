#include "tests/protocol/messaging/PeerProcess.h"
#include "tests/support/ScriptProcess.h"
#include "tests/support/TestNet.h"
#include "tests/support/TestPki.h"
#include "tests/support/TestRegistry.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <signal.h>

// Messages sent while the server process is stopped: the client's keep-alive
// gives up on the connection and connects again once the server goes on, and
// sends again what was left unsent.
class TestStalledServer : public QObject
{
    Q_OBJECT
private:
    // The clients notice a silent connection after a ping and a pong time.
    static inline const int kKeepAliveMs = 1500 * TestWait::timeFactor();
    static inline const int kLong = 120000 * TestWait::timeFactor();

    TestPki m_pki;
    std::unique_ptr<ScriptProcess> m_server;
    PeerProcess m_alice;
    PeerProcess m_bob;
    qint64 m_bobDevice = 0;
    qint64 m_chat = 0;

    static auto text(const QString& value)
    {
        return [value](const QJsonObject& r) { return r["text"].toString() == value; };
    }

    // Has Alice send a text: its local id, 0 when she took no message. A
    // client that is not signed in takes none (its windows lock the input),
    // and on a busy machine the short keep-alive of these tests may give up
    // on a connection that is only slow.
    qint64 trySend(const QString& value)
    {
        m_alice.send(QStringLiteral("send %1 %2").arg(m_chat).arg(value).toUtf8());
        return m_alice.waitFor("sent")["local_id"].toVariant().toLongLong();
    }

    // Sends a text as a user would: again once signed in when it was not taken.
    qint64 send(const QString& value)
    {
        qint64 localId = trySend(value);
        while (localId == 0 && !m_alice.waitFor("ready", {}, kLong).isEmpty())
            localId = trySend(value);
        return localId;
    }

    // The stored messages of the chat whose text is `value`.
    QList<QJsonObject> stored(PeerProcess& peer, const QString& value)
    {
        peer.send(QStringLiteral("stored %1").arg(m_chat).toUtf8());
        QList<QJsonObject> rows;
        for (const QJsonValue& row : peer.waitFor("stored", {}, kLong)["messages"].toArray()) {
            if (row["text"].toString() == value)
                rows.append(row.toObject());
        }
        return rows;
    }

    // For a failure's message: the last records of both clients and the ends of their logs.
    QString whatHappened() const
    {
        QString story;
        for (const auto& [name, peer] : {std::pair<const char*, const PeerProcess*>{"Alice", &m_alice}, {"Bob", &m_bob}}) {
            const QList<QJsonObject> records = peer->records();
            story += QStringLiteral("\n%1's last records:").arg(QLatin1String(name));
            for (const QJsonObject& r : records.mid(std::max(0, int(records.size()) - 20)))
                story += QLatin1Char('\n') + QString::fromUtf8(QJsonDocument(r).toJson(QJsonDocument::Compact)).left(200);
            story += QStringLiteral("\n%1's log:\n").arg(QLatin1String(name)) + peer->events();
        }
        return story;
    }

private slots:
    void initTestCase()
    {
        m_server = std::make_unique<ScriptProcess>();
        const QString error = startPeerServer(m_pki, *m_server);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QStringList keepAlive{"--keepalive", QString::number(kKeepAliveMs)};
        QString failure;
        m_chat = startChatPair(m_alice, m_bob, m_server->port(), m_pki.certificatePath("ca"), keepAlive, failure);
        QVERIFY2(m_chat != 0, qPrintable(failure));
        // Bob's device key goes to the server, which then reads each message as Bob's device would.
        const QString keyFile = QDir(m_bob.folder()).filePath("exported-device-key.pem");
        m_bob.send("export_key " + keyFile.toLocal8Bit());
        const QJsonObject exported = m_bob.waitFor("exported");
        QVERIFY(exported["ok"].toBool());
        m_bobDevice = exported["device_id"].toVariant().toLongLong();
        QVERIFY(m_server->command({{"cmd", "device_private_key"}, {"device_id", m_bobDevice}, {"pem_file", keyFile}}));
    }

    void cleanup()
    {
        if (m_server && m_server->processId() > 0)
            ::kill(pid_t(m_server->processId()), SIGCONT);
    }

    // Stops the server, runs `during` and lets the server go on once Alice
    // has given up on the connection and tried the stopped server again.
    void stall(const std::function<void()>& during)
    {
        const pid_t server = pid_t(m_server->processId());
        QCOMPARE(::kill(server, SIGSTOP), 0);
        during();
        QVERIFY(!m_alice.waitFor("connection", field("up", false), kLong).isEmpty());
        QTest::qWait(2 * kKeepAliveMs);
        QCOMPARE(::kill(server, SIGCONT), 0);
    }

    // Messages sent while the server stands still go out on a connection that
    // looks alive until the keep-alive gives up on it; the server reads the
    // first of them once it goes on. Each reaches Bob once and readable, and
    // Alice keeps each once, with the server's id.
    void messagesSentDuringAStallArriveOnce_data()
    {
        QTest::addColumn<bool>("newKey");
        QTest::newRow("under the key Bob holds") << false;
        QTest::newRow("under a new key") << true;
    }
    void messagesSentDuringAStallArriveOnce()
    {
        QFETCH(bool, newKey);
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
        // A message Bob reads; a reconnect then drops the chat's key.
        const QString before = QStringLiteral("before the stall %1").arg(tag);
        QVERIFY(send(before) != 0);
        const QJsonObject first = m_bob.waitFor("received", text(before), kLong);
        QVERIFY2(!first.isEmpty(), qPrintable(QStringLiteral("Bob did not receive \"%1\"").arg(before) + whatHappened()));
        QVERIFY(first["verified"].toBool());
        if (newKey) {
            stall([] {});
            QVERIFY(!QTest::currentTestFailed());
            QVERIFY(!m_alice.waitFor("connection", field("up", true), kLong).isEmpty());
            QVERIFY(!m_alice.waitFor("contacts", {}, kLong).isEmpty());
        }

        m_server->clearRecords();
        QStringList texts;
        QList<qint64> localIds;
        stall([&] {
            for (int i = 1; i <= 4; ++i) {
                texts << QStringLiteral("%1 message %2").arg(tag).arg(i);
                localIds << trySend(texts.last());
            }
        });
        QVERIFY(!QTest::currentTestFailed());
        // One typed after the keep-alive gave up on the connection (a busy
        // machine is slow to type) goes once signed in again.
        for (int i = 1; i < localIds.size(); ++i) {
            if (localIds[i] == 0)
                localIds[i] = send(texts[i]);
        }
        QVERIFY(!localIds.contains(0));

        for (const QString& t : texts) {
            const QJsonObject received = m_bob.waitFor("received", text(t), kLong);
            QVERIFY2(!received.isEmpty(), qPrintable(t + m_bob.errors()));
            QVERIFY(received["verified"].toBool());
            // What Bob's device receives from the server decrypts to the text.
            const QJsonObject read = m_server->waitForRecord("server_decrypted", kLong, [&](const QJsonObject& r) {
                return r["id"] == received["server_id"] && r["device_id"].toVariant().toLongLong() == m_bobDevice;
            });
            QCOMPARE(read["text"].toString(), t);
        }
        QCOMPARE(m_bob.count("received", [](const QJsonObject& r) {
            return r["text"].toString().startsWith(QLatin1String("[Decryption error"));
        }), 0);

        for (int i = 0; i < texts.size(); ++i) {
            const QString& t = texts[i];
            QCOMPARE(m_bob.count("received", text(t)), 1);
            // Alice's message ends sent: its window learns the server's id,
            // from the answer or, when the server held it already, from the
            // server's copy.
            const auto mine = [&](const QJsonObject& r) { return r["local_id"].toVariant().toLongLong() == localIds[i]; };
            QVERIFY2(TestNet::waitUntil([&] {
                         return m_alice.count("status", [&](const QJsonObject& r) {
                                    return mine(r) && r["status"].toString() == QLatin1String("sent");
                                })
                             == 1;
                     }, kLong),
                     qPrintable(t));
            QCOMPARE(m_alice.count("status", [&](const QJsonObject& r) {
                         return mine(r) && r["status"].toString() == QLatin1String("error");
                     }), 0);
            QList<QJsonObject> rows;
            QVERIFY(TestNet::waitUntil([&] {
                rows = stored(m_alice, t);
                return rows.size() == 1 && rows.first()["server_id"].toVariant().toLongLong() > 0;
            }, kLong));
            QCOMPARE(rows.first()["server_id"], m_bob.find("received", text(t))["server_id"]);
        }
        // The server had read the first message from the stalled connection
        // and refused it when it came again; Alice kept it all the same.
        QVERIFY(!m_server->waitForRecord("reply", kLong, [](const QJsonObject& r) {
                    return r["reply"].toObject()["type"].toString() == QLatin1String("message_already_sent");
                }).isEmpty());
        QCOMPARE(m_alice.count("withdrawn", [&](const QJsonObject& r) {
                     return localIds.contains(r["local_id"].toVariant().toLongLong());
                 }), 0);
        // Later messages go on under a key Bob holds.
        const QString after = QStringLiteral("after the stall %1").arg(tag);
        QVERIFY(send(after) != 0);
        QVERIFY(m_bob.waitFor("received", text(after), kLong)["verified"].toBool());
        QCOMPARE(m_bob.find("received", text(after))["text"].toString(), after);
    }

    // Alice is killed (SIGKILL) in the middle of a burst of her own messages:
    // some answered by the server, some taken by it with their answers
    // unheard, some not sent yet. Started again, she sends what her store
    // holds unsent: each message reaches Bob once, and Alice keeps each once,
    // with the server's id.
    void aSenderKilledInABurstSendsEachMessageOnce()
    {
        constexpr int kBurst = 300;
        const auto answered = [this] {
            return m_alice.count("status", [](const QJsonObject& r) { return r["status"] == "sent"; });
        };
        // The server answers the first third of the burst; it takes the
        // next message but keeps its answer. A chat's texts go out one at a
        // time, so when she dies one message is at the server unanswered
        // and the rest of the burst is not sent yet.
        QVERIFY(m_server->command({{"cmd", "fault"}, {"action", "send_message"}, {"kind", "hold"},
                                   {"processed", true}, {"skip", kBurst / 3}, {"count", kBurst}}));
        const int before = answered();
        const int heldBefore = m_server->count("held");
        m_alice.send(QStringLiteral("send_many %1 %2").arg(m_chat).arg(kBurst).toUtf8());
        QVERIFY2(TestNet::waitUntil([&] {
                     return answered() - before >= kBurst / 3 && m_server->count("held") - heldBefore >= 1;
                 }, kLong),
                 qPrintable(m_alice.errors()));
        m_alice.kill();
        QVERIFY(m_server->command({{"cmd", "clear_faults"}, {"action", "send_message"}}));
        QVERIFY(m_alice.start("alice", m_server->port(), m_pki.certificatePath("ca"),
                              {"--resume", "--keepalive", QString::number(kKeepAliveMs)}));

        const auto bulk = [](int i) { return QStringLiteral("bulk %1").arg(i); };
        QVERIFY2(TestNet::waitUntil([&] {
                     for (int i = 0; i < kBurst; ++i) {
                         if (m_bob.count("received", text(bulk(i))) == 0)
                             return false;
                     }
                     return true;
                 }, kLong),
                 qPrintable(m_alice.errors() + m_bob.errors()));
        QHash<QString, QJsonValue> serverIds;
        for (int i = 0; i < kBurst; ++i) {
            QCOMPARE(m_bob.count("received", text(bulk(i))), 1);
            QVERIFY(m_bob.find("received", text(bulk(i)))["verified"].toBool());
            serverIds.insert(bulk(i), m_bob.find("received", text(bulk(i)))["server_id"]);
        }
        // Alice's store ends with each text once, under the id Bob has: the
        // copies the server kept of those she sent again come with the
        // history (the newest at once, the older ones once asked for).
        m_alice.send("download_all");
        QVERIFY2(!m_alice.waitFor("history_downloaded", {}, kLong).isEmpty(), qPrintable(m_alice.errors()));
        QList<QJsonObject> rows;
        QVERIFY(TestNet::waitUntil([&] {
            m_alice.send(QStringLiteral("stored %1").arg(m_chat).toUtf8());
            rows.clear();
            for (const QJsonValue& row : m_alice.waitFor("stored", {}, kLong)["messages"].toArray()) {
                if (serverIds.contains(row["text"].toString()))
                    rows.append(row.toObject());
            }
            return rows.size() == kBurst && std::all_of(rows.cbegin(), rows.cend(), [](const QJsonObject& r) {
                       return r["server_id"].toVariant().toLongLong() > 0;
                   });
        }, kLong));
        for (const QJsonObject& row : rows)
            QCOMPARE(row["server_id"], serverIds.value(row["text"].toString()));
    }
};

VARNO_REGISTER_TEST(TestStalledServer)
#include "tst_stalledserver.moc"
