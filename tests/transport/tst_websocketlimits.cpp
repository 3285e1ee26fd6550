#include "core/Deployment.h"
#include "tests/support/ScopedThread.h"
#include "tests/support/TestRegistry.h"
#include "tests/support/TestSupport.h"
#include "tests/transport/WebSocketTestClient.h"
#include "transport/WebSocket.h"
#include "transport/WebSocketWrapper.h"

#include <QJsonArray>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <memory>
#include "tests/support/Waits.h"

namespace {
const QString kHost = QStringLiteral("127.0.0.1");
constexpr int kMaxMessage = int(WebSocketWrapper::kMaxMessageBytes);
// A hard limit of its own, so that a message past it stays cheap to make.
constexpr qint64 kHardLimit = 64 * 1024 * 1024;
}

// What a connection bounds and names: keep-alive timers that end with their
// connection, the memory of messages waiting for a busy receiver, the largest
// message, and the server's name in the handshake.
class TestWebSocketLimits : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestPki> m_pki;

    bool open(WebSocketTestClient& client, const QString& host, LoopbackServer& server)
    {
        client.socket->open(host, QString::number(server.port()));
        return TestWait::forSignals(client.connected);
    }

private slots:
    void initTestCase()
    {
        m_pki = std::make_unique<TestPki>();
        QVERIFY(m_pki->isValid());
        QVERIFY2(m_pki->createCa(QStringLiteral("ca")), qPrintable(m_pki->lastError()));
        QVERIFY(m_pki->createServerCertificate(QStringLiteral("server"), QStringLiteral("ca"),
                                               {kHost, QStringLiteral("localhost")}));
        Deployment::overrideCaForTesting(m_pki->certificatePem(QStringLiteral("ca")));
    }

    void timersOfAFailedConnectionStop()
    {
        LoopbackServer server;
        QVERIFY(server.start(*m_pki, QStringLiteral("server")));
        const quint16 port = server.port();
        WebSocketTestClient client;
        client.socket->setTimerIntervalsForTesting(100, 3000, 3000);
        client.reconnectOnError();
        QVERIFY(open(client, kHost, server));

        // An outage several ping intervals long.
        server.kill();
        QTRY_VERIFY_WITH_TIMEOUT(client.countErrors(QStringLiteral("connect: ")) >= 6, TestWait::kEvent);
        QVERIFY(server.start(*m_pki, QStringLiteral("server"), port));
        QTRY_COMPARE_WITH_TIMEOUT(client.connected.count(), 2, TestWait::kEvent);

        // The new connection outlives the old one's pong and handshake
        // timeouts: pings go on and nothing reconnects.
        QVERIFY(server.waitForCount(QStringLiteral("ping"), 40));
        QCOMPARE(server.count(QStringLiteral("connected")), 1);
        QCOMPARE(client.connected.count(), 2);
        QVERIFY(client.socket->isOpen());
        QCOMPARE(client.countErrors(QStringLiteral("on_ping")), 0);
    }

    void readingPausesWhileTheReceiverIsBehind()
    {
        LoopbackServer server;
        QVERIFY(server.start(*m_pki, QStringLiteral("server")));
        QStringList heads;   // written in the worker thread, read after it stopped
        QAtomicInt received;
        QSemaphore opened;
        QSemaphore busy;     // holds the worker while it is busy
        ScopedThread worker; // stops before what the worker writes to goes
        const auto unblock = qScopeGuard([&busy] { busy.release(); }); // before the worker is stopped
        auto* socket = new WebSocket(QString::fromUtf8(Deployment::caCertificatePem()));
        // Reading goes on while messages fit in the spool, and pauses beyond.
        const qint64 spoolLimit = 8 * 1024 * 1024;
        socket->setSpoolLimitForTesting(spoolLimit);
        socket->moveToThread(&worker);
        worker.start();
        connect(socket, &WebSocket::textMessageReceived, socket, [&heads, &received](const QString& text) {
            heads << text.section(QLatin1Char(':'), 0, 0);
            ++received;
        });
        connect(socket, &WebSocket::connected, socket, [&opened] { opened.release(); });
        QMetaObject::invokeMethod(socket, [socket, port = server.port()] {
            socket->open(kHost, QString::number(port));
        });
        QVERIFY(opened.tryAcquire(1, TestWait::kEvent));

        // The worker is busy while 40 messages of 1 MB arrive.
        QMetaObject::invokeMethod(socket, [&busy] { busy.acquire(); });
        const int count = 40;
        const int size = 1024 * 1024;
        QVERIFY(server.pushGenerated(size, count));
        QTRY_VERIFY_WITH_TIMEOUT(socket->isReadingPausedForTesting(), TestWait::kEvent);
        const qint64 waiting = socket->queuedBytesForTesting();
        QVERIFY2(waiting > qint64(WebSocketWrapper::kMaxQueuedBytes), qPrintable(QString::number(waiting)));
        QVERIFY2(waiting <= qint64(WebSocketWrapper::kMaxQueuedBytes) + size, qPrintable(QString::number(waiting)));

        // Once the worker catches up, every message arrives, in order.
        busy.release();
        QTRY_COMPARE_WITH_TIMEOUT(received.loadRelaxed(), count, TestWait::kEvent);
        QVERIFY(!socket->isReadingPausedForTesting());
        connect(socket, &QObject::destroyed, &worker, &QThread::quit, Qt::DirectConnection);
        socket->deleteLater();
        QVERIFY(worker.wait(TestWait::kEvent));
        QStringList expected;
        for (int i = 0; i < count; ++i)
            expected << QString::number(i);
        QCOMPARE(heads, expected);
    }

    // A message past the limit is read to its end without being kept: the
    // receiver hears what it was in its place among the messages, and the
    // connection stays. Only one past the hard limit ends the connection,
    // after the receiver heard what was read of it.
    void dropsMessagesOverTheLimit_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("raw");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("connectionStays");
        QTest::newRow("largest accepted") << kMaxMessage << false << true << true;
        QTest::newRow("one byte more") << kMaxMessage + 1 << false << false << true;
        QTest::newRow("50 MB deflated frame compressing poorly") << 50 * 1024 * 1024 << true << false << true;
        QTest::newRow("past the hard limit") << int(kHardLimit) + 1 << true << false << false;
    }

    void dropsMessagesOverTheLimit()
    {
        QFETCH(int, size);
        QFETCH(bool, raw);
        QFETCH(bool, accepted);
        QFETCH(bool, connectionStays);
        LoopbackServer server;
        QVERIFY(server.start(*m_pki, QStringLiteral("server")));
        WebSocketTestClient client;
        client.reconnectOnError();
        client.socket->setHardLimitForTesting(kHardLimit);
        QVERIFY(open(client, kHost, server));

        QVERIFY(raw ? server.pushRawFrame(size, true) : server.pushGenerated(size));
        if (accepted) {
            QTRY_COMPARE_WITH_TIMEOUT(client.messages.count(), 1, TestWait::kEvent);
            QCOMPARE(client.messages.first().first().toString().size(), size);
            QVERIFY(client.errors.isEmpty());
            return;
        }
        if (connectionStays) {
            // Generous: the test server makes the 50 MB frame in Python, slow on a busy machine.
            QTRY_COMPARE_WITH_TIMEOUT(client.tooLarge.count(), 1, TestWait::kEvent);
            const QJsonObject summary = client.tooLarge.first().first().toJsonObject();
            QCOMPARE(summary["bytes"].toVariant().toLongLong(), qint64(size));
            QVERIFY(!summary["well_formed"].toBool());   // letters, not JSON
            QVERIFY(server.push(QStringLiteral("small again")));
            QTRY_COMPARE(client.messages.count(), 1);
            QCOMPARE(client.messages.first().first().toString(), QStringLiteral("small again"));
            QVERIFY(client.errors.isEmpty());
            QCOMPARE(client.connected.count(), 1);
            QCOMPARE(server.count(QStringLiteral("disconnected")), 0);
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!client.errors.isEmpty(), TestWait::kEvent);
        QCOMPARE(client.errorTexts().first(),
                 QStringLiteral("read: message larger than %1 bytes").arg(kHardLimit));
        QCOMPARE(client.tooLarge.count(), 1);
        const QJsonObject summary = client.tooLarge.first().first().toJsonObject();
        QVERIFY(summary["cut_short"].toBool());
        QVERIFY(!summary["well_formed"].toBool());
        QVERIFY(summary["bytes"].toVariant().toLongLong() > kHardLimit);
        QVERIFY(!server.waitForRecord(QStringLiteral("disconnected")).isEmpty());
        // The client comes back and the new connection works.
        QTRY_COMPARE_WITH_TIMEOUT(client.connected.count(), 2, TestWait::kEvent);
        QVERIFY(server.push(QStringLiteral("small again")));
        QTRY_COMPARE(client.messages.count(), 1);
        QCOMPARE(client.messages.first().first().toString(), QStringLiteral("small again"));
    }

    // A message that stalls part way (its bytes stop, and the pings go
    // unanswered inside it) is given up with its connection: what came of it
    // is handed on cut short first, as at the hard limit, naming its request,
    // the items read whole and the one it stopped in, so that the page it
    // answers can skip that item by its id. The client comes back.
    void aMessageGivenUpIsHandedOnCutShort()
    {
        const int factor = TestWait::timeFactor();
        LoopbackServer server;
        QVERIFY(server.start(*m_pki, QStringLiteral("server")));
        WebSocketTestClient client;
        client.reconnectOnError();
        client.socket->setTimerIntervalsForTesting(200 * factor, 1000 * factor, 10000 * factor);
        QVERIFY(open(client, kHost, server));
        QStringList order;
        QObject::connect(client.socket.get(), &WebSocket::messageTooLarge, [&order] { order << "cut"; });
        QObject::connect(client.socket.get(), &WebSocket::disconnected, [&order] { order << "disconnected"; });
        QTest::ignoreMessage(QtInfoMsg, "Pong timeout");
        QVERIFY(server.command({{"cmd", "push_stalled"},
                                {"fields", QJsonObject{{"request_id", 41}}},
                                {"array", "messages"},
                                {"items", QJsonArray{QJsonArray{7, 100}, QJsonArray{8, 5000}}},
                                {"stall_after", 2000}}));
        QTRY_COMPARE_WITH_TIMEOUT(client.connected.count(), 2, TestWait::kEvent);
        QCOMPARE(order, (QStringList{"cut", "disconnected"}));
        const QJsonObject summary = client.tooLarge.first().first().toJsonObject();
        QVERIFY(summary["cut_short"].toBool());
        QCOMPARE(summary["request_id"].toInt(), 41);
        QCOMPARE(summary["bytes"].toInt(), 2000);
        const QJsonArray items = summary["items"].toArray();
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first()["id"].toInt(), 7);
        QCOMPARE(summary["open_item"]["in"].toString(), QStringLiteral("messages"));
        QCOMPARE(summary["open_item"]["id"].toInt(), 8);
        QVERIFY(client.messages.isEmpty());
    }

    // A JSON reply past the limit is known by its own bytes: its request id
    // and the id and size of each item, also while earlier messages wait in
    // the spool for a receiver that is behind; the messages around it arrive
    // in their order.
    void aDroppedReplyIsKnownByItsOwnBytes_data()
    {
        QTest::addColumn<bool>("receiverBehind");
        QTest::newRow("receiver keeps up") << false;
        QTest::newRow("receiver behind: through the spool") << true;
    }

    void aDroppedReplyIsKnownByItsOwnBytes()
    {
        QFETCH(bool, receiverBehind);
        LoopbackServer server;
        QVERIFY(server.start(*m_pki, QStringLiteral("server")));
        WebSocketTestClient client;
        QVERIFY(open(client, kHost, server));
        if (receiverBehind)
            QVERIFY(server.pushGenerated(1024 * 1024, 6));   // past kMaxQueuedBytes: the rest is spooled
        QStringList order;
        connect(client.socket.get(), &WebSocket::textMessageReceived, this,
                [&order](const QString& text) { order << text.left(8); });
        connect(client.socket.get(), &WebSocket::messageTooLarge, this,
                [&order](const QJsonObject&) { order << QStringLiteral("large"); });
        const QJsonArray items{QJsonArray{11, 1000}, QJsonArray{12, 5 * 1024 * 1024}, QJsonArray{13, 4 * 1024 * 1024}};
        QVERIFY(server.command({{"cmd", "push_json"}, {"fields", QJsonObject{{"request_id", 77}}}, {"items", items},
                                {"then", "after"}}, 2 * TestWait::kEvent));
        QTRY_COMPARE_WITH_TIMEOUT(client.tooLarge.count(), 1, TestWait::kEvent);
        QTRY_VERIFY_WITH_TIMEOUT(order.contains(QStringLiteral("after")), TestWait::kEvent);
        const QJsonObject summary = client.tooLarge.first().first().toJsonObject();
        QVERIFY(summary["well_formed"].toBool());
        QVERIFY(summary["items_complete"].toBool());
        QCOMPARE(summary["request_id"].toInt(), 77);
        const QJsonArray learned = summary["items"].toArray();
        QCOMPARE(learned.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(learned.at(i)["id"].toInt(), items.at(i).toArray().at(0).toInt());
            // {"id": N, "text": "..."}: the letters and 22 bytes around them.
            QCOMPARE(learned.at(i)["bytes"].toInt(), items.at(i).toArray().at(1).toInt() + 22);
        }
        QCOMPARE(order.mid(order.size() - 2), QStringList({QStringLiteral("large"), QStringLiteral("after")}));
        QVERIFY(client.errors.isEmpty());
        QCOMPARE(client.connected.count(), 1);
    }

    void namesTheServer_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QJsonValue>("serverName");
        QTest::newRow("by name") << QStringLiteral("localhost") << QJsonValue(QStringLiteral("localhost"));
        QTest::newRow("by address: no server name") << kHost << QJsonValue(QJsonValue::Null);
    }

    void namesTheServer()
    {
        QFETCH(QString, host);
        QFETCH(QJsonValue, serverName);
        LoopbackServer server;
        QVERIFY(server.start(*m_pki, QStringLiteral("server")));
        WebSocketTestClient client;
        QVERIFY(open(client, host, server));
        const QJsonObject hello = server.waitForRecord(QStringLiteral("connected"));
        QCOMPARE(hello.value("headers").toObject().value("Host").toString(),
                 host + QLatin1Char(':') + QString::number(server.port()));
        QCOMPARE(server.waitForRecord(QStringLiteral("sni")).value("name"), serverName);
    }

    void hostHeaderNamesThePortUnlessItIs443_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("expected");
        QTest::newRow("443") << "chat.example" << "443" << "chat.example";
        QTest::newRow("other port") << "chat.example" << "8443" << "chat.example:8443";
        QTest::newRow("IPv6 address") << "::1" << "8443" << "[::1]:8443";
    }

    void hostHeaderNamesThePortUnlessItIs443()
    {
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(WebSocketWrapper::hostHeader(host.toStdString(), port.toStdString())),
                 expected);
    }
};

VARNO_REGISTER_TEST(TestWebSocketLimits)
#include "tst_websocketlimits.moc"
