#include "core/Deployment.h"
#include "tests/support/TestRegistry.h"
#include "tests/support/TestSupport.h"
#include "tests/transport/WebSocketTestClient.h"
#include "transport/WebSocket.h"
#include "transport/WebSocketWrapper.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include "tests/support/Waits.h"

namespace {
const QString kHost = QStringLiteral("127.0.0.1");

// A loopback port that never answers a SYN, as a network whose cable was
// pulled: a listener with an accept queue of one, filled by a connection
// nobody accepts. The kernel drops every further SYN.
class BlackHole
{
public:
    BlackHole() = default;
    BlackHole(const BlackHole&) = delete;
    BlackHole& operator=(const BlackHole&) = delete;
    ~BlackHole() { close(); }

    bool open()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), size) != 0
            || ::listen(m_listener, 0) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return false;
        m_port = ntohs(address.sin_port);
        m_filler = ::socket(AF_INET, SOCK_STREAM, 0);
        return m_filler >= 0 && ::connect(m_filler, reinterpret_cast<sockaddr*>(&address), size) == 0;
    }

    quint16 port() const { return m_port; }

    void close()
    {
        for (int* fd : {&m_filler, &m_listener}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
    }

private:
    int m_listener = -1;
    int m_filler = -1;
    quint16 m_port = 0;
};
}

// Every connection attempt ends by its deadline, counted from its start,
// whichever step it hangs in: a silent network, a proxy or server that
// accepts and never answers. The next attempt then finds the server.
class TestWebSocketDeadlines : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestPki> m_pki;

private slots:
    void initTestCase()
    {
        m_pki = std::make_unique<TestPki>();
        QVERIFY(m_pki->isValid());
        QVERIFY2(m_pki->createCa(QStringLiteral("ca")), qPrintable(m_pki->lastError()));
        QVERIFY(m_pki->createServerCertificate(QStringLiteral("server"), QStringLiteral("ca"), {kHost}));
        Deployment::overrideCaForTesting(m_pki->certificatePem(QStringLiteral("ca")));
    }

    // The kernel would wait about two minutes for a SYN-ACK; the attempt
    // ends at its own deadline, and the server found there later is reached.
    void blackHoleEndsAtTheConnectDeadline()
    {
        BlackHole hole;
        QVERIFY(hole.open());
        WebSocketTestClient client;
        QElapsedTimer clock;
        clock.start();
        client.socket->open(kHost, QString::number(hole.port()));
        QVERIFY(client.errors.wait(TestWait::kEvent));
        const qint64 elapsed = clock.elapsed();
        const QString expected = QStringLiteral("connect: no answer within %1 ms")
                                     .arg(WebSocketWrapper::kConnectDeadlineMs);
        QCOMPARE(client.errorTexts(), QStringList{expected});
        QVERIFY2(elapsed >= WebSocketWrapper::kConnectDeadlineMs - 100, qPrintable(QString::number(elapsed)));
        QCOMPARE(client.connected.count(), 0);

        // The network is back: the next attempt connects.
        hole.close();
        LoopbackServer server;
        QVERIFY2(server.start(*m_pki, QStringLiteral("server"), hole.port()), qPrintable(server.errorOutput()));
        client.socket->reconnect();
        QVERIFY(client.connected.wait(20000) || client.connected.count() > 0);
        QCOMPARE(client.errors.count(), 1);
        client.socket->sendTextMessage("after the outage");
        QVERIFY(server.waitForTextFrames(1));
    }

    void stalledStepEndsAtTheAttemptDeadline_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<int>("proxyType");
        QTest::addColumn<QString>("expected");
        QTest::newRow("server silent after TCP") << "silent" << int(QNetworkProxy::NoProxy)
                                                 << "handshake: no answer within 2000 ms";
        QTest::newRow("HTTP proxy silent") << "silent" << int(QNetworkProxy::HttpProxy)
                                           << "proxy handshake: no answer within 2000 ms";
        QTest::newRow("SOCKS5 proxy silent") << "silent" << int(QNetworkProxy::Socks5Proxy)
                                             << "proxy handshake: no answer within 2000 ms";
        QTest::newRow("proxy in a black hole") << "black hole" << int(QNetworkProxy::HttpProxy)
                                               << "proxy connect: no answer within 1000 ms";
    }

    void stalledStepEndsAtTheAttemptDeadline()
    {
        QFETCH(QString, peer);
        QFETCH(int, proxyType);
        QFETCH(QString, expected);

        FakeProxy silent;   // accepts TCP and never answers
        BlackHole hole;
        quint16 port = 0;
        if (peer == QLatin1String("silent")) {
            QVERIFY(silent.start(FakeProxy::Silent));
            port = silent.port();
        } else {
            QVERIFY(hole.open());
            port = hole.port();
        }
        WebSocketTestClient client;
        // The handshake watchdog timer must not be what ends the attempt.
        client.socket->setTimerIntervalsForTesting(30000, 10000, 60000);
        client.socket->setAttemptDeadlinesForTesting(1000, 2000);
        if (proxyType == QNetworkProxy::NoProxy) {
            client.socket->open(kHost, QString::number(port));
        } else {
            client.socket->setProxy(QNetworkProxy(QNetworkProxy::ProxyType(proxyType), kHost, port));
            client.socket->open(kHost, QStringLiteral("443"));
        }
        QVERIFY(client.errors.wait(TestWait::kEvent));
        QCOMPARE(client.errorTexts(), QStringList{expected});
        if (peer == QLatin1String("silent"))
            QVERIFY(!silent.waitForRecord(QStringLiteral("closed"), TestWait::kEvent).isEmpty());   // the client hung up
        QCOMPARE(client.connected.count(), 0);
        QVERIFY(!client.socket->isOpen());
    }
};

VARNO_REGISTER_TEST(TestWebSocketDeadlines)
#include "tst_websocketdeadlines.moc"
