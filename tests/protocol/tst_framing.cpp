/*
 * Runs NetworkManager against a LoopbackServer over TLS and checks request ids, reply callbacks,
 * malformed frames, log masking, reconnects and closing. initTestCase creates the certificates
 * once and installs a message handler that collects log output in s_log; init then gives each test
 * its own server and an empty log, and cleanup takes both ends down again. Tests that need a
 * connection start with connectClient, act on the client or the server, and look at the result in
 * the server's records, the log or the client's signals. Signals arrive asynchronously, so a spy
 * has to exist before the step that triggers its signal.
 */
#include "core/Deployment.h"
#include "protocol/NetworkManager.h"
#include "tests/support/TempAppDir.h"
#include "tests/support/TestRegistry.h"
#include "tests/support/TestSupport.h"
#include "transport/WebSocket.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QMutex>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <memory>
#include "tests/support/Waits.h"

namespace {

// Everything the program logs while a test runs.
QMutex s_logMutex;
QStringList s_log;
QtMessageHandler s_previousHandler = nullptr;

// Qt calls the handler on whichever thread logs, hence the mutex. Nothing is passed on to the
// previous handler, so captured messages end up only in s_log.
void captureLog(QtMsgType, const QMessageLogContext&, const QString& message)
{
    QMutexLocker lock(&s_logMutex);
    s_log.append(message);
}

// Hands out a copy made under the lock, so callers can walk the lines while further messages are
// still being appended.
QStringList logLines()
{
    QMutexLocker lock(&s_logMutex);
    return s_log;
}

// Counts matching lines, not matches: a line that holds the needle twice adds 1.
int countLines(const QString& needle)
{
    int n = 0;
    for (const QString& line : logLines())
        n += line.contains(needle) ? 1 : 0;
    return n;
}

} // namespace

// The protocol client against the loopback server over real TLS.
class TestFraming : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempAppDir> m_dir;
    TestPki m_pki;
    std::unique_ptr<LoopbackServer> m_server;
    std::unique_ptr<NetworkManager> m_client;

    // Needs the server that init started, since the port is asked from it. The spy is set up
    // before open() so that the signal cannot slip past it.
    void connectClient()
    {
        m_client = std::make_unique<NetworkManager>();
        QSignalSpy connected(m_client.get(), &NetworkManager::connected);
        m_client->open(QUrl(QStringLiteral("wss://127.0.0.1:%1").arg(m_server->port())));
        QVERIFY(TestWait::forSignals(connected));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_pki.createCa("ca"));
        QVERIFY(m_pki.createServerCertificate("server", "ca", {"127.0.0.1", "localhost"}));
        // Has to happen before the first client connects, because the server's certificate is
        // signed by this CA alone.
        Deployment::overrideCaForTesting(m_pki.certificatePem("ca"));
        s_previousHandler = qInstallMessageHandler(captureLog);
    }

    // If initTestCase failed before it installed the capture, the saved handler is still null, and
    // passing null gives Qt's default handler back.
    void cleanupTestCase() { qInstallMessageHandler(s_previousHandler); }

    // QtTest runs this before each test function and again for each data row. The log is cleared
    // last, so lines logged while the server starts do not count towards a test.
    void init()
    {
        m_dir = std::make_unique<TempAppDir>();
        m_server = std::make_unique<LoopbackServer>();
        QVERIFY(m_server->start(m_pki, "server"));
        QMutexLocker lock(&s_logMutex);
        s_log.clear();
    }

    void cleanup()
    {
        // The client goes first, while its server still runs. In the other order it would live to
        // see its connection lost.
        m_client.reset();
        m_server.reset();
        m_dir.reset();
    }

    void requestIdsRiseAcrossAReconnect()
    {
        connectClient();
        m_client->syncTime();
        m_client->syncTime();
        QVERIFY(m_server->waitForTextFrames(2));

        QSignalSpy reconnecting(m_client.get(), &NetworkManager::reconnecting);
        QSignalSpy connected(m_client.get(), &NetworkManager::connected);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(m_server->dropConnections());
        QTRY_VERIFY_WITH_TIMEOUT(reconnecting.count() >= 1, TestWait::kEvent);
        QTRY_VERIFY_WITH_TIMEOUT(connected.count() >= 1, TestWait::kEvent);
        // The clock starts before the connections are dropped, so it covers the whole wait. The
        // bound lies 500 ms under the 5 s because a timer may fire slightly early.
        QVERIFY2(clock.elapsed() >= 4500, "reconnected before the 5 s timer ran out");
        m_client->syncTime();
        QVERIFY(m_server->waitForTextFrames(3));

        QList<qint64> ids;
        for (const QJsonObject& request : m_server->requests()) {
            QCOMPARE(request.value("action").toString(), QString("get_time_difference"));
            ids << request.value("request_id").toVariant().toLongLong();
        }
        // The first request of a new client has id 2. Two requests before the drop take 2 and 3,
        // and the one after the reconnect takes 4: the count goes on and does not start over at 2.
        QCOMPARE(ids, (QList<qint64>{2, 3, 4}));
    }

    void replyReachesExactlyItsCallback()
    {
        connectClient();
        QVERIFY(m_server->script("first", QJsonObject{{"value", 1}}));
        QVERIFY(m_server->script("second", QJsonObject{{"value", 2}}));
        // Lists rather than plain numbers, so that a callback that ran twice would show as a
        // second entry.
        QList<int> first, second;
        QJsonObject a{{"action", "first"}};
        QJsonObject b{{"action", "second"}};
        const quint64 idA = m_client->sendRequest(a, [&](const QJsonObject& r) { first << r.value("value").toInt(); });
        m_client->sendRequest(b, [&](const QJsonObject& r) { second << r.value("value").toInt(); });
        QCOMPARE(a.value("request_id").toVariant().toULongLong(), idA); // the caller's object carries its id
        QTRY_COMPARE(first.size() + second.size(), 2);
        QCOMPARE(first, QList<int>{1});
        QCOMPARE(second, QList<int>{2});

        // A second reply under an id that was answered already goes nowhere.
        QSignalSpy parsed(m_client->webSocket(), &WebSocket::textMessageReceived);
        QVERIFY(m_server->push(QJsonDocument(QJsonObject{{"request_id", qint64(idA)}, {"value", 9}}).toJson()));
        QTRY_VERIFY_WITH_TIMEOUT(parsed.count() >= 1, TestWait::kEvent);
        // The spy only proves that the frame reached the socket. This runs what its arrival may
        // have queued, so that a wrong callback would have had its chance before the check.
        QCoreApplication::processEvents();
        QCOMPARE(first, QList<int>{1});
        QCOMPARE(m_client->pendingReplies(), 0);
    }

    void lostConnectionDropsPendingCallbacks()
    {
        connectClient();
        // The request has to stay unanswered, so that its callback is still waiting when the
        // connection is dropped.
        QVERIFY(m_server->script("slow", QJsonValue::Null));
        int called = 0;
        QJsonObject request{{"action", "slow"}};
        const quint64 id = m_client->sendRequest(request, [&](const QJsonObject&) { ++called; });
        QVERIFY(m_server->waitForTextFrames(1));
        QCOMPARE(m_client->pendingReplies(), 1);

        QSignalSpy disconnected(m_client.get(), &NetworkManager::disconnected);
        QSignalSpy connected(m_client.get(), &NetworkManager::connected);
        QVERIFY(m_server->dropConnections());
        QTRY_VERIFY_WITH_TIMEOUT(disconnected.count() >= 1, TestWait::kEvent);
        // Checked without a further wait: by the time disconnected is seen, the callback must
        // already be forgotten, well before the reconnect.
        QCOMPARE(m_client->pendingReplies(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(connected.count() >= 1, TestWait::kEvent);
        // The late reply of the lost connection finds nobody.
        QSignalSpy parsed(m_client->webSocket(), &WebSocket::textMessageReceived);
        // The old id is sent over the new connection. Had the callback survived the drop, it would
        // run now and called would be 1.
        QVERIFY(m_server->push(QJsonDocument(QJsonObject{{"request_id", qint64(id)}}).toJson()));
        QTRY_VERIFY_WITH_TIMEOUT(parsed.count() >= 1, TestWait::kEvent);
        QCoreApplication::processEvents();
        QCOMPARE(called, 0);
    }

    // Each row gives a frame and the text its log line must contain. An array or a bare number is
    // well-formed JSON, yet it is expected to be logged like a parse error, because a message has
    // to be an object.
    void malformedFramesLeaveOneLogLineEach_data()
    {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QString>("line");
        QTest::newRow("not JSON") << "this is not json" << "Json parse error:";
        QTest::newRow("an array") << "[]" << "Json parse error:";
        QTest::newRow("a number") << "42" << "Json parse error:";
        QTest::newRow("reply to an unknown id") << "{\"request_id\": 999999, \"x\": 1}" << "Received:";
        QTest::newRow("unknown push") << "{\"event\": \"nobody_knows_this\"}" << "Received:";
        QTest::newRow("push without event") << "{\"a\": [1, {\"b\": null}]}" << "Received:";
    }
    void malformedFramesLeaveOneLogLineEach()
    {
        QFETCH(QString, frame);
        QFETCH(QString, line);
        connectClient();
        QSignalSpy disconnected(m_client.get(), &NetworkManager::disconnected);
        QSignalSpy answers(m_client.get(), &NetworkManager::serverAnswer);
        QSignalSpy parsed(m_client->webSocket(), &WebSocket::textMessageReceived);
        const int before = countLines(line);
        // Two counts are taken: one for lines with the expected text, one for all lines. Both must
        // grow by exactly 1, so an additional line with other wording fails the test as well.
        const int linesBefore = logLines().size();
        QVERIFY(m_server->push(frame));
        QTRY_VERIFY_WITH_TIMEOUT(parsed.count() >= 1, TestWait::kEvent);
        QCoreApplication::processEvents();
        QCOMPARE(countLines(line), before + 1);
        QCOMPARE(logLines().size(), linesBefore + 1);
        // A bad frame must cost neither the connection nor raise serverAnswer; the client just
        // logs it and carries on.
        QCOMPARE(disconnected.count(), 0);
        QCOMPARE(answers.count(), 0);
        QVERIFY(m_client->webSocket()->isOpen());
    }

    // Covers masked keys at the top level, inside an array, and with a whole object as value. Keys
    // are matched with their case, so the value under \"Login\" stays readable.
    void secretsNeverReachTheLog()
    {
        connectClient();
        QJsonObject request{
            {"action", "sign_in"}, {"login", "alice-login"}, {"passkey", "5ec7e7passkey"},
            {"guid", "deadbeefguid"},
            {"data", QJsonArray{QJsonObject{{"session_key", "sessionsecret"}}, QJsonArray{"visible-text"}}},
            {"name", QJsonObject{{"inner", "whole-object-hidden"}}},
            {"Login", "case-differs"}};
        m_client->sendRequest(request);
        QVERIFY(m_server->waitForTextFrames(1));
        const QString log = logLines().join('\n');
        for (const char* secret : {"alice-login", "5ec7e7passkey", "deadbeefguid", "sessionsecret", "whole-object-hidden"})
            QVERIFY2(!log.contains(secret), secret);
        // The readable values prove that the request was logged at all; without them the checks
        // above would also pass on an empty log.
        QVERIFY(log.contains("visible-text"));
        QVERIFY(log.contains("case-differs"));
        // What went over the wire is unmasked.
        const QList<QJsonObject> requests = m_server->requests();
        QVERIFY2(!requests.isEmpty(), "the frame was no request");
        QCOMPARE(requests.first().value("passkey").toString(), QString("5ec7e7passkey"));
    }

    void masking_data()
    {
        QTest::addColumn<QJsonObject>("input");
        QTest::addColumn<QJsonObject>("expected");
        const QString h = QStringLiteral("<hidden>");
        QTest::newRow("flat") << QJsonObject{{"login", "a"}, {"id", 5}} << QJsonObject{{"login", h}, {"id", 5}};
        // The values are numbers here: whatever type a masked value had, the string <hidden> takes
        // its place.
        QTest::newRow("every key") << QJsonObject{{"home_key", 1}, {"session_key", 2}, {"pin", 3}, {"destruction_pin", 4},
                                                  {"guid", 5}, {"passkey", 6}, {"old_passkey", 7}, {"new_passkey", 8},
                                                  {"login", 9}, {"nickname", 10}, {"chat_name", 11}, {"name", 12}, {"new_guid", 13}}
                                   << QJsonObject{{"home_key", h}, {"session_key", h}, {"pin", h}, {"destruction_pin", h},
                                                  {"guid", h}, {"passkey", h}, {"old_passkey", h}, {"new_passkey", h},
                                                  {"login", h}, {"nickname", h}, {"chat_name", h}, {"name", h}, {"new_guid", h}};
        QTest::newRow("nested") << QJsonObject{{"data", QJsonArray{QJsonObject{{"passkey", "p"}}, QJsonArray{"t"}}}}
                                << QJsonObject{{"data", QJsonArray{QJsonObject{{"passkey", h}}, QJsonArray{"t"}}}};
        // Masking has to descend through objects and arrays in any mix, not just one level.
        QTest::newRow("deep") << QJsonObject{{"a", QJsonObject{{"b", QJsonArray{QJsonArray{QJsonObject{{"pin", "1"}}}}}}}}
                              << QJsonObject{{"a", QJsonObject{{"b", QJsonArray{QJsonArray{QJsonObject{{"pin", h}}}}}}}};
        // The object under a masked key is replaced as a whole, so x does not appear in the
        // result.
        QTest::newRow("object value") << QJsonObject{{"name", QJsonObject{{"x", 1}}}} << QJsonObject{{"name", h}};
        QTest::newRow("case") << QJsonObject{{"PIN", "1"}, {"Name", "n"}} << QJsonObject{{"PIN", "1"}, {"Name", "n"}};
        // The word login is an array element here, not a key, so nothing is hidden.
        QTest::newRow("bare array value") << QJsonObject{{"ids", QJsonArray{"login", 1}}} << QJsonObject{{"ids", QJsonArray{"login", 1}}};
    }
    void masking()
    {
        QFETCH(QJsonObject, input);
        QFETCH(QJsonObject, expected);
        // hideString changes the object it is given, which is why input itself is compared
        // afterwards.
        NetworkManager::hideString(input);
        QCOMPARE(input, expected);
    }

    // Whenever the program ends its connection on purpose, the server sees
    // it closed with a close frame, not merely cut.
    void endsTheConnectionWithACloseFrame_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("reconnect") << "reconnect";
        QTest::newRow("going offline") << "offline";
        QTest::newRow("quit") << "quit";
    }

    // Each way of ending must lead to close code 1000, the WebSocket code for a normal closure. A
    // connection that was merely cut would not carry it.
    void endsTheConnectionWithACloseFrame()
    {
        QFETCH(QString, how);
        connectClient();
        if (how == QLatin1String("reconnect"))
            m_client->reconnectToServer();
        else if (how == QLatin1String("offline"))
            m_client->disconnectFromServer();
        else
            m_client->close();
        const QJsonObject bye = m_server->waitForRecord(QStringLiteral("disconnected"));
        QCOMPARE(bye.value("conn").toInt(), 1);
        QCOMPARE(bye.value("code").toInt(), 1000);
    }

    void quitWithTheServerGoneEndsInSeconds()
    {
        connectClient();
        m_client->setCloseTimeoutForTesting(2000);
        // SIGSTOP halts the process but leaves its sockets open, so the client sees no disconnect
        // and gets no answer to its close frame. Only its own timeout can end the wait.
        const pid_t server = pid_t(m_server->processId());
        ::kill(server, SIGSTOP); // the server stops answering anything
        QSignalSpy closed(m_client.get(), &NetworkManager::closed);
        QElapsedTimer clock;
        clock.start();
        m_client->close();
        QVERIFY(TestWait::forSignals(closed));
        ::kill(server, SIGCONT);
        // The close timeout is 2000 ms; the limit of 6000 leaves room for a slow machine but still
        // catches a client that waits much longer.
        QVERIFY2(clock.elapsed() < 6000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(closed.count(), 1);
    }

    void closeWhileDownEndsAtOnce()
    {
        m_client = std::make_unique<NetworkManager>();
        QSignalSpy closed(m_client.get(), &NetworkManager::closed);
        m_client->close();
        // This client was never opened. No event loop runs between close() and this check, so the
        // signal has to be emitted during the call itself.
        QCOMPARE(closed.count(), 1);
        m_client->close(); // a second close is harmless
        m_client->disconnectFromServer();
        QCOMPARE(closed.count(), 1);
    }

    void endpointPort_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("port");
        QTest::newRow("no port") << "wss://server.example" << 443;
        QTest::newRow("own port") << "wss://127.0.0.1:8443" << 8443;
        // The colons inside the brackets belong to the address; only the number after the closing
        // bracket is the port.
        QTest::newRow("ipv6") << "wss://[::1]:9000" << 9000;
    }
    void endpointPort()
    {
        QFETCH(QString, url);
        QFETCH(int, port);
        QCOMPARE(NetworkManager::endpointPort(QUrl(url)), port);
    }
};

VARNO_REGISTER_TEST(TestFraming)
#include "tst_framing.moc"
