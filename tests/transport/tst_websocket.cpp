/*
 * Drives the program's websocket client against real peers on the loopback interface: a TLS
 * server, proxies that behave or misbehave, and a relay that slows the link. initTestCase makes
 * the certificates and puts the test CA in the place of the deployed one, on which the later
 * connections depend. A typical test starts its peers, connects, acts on the socket and then
 * compares the signals the client emitted with the records the peer kept, so that both ends must
 * tell the same story. Times are shortened through the client's testing hooks, and two tests scale
 * them for slow machines.
 */
#include "core/Deployment.h"
#include "tests/support/ScopedThread.h"
#include "tests/support/ScriptProcess.h"
#include "tests/support/TestRegistry.h"
#include "tests/support/TestSupport.h"
#include "transport/HttpResponseHead.h"
#include "transport/ProxySettings.h"
#include "transport/WebSocket.h"
#include "tests/transport/WebSocketTestClient.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <memory>
#include "tests/support/Waits.h"

namespace {
// The server certificates are issued for this same text, so the client's host check passes when it
// opens a connection to it. It also goes to SOCKS proxies as a name, though it is an address.
const QString kHost = QStringLiteral("127.0.0.1");

QString portText(quint16 port)
{
    return QString::number(port);
}

QString hexOf(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

// The SOCKS5 CONNECT request for 127.0.0.1:port (by domain name).
QString socksConnectHex(quint16 port)
{
    // The length is given because the literal contains a zero byte, at which QByteArray would
    // otherwise stop.
    QByteArray request("\x05\x01\x00\x03", 4);
    request += char(kHost.size());
    request += kHost.toLatin1();
    request += char(port >> 8);
    request += char(port & 0xff);
    return hexOf(request);
}

// The keep-alive lines the program logs, with their levels, while it lives.
class KeepAliveLines
{
public:
    KeepAliveLines()
    {
        s_seen.clear();
        s_previous = qInstallMessageHandler(&KeepAliveLines::record);
    }
    ~KeepAliveLines() { qInstallMessageHandler(s_previous); }
    KeepAliveLines(const KeepAliveLines&) = delete;
    KeepAliveLines& operator=(const KeepAliveLines&) = delete;

    // "debug Ping", "info Pong" ...
    static QStringList seen()
    {
        QMutexLocker lock(&s_mutex);
        return s_seen;
    }

private:
    // Runs in whichever thread logs, which is why the list is guarded by a mutex. Only lines that
    // are exactly Ping or Pong after trimming are kept, so "Pong timeout" is not mistaken for an
    // answer.
    static void record(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        const QString text = message.trimmed();
        if (text == QLatin1String("Ping") || text == QLatin1String("Pong")) {
            QMutexLocker lock(&s_mutex);
            s_seen << (type == QtDebugMsg ? QStringLiteral("debug ") : QStringLiteral("other ")) + text;
        }
        // Each message is passed on, kept or not, so that QtTest's own handler still sees the
        // lines announced with ignoreMessage. The lock is already released here, so the previous
        // handler never runs under it.
        s_previous(type, context, message);
    }

    static inline QtMessageHandler s_previous = nullptr;
    static inline QMutex s_mutex;
    static inline QStringList s_seen;
};
}

class TestWebSocket : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestPki> m_pki;

    // Starts the connection and runs the event loop until the client reports it open. A proxy set
    // on the client beforehand is used on the way, so the proxy tests call this too. It returns
    // false when the signal does not come in time, and the caller decides how to report that.
    bool connectThrough(WebSocketTestClient& client, LoopbackServer& server)
    {
        client.socket->open(kHost, portText(server.port()));
        return TestWait::forSignals(client.connected);
    }

    // Frames both ways over an open connection.
    void checkRoundTrip(WebSocketTestClient& client, LoopbackServer& server)
    {
        const int before = server.textFrames().size();
        client.socket->sendTextMessage("ping through");
        QVERIFY(server.waitForTextFrames(before + 1));
        QCOMPARE(server.textFrames().last(), QStringLiteral("ping through"));
        QVERIFY(server.push(QStringLiteral("pushed back")));
        QTRY_VERIFY(!client.messages.isEmpty());
        QCOMPARE(client.messages.last().at(0).toString(), QStringLiteral("pushed back"));
    }

private slots:
    // Makes one good certificate and two that are each wrong in a single respect: "foreign" names
    // the right host but comes from a CA the client does not know, and "wrong-host" comes from the
    // known CA but names another host. A refusal therefore points to the one check that made it.
    // QtTest runs this before the other tests and skips them if it fails.
    void initTestCase()
    {
        m_pki = std::make_unique<TestPki>();
        QVERIFY(m_pki->isValid());
        QVERIFY2(m_pki->createCa(QStringLiteral("ca")), qPrintable(m_pki->lastError()));
        QVERIFY2(m_pki->createCa(QStringLiteral("other-ca")), qPrintable(m_pki->lastError()));
        QVERIFY(m_pki->createServerCertificate(QStringLiteral("server"), QStringLiteral("ca"),
                                               {kHost, QStringLiteral("localhost")}));
        QVERIFY(m_pki->createServerCertificate(QStringLiteral("foreign"), QStringLiteral("other-ca"), {kHost}));
        QVERIFY(m_pki->createServerCertificate(QStringLiteral("wrong-host"), QStringLiteral("ca"),
                                               {QStringLiteral("other.example")}));
        // From here on the client trusts the CA made above. Without this, the handshakes with the
        // good certificate would fail as well.
        Deployment::overrideCaForTesting(m_pki->certificatePem(QStringLiteral("ca")));
    }

    // Follows one connection from the opening handshake to the goodbye, with the server's records
    // as witness for what the client sent. No error may be reported along the way, the end
    // included.
    void exchangesFramesInOrder()
    {
        LoopbackServer server;
        QVERIFY2(server.start(*m_pki, QStringLiteral("server")), qPrintable(server.errorOutput()));
        WebSocketTestClient client;
        QVERIFY(connectThrough(client, server));
        QVERIFY(client.socket->isOpen());

        const QJsonObject hello = server.waitForRecord(QStringLiteral("connected"));
        QCOMPARE(hello.value("path").toString(), QStringLiteral("/"));
        const QString offer = hello.value("extensions").toString();
        QVERIFY2(offer.startsWith(QStringLiteral("permessage-deflate")), qPrintable(offer));
        // Window bits of 11 mean that the client's compressor looks back over 2^11, that is 2048
        // bytes. The offer alone proves little, so the next check looks at what the server
        // accepted.
        QVERIFY2(offer.contains(QStringLiteral("client_max_window_bits=11")), qPrintable(offer));
        QVERIFY(hello.value("accepted").toString().startsWith(QStringLiteral("permessage-deflate")));

        // Larger than the 16 KiB write buffer, so it leaves in several frames.
        const QString large = QString(40000, QLatin1Char('x')) + QStringLiteral("end");
        const QStringList sent{QStringLiteral("first"), QStringLiteral("zweite Nachricht äöü ✓"), large};
        for (const QString& text : sent)
            client.socket->sendTextMessage(text.toUtf8());
        QVERIFY(server.waitForTextFrames(3));
        // Comparing the whole lists checks the order and the bytes at once: three messages arrive
        // as three, however many frames the long one took, and the umlauts survive the way through
        // UTF-8.
        QCOMPARE(server.textFrames(), sent);

        QVERIFY(server.push(QStringLiteral("pushed")));
        const QString fragmented = QStringLiteral("one message in five fragments, ünïcödé included");
        QVERIFY(server.push(fragmented, 5));
        // Two messages, not six: the five fragments must come out as one signal, with the text
        // decoded only once it is whole.
        QTRY_COMPARE(client.messages.count(), 2);
        QCOMPARE(client.messages.at(0).at(0).toString(), QStringLiteral("pushed"));
        QCOMPARE(client.messages.at(1).at(0).toString(), fragmented);

        client.socket->disconnectFromServer();
        QVERIFY(TestWait::forSignals(client.disconnected));
        QVERIFY(!client.socket->isOpen());
        const QJsonObject bye = server.waitForRecord(QStringLiteral("disconnected"));
        // 1000 is the websocket close code for a normal end. A connection that just broke off
        // would bring no such code from the client.
        QCOMPARE(bye.value("code").toInt(), 1000);
        QVERIFY2(client.errors.isEmpty(), qPrintable(client.errorTexts().join('\n')));
    }

    // A connection ended on purpose says goodbye: the server sees the close
    // code, and the next connection follows.
    void closesOnPurposeWithACloseFrame_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("reconnect") << "reconnect";
        QTest::newRow("proxy change") << "proxy change";
    }

    void closesOnPurposeWithACloseFrame()
    {
        QFETCH(QString, how);
        LoopbackServer server;
        QVERIFY2(server.start(*m_pki, QStringLiteral("server")), qPrintable(server.errorOutput()));
        WebSocketTestClient client;
        QVERIFY(connectThrough(client, server));
        if (how == QLatin1String("reconnect"))
            client.socket->reconnect();
        else
            client.socket->setProxy(QNetworkProxy(QNetworkProxy::NoProxy), true);
        const QJsonObject bye = server.waitForRecord(QStringLiteral("disconnected"));
        // The server numbers its connections from 1, so this is the goodbye of the first one and
        // not of its successor.
        QCOMPARE(bye.value("conn").toInt(), 1);
        QCOMPARE(bye.value("code").toInt(), 1000);
        QTRY_COMPARE(client.connected.count(), 2);
        QVERIFY2(client.errors.isEmpty(), qPrintable(client.errorTexts().join('\n')));
        checkRoundTrip(client, server);
    }

    // A server that never answers the close frame holds the client only for
    // the short wait for that answer: going offline ends in "disconnected"
    // (not an error, long after), and a new connection does not wait at all.
    void stalledServerDoesNotHoldTheGoodbye_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("going offline") << "offline";
        QTest::newRow("proxy change") << "proxy change";
    }

    void stalledServerDoesNotHoldTheGoodbye()
    {
        QFETCH(QString, how);
        LoopbackServer server;
        QVERIFY2(server.start(*m_pki, QStringLiteral("server")), qPrintable(server.errorOutput()));
        FakeProxy proxy;
        QVERIFY(proxy.start(FakeProxy::Socks5));
        WebSocketTestClient client;
        QVERIFY(connectThrough(client, server));
        // Stopping the process is not the same as killing it: the system keeps its TCP connection
        // open, so the client sees silence instead of an error.
        const pid_t stalled = pid_t(server.processId());
        ::kill(stalled, SIGSTOP);   // reads nothing more, answers nothing
        // Declared after the server, so it runs before the server object is destroyed: a stopped
        // process does not act on an ordinary request to terminate until it is continued. It also
        // runs when a check returns early.
        const auto resume = qScopeGuard([stalled] { ::kill(stalled, SIGCONT); });
        QElapsedTimer clock;
        clock.start();
        if (how == QLatin1String("offline")) {
            client.socket->disconnectFromServer();
            // An error ends the wait too, so that the next check can print its text instead of the
            // test running into a bare timeout.
            QTRY_VERIFY(client.disconnected.count() > 0 || client.errors.count() > 0);
            QVERIFY2(client.errors.isEmpty(), qPrintable(client.errorTexts().join('\n')));
            // The websocket library alone would give up only after 10 s.
            QVERIFY2(clock.elapsed() < 9000, qPrintable(QString::number(clock.elapsed())));
            QVERIFY(!client.socket->isOpen());
        } else {
            // The new connection has to lead to something that still answers, as the stopped
            // server could not complete another handshake. The proxy's greeting record shows that
            // the client has set out again.
            client.socket->setProxy(proxy.networkProxy(), true);
            QVERIFY(!proxy.waitForRecord(QStringLiteral("greeting")).isEmpty());
            QCOMPARE(client.disconnected.count(), 1);
        }
    }

    // A message sent uncompressed (one that carries secrets) keeps out of the
    // compressor's window; permessage-deflate stays on for the others.
    void compressionIsChosenPerMessage()
    {
        LoopbackServer server;
        QVERIFY2(server.start(*m_pki, QStringLiteral("server")), qPrintable(server.errorOutput()));
        WebSocketTestClient client;
        QVERIFY(connectThrough(client, server));
        // The order covers the changes between the two kinds in both directions and two plain
        // messages in a row.
        const QList<bool> compress{true, false, true, false, false, true};
        for (int i = 0; i < compress.size(); ++i)
            client.socket->sendTextMessage(QByteArray("message number ").append(QByteArray::number(i)).repeated(20),
                                           compress.at(i));
        QVERIFY(server.waitForTextFrames(compress.size()));
        QList<bool> compressed;
        for (const QJsonObject& frame : server.records(QStringLiteral("frame")))
            compressed << frame.value("compressed").toBool();
        QCOMPARE(compressed, compress);
        // The last message is compressed and follows two plain ones. It can only be read back if
        // the windows at both ends still agree, so a plain message that had entered one of them
        // would show here.
        QCOMPARE(server.textFrames().last(), QString("message number 5").repeated(20));
        QVERIFY2(client.errors.isEmpty(), qPrintable(client.errorTexts().join('\n')));
    }

    // Sending without a connection gives an error and keeps nothing for later. The count is still
    // zero right after the call, so a caller need not expect its error handler to run while it is
    // sending; the signal comes with the event loop.
    void sendWhileClosedIsRefused()
    {
        WebSocketTestClient client;
        client.socket->sendTextMessage("nobody listens");
        // Reported asynchronously, never from inside the call.
        QCOMPARE(client.errors.count(), 0);
        QVERIFY(TestWait::forSignals(client.errors));
        QCOMPARE(client.errorTexts(), QStringList{QStringLiteral("write: websocket is not open")});

        // Closing a connection that is not open does nothing.
        client.socket->disconnectFromServer();
        // This wait is meant to run out: for 300 ms no signal may come, since there was no
        // connection whose end could be reported.
        QVERIFY(!client.disconnected.wait(300));
        QCOMPARE(client.errors.count(), 1);
    }

    void rejectsUntrustedServer_data()
    {
        QTest::addColumn<QString>("certificate");
        QTest::newRow("certificate from another CA") << QStringLiteral("foreign");
        QTest::newRow("certificate for another host") << QStringLiteral("wrong-host");
    }

    // The refusal has to come from the TLS handshake, before anything of the websocket is sent.
    // The test then tries to send anyway and checks from both sides that nothing got through: the
    // client gives the same error as one never opened, and the server has neither a connection nor
    // a frame on record.
    void rejectsUntrustedServer()
    {
        QFETCH(QString, certificate);
        LoopbackServer server;
        QVERIFY(server.start(*m_pki, certificate));
        WebSocketTestClient client;
        client.socket->open(kHost, portText(server.port()));
        QVERIFY(TestWait::forSignals(client.errors));
        QVERIFY2(client.errorTexts().first().startsWith(QStringLiteral("ssl")),
                 qPrintable(client.errorTexts().first()));
        client.socket->sendTextMessage("must not leave");
        QTRY_COMPARE(client.errors.count(), 2);
        QCOMPARE(client.errorTexts().at(1), QStringLiteral("write: websocket is not open"));
        QCOMPARE(client.connected.count(), 0);
        QCOMPARE(server.count(QStringLiteral("connected")), 0);
        QCOMPARE(server.count(QStringLiteral("frame")), 0);
    }

    // First a healthy phase, in which pings are answered and the connection stays, then a silent
    // one, in which the missing pong makes the client replace its connection without any help from
    // the test.
    void keepAliveAndPongTimeout()
    {
        LoopbackServer server;
        QVERIFY(server.start(*m_pki, QStringLiteral("server")));
        WebSocketTestClient client;
        // A ping after 150 ms, 400 ms to wait for its pong, and 10 s for a connection to come
        // about, long enough to stay out of this test.
        client.socket->setTimerIntervalsForTesting(150, 400, 10000);
        QVERIFY(connectThrough(client, server));

        // A healthy idle connection pings and stays; the pings and pongs are
        // debug lines, not for the console.
        const KeepAliveLines lines;
        QVERIFY(server.waitForCount(QStringLiteral("ping"), 3));
        QTRY_VERIFY_WITH_TIMEOUT(lines.seen().contains(QStringLiteral("debug Pong")), TestWait::kEvent);
        QVERIFY(lines.seen().contains(QStringLiteral("debug Ping")));
        // Lines of another level than debug are marked "other", so one ping logged as info fails
        // here with the whole list printed.
        QVERIFY2(lines.seen().filter(QStringLiteral("other")).isEmpty(), qPrintable(lines.seen().join(", ")));
        QCOMPARE(server.count(QStringLiteral("connected")), 1);
        QCOMPARE(client.connected.count(), 1);

        // No pong: the client gives up on this connection and makes a new one.
        QTest::ignoreMessage(QtInfoMsg, "Pong timeout");
        QVERIFY(server.setAnswerPings(false));
        QVERIFY(server.waitForCount(QStringLiteral("connected"), 2));
        // The server has to answer again as soon as the second connection is there, or that one
        // would be given up for the same reason and the counts below would not hold.
        QVERIFY(server.setAnswerPings(true));
        QTRY_COMPARE(client.connected.count(), 2);
        QVERIFY(client.disconnected.count() >= 1);
        QVERIFY(server.waitForRecord(QStringLiteral("disconnected")).value("conn").toInt() == 1);
        QVERIFY(client.socket->isOpen());
        checkRoundTrip(client, server);
    }

    // A large message of ours going out over a slow link: the server reads
    // a ping only behind it, but while its bytes leave the link is alive,
    // within the hold limit. One that cannot end within that limit (six
    // seconds of the link against four) is given up, and when it goes again
    // it gets twice as long: it goes out whole on the second connection.
    // Another message as large, or the same one once accepted, has the
    // plain hold and is cut as well. (The relay's window opens in steps well
    // within the pong time.)
    void aMessageGoingOutHoldsThePongWithinItsBound_data()
    {
        // The rows differ in what the client knows when the second message goes out: the same key
        // still unsettled has earned the longer hold, another key has not, and the same key has
        // lost it once the message was settled.
        QTest::addColumn<quint64>("againKey");   // the resend key of the second message
        QTest::addColumn<bool>("settled");       // the first was accepted before
        QTest::addColumn<bool>("goesWhole");
        QTest::newRow("the cut message again") << quint64(7) << false << true;
        QTest::newRow("another message") << quint64(8) << false << false;
        QTest::newRow("the cut message, accepted since") << quint64(7) << true << false;
    }

    // Sends one message too long for the hold limit, waits for the reconnect it causes, then sends
    // a second one of the same size under the row's key. Either that one arrives whole on the
    // second connection, or it is cut as the first was and a third connection follows.
    void aMessageGoingOutHoldsThePongWithinItsBound()
    {
        QFETCH(quint64, againKey);
        QFETCH(bool, settled);
        QFETCH(bool, goesWhole);
        // Stretches the times and slows the link by the same factor, so the proportions stay: at
        // factor 2 the link carries 32000 bytes a second, a message takes twelve seconds, and the
        // limit is eight.
        const int factor = TestWait::timeFactor();
        LoopbackServer server;
        QVERIFY(server.start(*m_pki, QStringLiteral("server")));
        ScriptProcess link;
        QVERIFY2(link.start("link_relay.py", {"--target-port", portText(server.port())}), qPrintable(link.errorOutput()));
        QVERIFY(link.command({{"cmd", "rate"}, {"bytes_per_second", 64000 / factor}}));
        WebSocketTestClient client;
        client.socket->setTimerIntervalsForTesting(300 * factor, 2000 * factor, 10000 * factor);
        // At 64000 bytes a second, four seconds let 256000 of the 384000 bytes out, which is too
        // few. The doubled hold has room for 512000, so the whole message fits.
        client.socket->setHoldLimit(4000 * factor);
        client.socket->open(kHost, portText(link.port()));
        QVERIFY(TestWait::forSignals(client.connected));

        // Each call gives another text, so finding the second one at the server cannot be confused
        // with the first. Only the letters a to z occur, so characters and bytes are equal in
        // number.
        const auto randomText = [] {
            QByteArray text(384000, Qt::Uninitialized);
            for (char& c : text)
                c = char('a' + QRandomGenerator::global()->bounded(26));
            return QString::fromLatin1(text);
        };
        // Announces a single line, the one for the first message. The rows that are cut twice
        // announce their second one separately.
        QTest::ignoreMessage(QtInfoMsg, "Pong timeout");
        // Uncompressed: as many bytes on the link.
        client.socket->sendTextMessage(randomText().toLatin1(), false, 7);
        QTRY_COMPARE_WITH_TIMEOUT(client.connected.count(), 2, TestWait::kEvent);
        // Tells the client that message 7 was accepted after all. From then on its key counts like
        // a new one, with the plain limit.
        if (settled)
            client.socket->messageSettled(7);
        // Other bytes: what the first connection handed the system may still
        // reach the server behind its close.
        const QString again = randomText();
        client.socket->sendTextMessage(again.toLatin1(), false, againKey);
        if (goesWhole) {
            QTRY_VERIFY_WITH_TIMEOUT(server.textFrames().contains(again), TestWait::kEvent);
            // The message must not only arrive but do so without another reconnect; a third
            // connection would mean that the longer hold was not granted.
            QCOMPARE(client.connected.count(), 2);
        } else {
            QTest::ignoreMessage(QtInfoMsg, "Pong timeout");
            QTRY_COMPARE_WITH_TIMEOUT(client.connected.count(), 3, TestWait::kEvent);
            // A third connection alone could have other causes. The absent text shows that the
            // second message really was cut.
            QVERIFY(!server.textFrames().contains(again));
        }
    }

    // A ping that follows a large message of ours closely waits behind its
    // last bytes on the way (here in the relay) and behind the server's
    // reading of it: its pong may come later than a pong time, and within
    // two the connection stays.
    void aPingBehindAnUploadGetsItsPongLate()
    {
        const int factor = TestWait::timeFactor();
        const int pongMs = 1000 * factor;
        LoopbackServer server;
        QVERIFY(server.start(*m_pki, QStringLiteral("server")));
        ScriptProcess link;
        QVERIFY2(link.start("link_relay.py", {"--target-port", portText(server.port())}), qPrintable(link.errorOutput()));
        QVERIFY(link.command({{"cmd", "rate"}, {"bytes_per_second", 128000 / factor}}));
        // 1.3 pong times, worked out in whole numbers: 1000 * 13 / 10 is 1300 ms at factor 1. That
        // is above the one pong time a ping normally gets and below the two it may take behind an
        // upload.
        QVERIFY(server.setDigest(pongMs * 13 / 10));
        WebSocketTestClient client;
        client.socket->setTimerIntervalsForTesting(300 * factor, pongMs, 10000 * factor);
        client.socket->open(kHost, portText(link.port()));
        QVERIFY(TestWait::forSignals(client.connected));

        // About two seconds of the link, uncompressed.
        client.socket->sendTextMessage(QByteArray(256000, 'u'), false);
        QVERIFY(server.waitForTextFrames(1));
        // The ping behind it is recorded once answered, and one more after it.
        const int pings = server.count(QStringLiteral("ping"));
        QVERIFY(server.waitForCount(QStringLiteral("ping"), pings + 2));
        // Both counts are needed: the client must not have reported an end, and the server must
        // not have seen a second connection.
        QCOMPARE(client.disconnected.count(), 0);
        QCOMPARE(server.count(QStringLiteral("connected")), 1);
    }

    void tcpWatchdogReconnectsStalledHandshake()
    {
        FakeProxy silent;   // accepts TCP, never answers the TLS hello
        QVERIFY(silent.start(FakeProxy::Silent));
        WebSocketTestClient client;
        // Only the third time, the deadline for the connection to come about, is short. Ping and
        // pong are set far out, so that the 200 ms deadline is the one that acts.
        client.socket->setTimerIntervalsForTesting(30000, 10000, 200);
        QTest::ignoreMessage(QtInfoMsg, "Tcp timeout");
        client.socket->open(kHost, portText(silent.port()));
        // Two closed connections show more than the deadline: after the first was given up, the
        // client tried again by itself, and that attempt ended in the same way.
        QVERIFY(silent.waitForCount(QStringLiteral("closed"), 2));
        QCOMPARE(client.connected.count(), 0);
    }

    // The server dies without a goodbye and stays away long enough for many refused attempts, then
    // comes back on the same port. The client must still be trying by then, and the new connection
    // must carry messages both ways.
    void reconnectsAfterServerKilled()
    {
        LoopbackServer server;
        QVERIFY(server.start(*m_pki, QStringLiteral("server")));
        // Kept because the restarted server has to listen where the client goes on looking.
        const quint16 port = server.port();
        WebSocketTestClient client;
        client.reconnectOnError();
        QVERIFY(connectThrough(client, server));

        server.kill();
        QVERIFY(TestWait::forSignals(client.errors));
        // A killed server sends no close frame, so the loss shows up as an error of the pending
        // read and not as an orderly end.
        QVERIFY2(client.errorTexts().first().startsWith(QStringLiteral("read: ")),
                 qPrintable(client.errorTexts().first()));
        // More refused attempts than one connection object makes.
        QTRY_VERIFY_WITH_TIMEOUT(client.countErrors(QStringLiteral("connect: ")) > WebSocket::kMaxAttempts + 1,
                                 TestWait::kEvent);
        QVERIFY(!client.socket->isOpen());

        QVERIFY(server.start(*m_pki, QStringLiteral("server"), port));
        QTRY_COMPARE_WITH_TIMEOUT(client.connected.count(), 2, TestWait::kEvent);
        checkRoundTrip(client, server);
    }

    void worksFromWorkerThread()
    {
        // As in the program: made in one thread, then moved to the worker
        // thread, which makes every call.
        LoopbackServer server;
        QVERIFY(server.start(*m_pki, QStringLiteral("server")));
        QStringList received;   // written in the worker thread, read after it stopped
        QAtomicInt connectedCount;
        QAtomicPointer<QThread> deliveredIn;
        ScopedThread worker; // stops before what the worker writes to goes
        // Made without a parent, because Qt refuses to move an object that has one to another
        // thread. It is deleted in the worker thread at the end.
        auto* socket = new WebSocket(QString::fromUtf8(Deployment::caCertificatePem()));
        socket->setTimerIntervalsForTesting(100, 2000, 10000);
        socket->moveToThread(&worker);
        worker.start();

        // With the socket itself as the context object, the handler runs in the thread the socket
        // lives in. The atomics carry its results back to the test's thread.
        connect(socket, &WebSocket::connected, socket, [&, socket] {
            deliveredIn = QThread::currentThread();
            ++connectedCount;
            socket->sendTextMessage("from the worker");
        });
        connect(socket, &WebSocket::textMessageReceived, socket, [&](const QString& text) { received << text; });
        // The socket now belongs to the worker, so the call is queued to that thread's event loop
        // instead of being made from here. The port is copied into the call, which runs later.
        QMetaObject::invokeMethod(socket, [socket, port = server.port()] { socket->open(kHost, portText(port)); });

        QVERIFY(server.waitForTextFrames(1));
        QCOMPARE(server.textFrames(), QStringList{QStringLiteral("from the worker")});
        QVERIFY(server.waitForCount(QStringLiteral("ping"), 2));   // keep-alive timers run there
        QVERIFY(server.push(QStringLiteral("to the worker")));
        QVERIFY(TestNet::waitUntil([&] {
            bool done = false;
            // The list belongs to the worker while that runs, so the look at it is made there too.
            // The call blocks until it is done, which makes the reference to the local variable
            // valid and orders the two threads.
            QMetaObject::invokeMethod(socket, [&] { done = !received.isEmpty(); }, Qt::BlockingQueuedConnection);
            return done;
        }));
        QCOMPARE(connectedCount.loadRelaxed(), 1);
        QCOMPARE(deliveredIn.loadRelaxed(), &worker);

        // The signal comes from the worker thread, but the thread object lives in the test's
        // thread, which is about to block in wait. A queued quit would never be delivered there,
        // so it is called directly; QThread allows that from any thread. The connection must exist
        // before deleteLater, or the signal could be missed.
        connect(socket, &QObject::destroyed, &worker, &QThread::quit, Qt::DirectConnection);
        socket->deleteLater();
        QVERIFY(worker.wait(TestWait::kEvent));
        // Read directly now, because the worker has ended and nothing writes to the list any more.
        QCOMPARE(received, QStringList{QStringLiteral("to the worker")});
    }

    void worksThroughProxy_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        // The address a SOCKS proxy names in its reply; an HTTP proxy names none, so those rows
        // expect an empty text. IPv4, IPv6 and domain names have different lengths in that reply.
        // A client that read too few or too many bytes of it would start the TLS handshake out of
        // step, and the round trip would fail.
        QTest::addColumn<QString>("boundAddress");
        QTest::newRow("tinyproxy") << "tinyproxy" << QStringList() << QString() << QString() << QString();
        QTest::newRow("tinyproxy with basic auth")
            << "tinyproxy" << QStringList() << "alice" << "s3cret" << QString();
        QTest::newRow("danted") << "danted" << QStringList() << QString() << QString() << "127.0.0.1";
        QTest::newRow("socks5 with user/password")
            << "socks5" << QStringList{"--user", "alice", "--password", "s3cret"} << "alice" << "s3cret"
            << "10.0.0.1";
        QTest::newRow("socks5 bound IPv6")
            << "socks5" << QStringList{"--bound", "ipv6"} << QString() << QString() << "::1";
        QTest::newRow("socks5 bound domain")
            << "socks5" << QStringList{"--bound", "domain"} << QString() << QString() << "bound.proxy.test";
    }

    // Runs the same connection and round trip through each kind of proxy. For the scripted SOCKS
    // proxy it also compares the recorded bytes, which the real proxies do not offer.
    void worksThroughProxy()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, options);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, boundAddress);

        LoopbackServer server;
        QVERIFY(server.start(*m_pki, QStringLiteral("server")));
        SystemProxy system;
        FakeProxy fake;
        QNetworkProxy proxy;
        if (kind == QLatin1String("socks5")) {
            QVERIFY(fake.start(FakeProxy::Socks5, options));
            proxy = fake.networkProxy(user, password);
        } else {
            const auto which = kind == QLatin1String("danted") ? SystemProxy::Dante : SystemProxy::Tinyproxy;
            QVERIFY2(system.start(which, user, password), qPrintable(system.output()));
            proxy = system.networkProxy(user, password);
        }

        WebSocketTestClient client;
        client.socket->setProxy(proxy);
        QVERIFY2(connectThrough(client, server), qPrintable(client.errorTexts().join('\n')));
        checkRoundTrip(client, server);
        QVERIFY2(client.errors.isEmpty(), qPrintable(client.errorTexts().join('\n')));

        const ProxySettings settings = client.socket->proxySettings();
        QCOMPARE(QString::fromStdString(settings.boundAddress), boundAddress);
        // The port the proxy reports is known in advance only for the scripted one.
        if (!boundAddress.isEmpty() && kind == QLatin1String("socks5"))
            QCOMPARE(settings.boundPort, std::string("1080"));

        if (kind == QLatin1String("socks5")) {
            // The bytes on the wire.
            QCOMPARE(fake.waitForRecord("greeting").value("hex").toString(), QStringLiteral("05020002"));
            QCOMPARE(fake.waitForRecord("connect").value("hex").toString(), socksConnectHex(server.port()));
            if (!user.isEmpty()) {
                // The login has a version byte of its own, 01, followed by user and password, each
                // with its length in one byte in front. For a user of five characters and a
                // password of six, that makes 14 bytes.
                const QByteArray auth = QByteArray("\x01", 1) + char(user.size()) + user.toUtf8()
                    + char(password.size()) + password.toUtf8();
                QCOMPARE(fake.waitForRecord("auth").value("hex").toString(), hexOf(auth));
            }
            QCOMPARE(fake.waitForRecord("tunnel").value("port").toInt(), int(server.port()));
        }
    }

    void refusesWrongProxyCredentials_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        // The HTTP texts have two blanks after the colon. This fits the status text of the reply
        // head, which keeps the blank in front of the status code.
        QTest::addColumn<QString>("expected");
        // tinyproxy answers a missing Proxy-Authorization with 407, a wrong one with 401.
        QTest::newRow("http wrong password") << "tinyproxy" << "alice" << "wrong"
                                             << QStringLiteral("proxy error:  401 Unauthorized");
        QTest::newRow("http no credentials") << "tinyproxy" << QString() << QString()
                                             << QStringLiteral("proxy error:  407 Proxy Authentication Required");
        QTest::newRow("socks5 wrong password") << "socks5" << "alice" << "wrong"
                                               << QStringLiteral("proxy auth: authorization error");
        QTest::newRow("socks5 no credentials") << "socks5" << QString() << QString()
                                               << QStringLiteral("proxy auth: authorization error");
    }

    // The proxy here always requires a login, which the row gets wrong or leaves out. The client
    // must report the proxy's refusal and stop there: the server, though reachable directly, must
    // not see a connection.
    void refusesWrongProxyCredentials()
    {
        QFETCH(QString, kind);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, expected);

        LoopbackServer server;
        QVERIFY(server.start(*m_pki, QStringLiteral("server")));
        SystemProxy system;
        FakeProxy fake;
        QNetworkProxy proxy;
        if (kind == QLatin1String("socks5")) {
            QVERIFY(fake.start(FakeProxy::Socks5, {"--user", "alice", "--password", "s3cret"}));
            proxy = fake.networkProxy(user, password);
        } else {
            QVERIFY2(system.start(SystemProxy::Tinyproxy, "alice", "s3cret"), qPrintable(system.output()));
            proxy = system.networkProxy(user, password);
        }
        WebSocketTestClient client;
        client.socket->setProxy(proxy);
        client.socket->open(kHost, portText(server.port()));
        QVERIFY(TestWait::forSignals(client.errors));
        QCOMPARE(client.errorTexts().first(), expected);
        QCOMPARE(client.connected.count(), 0);
        QCOMPARE(server.count(QStringLiteral("connected")), 0);
    }

    void keepsProxyAfterReplacingConnection_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("socks5") << "socks5" << QStringLiteral("proxy complete: ");
        QTest::newRow("tinyproxy") << "tinyproxy" << QStringLiteral("proxy error:  500 Unable to connect");
    }

    // The client gives up a connection object after a number of failed attempts and makes a new
    // one, which has to take over the proxy settings. If they were lost, the client would go
    // straight to the server, unnoticed by the user. So the server is kept away until a
    // replacement must have happened.
    void keepsProxyAfterReplacingConnection()
    {
        QFETCH(QString, kind);
        QFETCH(QString, refusal);

        FakeProxy fake;
        SystemProxy tinyproxy;
        WebSocketTestClient client;
        client.reconnectOnError();
        // In both branches the proxy itself is up and reachable; what it reports is that it cannot
        // reach the server behind it.
        if (kind == QLatin1String("socks5")) {
            QVERIFY(fake.start(FakeProxy::Socks5));
            client.socket->setProxy(fake.networkProxy());
        } else {
            QVERIFY2(tinyproxy.start(SystemProxy::Tinyproxy), qPrintable(tinyproxy.output()));
            client.socket->setProxy(tinyproxy.networkProxy());
        }
        const quint16 port = TestNet::freeLoopbackPort();   // the server is down for now
        client.socket->open(kHost, portText(port));

        // Enough refusals to replace the connection object at least once.
        const int enough = WebSocket::kMaxAttempts + 3;
        QTRY_VERIFY_WITH_TIMEOUT(client.countErrors(refusal) >= enough, TestWait::kEvent);
        // Every attempt went to the proxy, none straight to the server.
        QCOMPARE(client.countErrors(QStringLiteral("connect: ")), 0);
        QCOMPARE(client.countErrors(QString()), client.countErrors(refusal));

        LoopbackServer server;
        QVERIFY(server.start(*m_pki, QStringLiteral("server"), port));
        QTRY_COMPARE_WITH_TIMEOUT(client.connected.count(), 1, TestWait::kEvent);
        if (kind == QLatin1String("socks5"))
            QCOMPARE(fake.waitForRecord(QStringLiteral("tunnel")).value("port").toInt(), int(port));
        checkRoundTrip(client, server);
    }

    void setProxyTakesEffectWhenAsked()
    {
        LoopbackServer server;
        QVERIFY(server.start(*m_pki, QStringLiteral("server")));
        FakeProxy proxy;
        QVERIFY(proxy.start(FakeProxy::Socks5));
        WebSocketTestClient client;
        QVERIFY(connectThrough(client, server));

        client.socket->setProxy(proxy.networkProxy(), false);
        // With false, the new settings wait for a later connection: for 300 ms the proxy hears
        // nothing, and the open connection is left alone.
        QVERIFY(!proxy.waitForCount(QStringLiteral("greeting"), 1, 300));
        QVERIFY(client.socket->isOpen());

        // The settings reach this slot through a queued connection.
        QVERIFY(QMetaObject::invokeMethod(client.socket.get(), "setProxy", Qt::QueuedConnection,
                                          Q_ARG(QNetworkProxy, proxy.networkProxy()), Q_ARG(bool, true)));
        QVERIFY(proxy.waitForRecord(QStringLiteral("tunnel")).value("port").toInt() == int(server.port()));
        QTRY_COMPARE(client.connected.count(), 2);
        QTRY_COMPARE(server.count(QStringLiteral("connected")), 2);
        checkRoundTrip(client, server);
    }

    void survivesHostileProxy_data()
    {
        // The mode travels as an int, which QtTest's tables take without registering the enum; the
        // test casts it back.
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("expected");
        QTest::newRow("endless reply head")
            << int(FakeProxy::HttpEndless) << QString()
            << QStringLiteral("proxy read: reply head longer than 8192 bytes");
        // Each reply is ten bytes in hex: version, result, a reserved byte, the address type, four
        // address bytes and two of the port. The first row changes the version to 4, the next the
        // address type to 9, and the last has the result 2, a refusal.
        QTest::newRow("socks reply of another version")
            << int(FakeProxy::Socks5) << "04000001000000000000"
            << QStringLiteral("proxy complete: malformed reply: unknown socks version");
        QTest::newRow("socks unknown address type")
            << int(FakeProxy::Socks5) << "05000009000000000000"
            << QStringLiteral("proxy complete: malformed reply: unknown address type 9");
        QTest::newRow("socks request refused")
            << int(FakeProxy::Socks5) << "05020001000000000000" << QStringLiteral("proxy complete: ");
    }

    // A proxy that answers nonsense, or without end, must lead to one error with a clear text and
    // a closed connection. The error list is compared whole, so a second error for the same
    // failure would show.
    void survivesHostileProxy()
    {
        QFETCH(int, mode);
        QFETCH(QString, reply);
        QFETCH(QString, expected);

        FakeProxy proxy;
        QVERIFY(proxy.start(FakeProxy::Mode(mode),
                            reply.isEmpty() ? QStringList() : QStringList{"--reply", reply}));
        WebSocketTestClient client;
        client.socket->setProxy(proxy.networkProxy());
        client.socket->open(kHost, QStringLiteral("443"));
        QVERIFY(TestWait::forSignals(client.errors));
        QCOMPARE(client.errorTexts(), QStringList{expected});
        // The client hung up instead of reading on.
        const QJsonObject closed = proxy.waitForRecord(QStringLiteral("closed"));
        QVERIFY(!closed.isEmpty());
        // The proxy may have sent far more than the 8192 bytes the client accepts, because the
        // system's buffers on both sides take data before anyone reads it. Four MiB leave room for
        // that and still show that the flow was stopped.
        QVERIFY(closed.value("sent").toInt() < 4 * 1024 * 1024);
        QCOMPARE(client.connected.count(), 0);
        QVERIFY(!client.socket->isOpen());
    }

    // The CONNECT request names the tunnel's end in its request line and,
    // as every HTTP/1.1 request must, in a Host header.
    void httpConnectNamesTheHost()
    {
        FakeProxy proxy;
        QVERIFY(proxy.start(FakeProxy::HttpEndless));
        WebSocketTestClient client;
        client.socket->setProxy(proxy.networkProxy());
        // The host's name goes to the proxy as text. The request is taken from the proxy's record,
        // so no tunnel has to come about and the endless reply does not matter.
        client.socket->open(QStringLiteral("server.example"), QStringLiteral("8443"));
        const QJsonObject request = proxy.waitForRecord(QStringLiteral("request"));
        const QStringList lines = QString::fromLatin1(QByteArray::fromHex(request.value("hex").toString().toLatin1()))
                                      .split(QStringLiteral("\r\n"));
        QCOMPARE(lines.value(0), QStringLiteral("CONNECT server.example:8443 HTTP/1.1"));
        // The search ignores case, as header names do, and the comparison with a list of one also
        // fails if the header is sent twice.
        QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^Host:"), QRegularExpression::CaseInsensitiveOption)),
                 QStringList{QStringLiteral("Host: server.example:8443")});
    }

    // The status text starts at the blank after the version and keeps that blank. The status code
    // is 0 whenever no proper number stands there: 200x is not read as 200, and 99999999999, too
    // large for an int, is not cut to fit. Of two headers with the same name the first one counts,
    // and an empty header reads like a missing one.
    void parsesProxyReplyHead_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("statusText");
        QTest::addColumn<QString>("authenticate");
        QTest::newRow("established") << QByteArray("HTTP/1.1 200 Connection established\r\n\r\n") << 200
                                     << " 200 Connection established" << QString();
        QTest::newRow("407 with challenge")
            << QByteArray("HTTP/1.0 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"x\"\r\n"
                          "Proxy-Authenticate: second\r\n\r\n")
            << 407 << " 407 Proxy Authentication Required" << "Basic realm=\"x\"";
        QTest::newRow("no reason phrase") << QByteArray("HTTP/1.1 200\r\n\r\n") << 200 << " 200" << QString();
        QTest::newRow("digits run into text") << QByteArray("HTTP/1.1 200x OK\r\n\r\n") << 0 << " 200x OK"
                                              << QString();
        QTest::newRow("no number") << QByteArray("HTTP/1.1 OK fine\r\n\r\n") << 0 << " OK fine" << QString();
        QTest::newRow("number too large") << QByteArray("HTTP/1.1 99999999999 x\r\n\r\n") << 0
                                          << " 99999999999 x" << QString();
        QTest::newRow("no blank") << QByteArray("garbage\r\n\r\n") << 0 << QString() << QString();
        QTest::newRow("header without value") << QByteArray("HTTP/1.1 502 Bad\r\nProxy-Authenticate:\r\n\r\n")
                                              << 502 << " 502 Bad" << QString();
    }

    void parsesProxyReplyHead()
    {
        QFETCH(QByteArray, head);
        QFETCH(int, status);
        QFETCH(QString, statusText);
        QFETCH(QString, authenticate);
        const HttpResponseHead parsed(head.toStdString());
        QCOMPARE(parsed.statusCode(), status);
        QCOMPARE(QString::fromStdString(parsed.statusText()), statusText);
        QCOMPARE(QString::fromStdString(parsed.header("Proxy-Authenticate")), authenticate);
    }

    // Only SOCKS5 and HTTP proxies lead to a tunnel. The other kinds, the application's default
    // and the caching proxy among them, are expected to mean a direct connection.
    void mapsApplicationProxy_data()
    {
        QTest::addColumn<int>("qtType");
        QTest::addColumn<int>("type");
        QTest::newRow("socks5") << int(QNetworkProxy::Socks5Proxy) << int(ProxySettings::Socks5);
        QTest::newRow("http") << int(QNetworkProxy::HttpProxy) << int(ProxySettings::HttpConnect);
        QTest::newRow("none") << int(QNetworkProxy::NoProxy) << int(ProxySettings::None);
        QTest::newRow("default") << int(QNetworkProxy::DefaultProxy) << int(ProxySettings::None);
        QTest::newRow("http caching") << int(QNetworkProxy::HttpCachingProxy) << int(ProxySettings::None);
    }

    void mapsApplicationProxy()
    {
        QFETCH(int, qtType);
        QFETCH(int, type);
        const QNetworkProxy proxy(QNetworkProxy::ProxyType(qtType), "proxy.example", 3128, "u", "p");
        const ProxySettings settings = ProxySettings::fromNetworkProxy(proxy);
        // Host, port and login are taken over even when the type comes out as none, so the type
        // alone tells whether a proxy is to be used. The port changes from a number to text on the
        // way.
        QCOMPARE(settings.type, type);
        QCOMPARE(settings.host, std::string("proxy.example"));
        QCOMPARE(settings.port, std::string("3128"));
        QCOMPARE(settings.user, std::string("u"));
        QCOMPARE(settings.password, std::string("p"));
    }
};

VARNO_REGISTER_TEST(TestWebSocket)
#include "tst_websocket.moc"
