#include "core/Deployment.h"
#include "tests/support/TestRegistry.h"
#include "tests/support/TestSupport.h"
#include "tests/transport/WebSocketTestClient.h"
#include "transport/WebSocket.h"
#include "transport/WebSocketWrapper.h"

#include <boost/asio/ip/address.hpp>

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include "tests/support/Waits.h"

namespace {
const QString kHost = QStringLiteral("127.0.0.1");
// A server name that only the tests' own name lookup knows.
const QString kName = QStringLiteral("server.varno.test");

// A loopback port that never answers a SYN, as a network whose cable was
// pulled: a listener with an accept queue of one, filled by a connection
// nobody accepts. The kernel drops every further SYN. With refuse, a port
// bound without a listener instead: every SYN is refused at once.
class BlackHole
{
public:
    BlackHole() = default;
    BlackHole(const BlackHole&) = delete;
    BlackHole& operator=(const BlackHole&) = delete;
    ~BlackHole() { close(); }

    bool open(int family = AF_INET, bool refuse = false)
    {
        m_listener = ::socket(family, SOCK_STREAM, 0);
        sockaddr_storage address{};
        socklen_t size = 0;
        if (family == AF_INET6) {
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
            v6->sin6_family = AF_INET6;
            v6->sin6_addr = in6addr_loopback;
            size = sizeof *v6;
        } else {
            auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
            v4->sin_family = AF_INET;
            v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            size = sizeof *v4;
        }
        auto* any = reinterpret_cast<sockaddr*>(&address);
        if (m_listener < 0 || ::bind(m_listener, any, size) != 0 || ::getsockname(m_listener, any, &size) != 0)
            return false;
        m_port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                          : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
        if (refuse)
            return true;
        if (::listen(m_listener, 0) != 0)
            return false;
        m_filler = ::socket(family, SOCK_STREAM, 0);
        return m_filler >= 0 && ::connect(m_filler, any, size) == 0;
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

// The addresses a test's name stands for, made of kinds: "silent" (a black
// hole), "silent6" (one on ::1), "refused" and "live" (a loopback server).
class Addresses
{
public:
    // False with a reason when one cannot be made here.
    bool make(const QStringList& kinds, const TestPki& pki, QString& reason)
    {
        for (const QString& kind : kinds) {
            quint16 port = 0;
            bool v6 = false;
            if (kind == QLatin1String("live")) {
                if (!m_server.isRunning() && !m_server.start(pki, QStringLiteral("server"))) {
                    reason = m_server.errorOutput();
                    return false;
                }
                port = m_server.port();
            } else {
                v6 = kind == QLatin1String("silent6");
                m_holes.push_back(std::make_unique<BlackHole>());
                if (!m_holes.back()->open(v6 ? AF_INET6 : AF_INET, kind == QLatin1String("refused"))) {
                    reason = QStringLiteral("no %1 address on this machine").arg(v6 ? "IPv6 loopback" : "loopback");
                    return false;
                }
                port = m_holes.back()->port();
            }
            const auto address = v6 ? boost::asio::ip::address(boost::asio::ip::address_v6::loopback())
                                    : boost::asio::ip::address(boost::asio::ip::address_v4::loopback());
            m_endpoints.emplace_back(address, port);
            m_texts << (v6 ? QStringLiteral("[::1]:%1") : QStringLiteral("127.0.0.1:%1")).arg(port);
        }
        return true;
    }

    // A lookup that knows only kName, answering after delayMs.
    NameLookup::Function lookup(int delayMs) const
    {
        return [endpoints = m_endpoints, delayMs](const std::string& host, const std::string&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            NameLookup::Answer answer;
            if (host == kName.toStdString())
                answer.addresses = endpoints;
            else
                answer.error = "unknown name " + host;
            return answer;
        };
    }

    // The text with %1, %2 ... replaced by the addresses as the client names them.
    QString fill(QString text) const
    {
        for (int i = m_texts.size(); i >= 1; --i)
            text.replace(QStringLiteral("%") + QString::number(i), m_texts.at(i - 1));
        return text;
    }

    LoopbackServer& server() { return m_server; }

private:
    std::vector<std::unique_ptr<BlackHole>> m_holes;
    LoopbackServer m_server;
    std::vector<boost::asio::ip::tcp::endpoint> m_endpoints;
    QStringList m_texts;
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

    // Connects to kName, which the lookup turns into the addresses after lookupMs.
    static void openName(WebSocketTestClient& client, const Addresses& addresses, int lookupMs)
    {
        client.socket->setNameLookupForTesting(addresses.lookup(lookupMs));
        client.socket->open(kName, QStringLiteral("443"));
    }

private slots:
    void initTestCase()
    {
        m_pki = std::make_unique<TestPki>();
        QVERIFY(m_pki->isValid());
        QVERIFY2(m_pki->createCa(QStringLiteral("ca")), qPrintable(m_pki->lastError()));
        QVERIFY(m_pki->createServerCertificate(QStringLiteral("server"), QStringLiteral("ca"), {kHost, kName}));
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
        QVERIFY(TestWait::forSignals(client.errors));
        const qint64 elapsed = clock.elapsed();
        const QString expected = QStringLiteral("connect: no address answered: 127.0.0.1:%1 (no answer within %2 ms)")
                                     .arg(hole.port())
                                     .arg(WebSocketWrapper::kConnectDeadlineMs);
        QCOMPARE(client.errorTexts(), QStringList{expected});
        QVERIFY2(elapsed >= WebSocketWrapper::kConnectDeadlineMs - 100, qPrintable(QString::number(elapsed)));
        QCOMPARE(client.connected.count(), 0);

        // The network is back: the next attempt connects.
        hole.close();
        LoopbackServer server;
        QVERIFY2(server.start(*m_pki, QStringLiteral("server"), hole.port()), qPrintable(server.errorOutput()));
        client.socket->reconnect();
        QVERIFY(TestWait::forSignals(client.connected));
        QCOMPARE(client.errors.count(), 1);
        client.socket->sendTextMessage("after the outage");
        QVERIFY(server.waitForTextFrames(1));
    }

    // The addresses of a name are tried in turn within one attempt, each with
    // a deadline of its own; a slow lookup has a longer limit of its own.
    void connectsThroughTheFirstAddressThatAnswers_data()
    {
        QTest::addColumn<QStringList>("kinds");
        QTest::addColumn<int>("lookupMs");
        QTest::newRow("silent, then live") << QStringList{"silent", "live"} << 0;
        QTest::newRow("silent IPv6, then live IPv4") << QStringList{"silent6", "live"} << 0;
        QTest::newRow("refused, then silent, then live") << QStringList{"refused", "silent", "live"} << 0;
        QTest::newRow("lookup of 8 s") << QStringList{"live"} << 8000;
    }

    void connectsThroughTheFirstAddressThatAnswers()
    {
        QFETCH(QStringList, kinds);
        QFETCH(int, lookupMs);
        Addresses addresses;
        QString reason;
        if (!addresses.make(kinds, *m_pki, reason))
            QSKIP(qPrintable(reason));
        WebSocketTestClient client;
        openName(client, addresses, lookupMs);
        QTRY_VERIFY(client.connected.count() > 0 || client.errors.count() > 0);
        QVERIFY2(client.errors.isEmpty(), qPrintable(client.errorTexts().join('\n')));
        client.socket->sendTextMessage("through the address that answered");
        QVERIFY(addresses.server().waitForTextFrames(1));
        QCOMPARE(addresses.server().count(QStringLiteral("connected")), 1);
    }

    void failsNamingEveryAddressTried_data()
    {
        QTest::addColumn<QStringList>("kinds");
        QTest::addColumn<int>("lookupMs");
        QTest::addColumn<QString>("expected");   // %1, %2 ...: the addresses in order
        QTest::newRow("all silent or refused")
            << QStringList{"silent", "refused", "silent"} << 0
            << "connect: no address answered: %1 (no answer within 1000 ms), %2 (Connection refused), "
               "%3 (no answer within 1000 ms)";
        QStringList many;
        QStringList missed;
        for (std::size_t i = 1; i <= WebSocketWrapper::kMaxAddresses + 2; ++i) {
            many << "refused";
            if (i <= WebSocketWrapper::kMaxAddresses)
                missed << QStringLiteral("%%1 (Connection refused)").arg(i);
        }
        QTest::newRow("more than are tried") << many << 0
                                             << "connect: no address answered: " + missed.join(", ") + ", 2 more not tried";
        QTest::newRow("lookup beyond its limit") << QStringList{"live"} << 4000 << "resolve: no answer within 1500 ms";
        QTest::newRow("name without an address") << QStringList{} << 0 << "resolve: the name has no address";
    }

    void failsNamingEveryAddressTried()
    {
        QFETCH(QStringList, kinds);
        QFETCH(int, lookupMs);
        QFETCH(QString, expected);
        Addresses addresses;
        QString reason;
        if (!addresses.make(kinds, *m_pki, reason))
            QSKIP(qPrintable(reason));
        WebSocketTestClient client;
        client.socket->setAttemptDeadlinesForTesting(1000, 2000);
        client.socket->setLookupDeadlineForTesting(1500);
        openName(client, addresses, lookupMs);
        QVERIFY(TestWait::forSignals(client.errors));
        QCOMPARE(client.errorTexts(), QStringList{addresses.fill(expected)});
        QCOMPARE(client.connected.count(), 0);
    }

    // Nobody waits for a name lookup that hangs (a dead name server): the
    // program can drop its connection, as when it quits, while the lookup
    // runs, and the lookup's late answer goes nowhere.
    void dropsTheConnectionWhileTheLookupHangs()
    {
        struct Hold
        {
            std::mutex mutex;
            std::condition_variable changed;
            bool release = false;
            std::atomic<bool> started{false};
            std::atomic<bool> returned{false};
        };
        const auto hold = std::make_shared<Hold>();
        auto client = std::make_unique<WebSocketTestClient>();
        client->socket->setNameLookupForTesting([hold](const std::string&, const std::string&) {
            hold->started = true;
            {
                std::unique_lock<std::mutex> lock(hold->mutex);
                hold->changed.wait_for(lock, std::chrono::seconds(60), [&hold] { return hold->release; });
            }
            hold->returned = true;
            NameLookup::Answer answer;
            answer.addresses.emplace_back(boost::asio::ip::address_v4::loopback(), 1);
            return answer;
        });
        client->socket->open(kName, QStringLiteral("443"));
        QTRY_VERIFY(hold->started);
        client.reset();
        QVERIFY2(!hold->returned, "dropping the connection waited for the lookup");
        {
            std::lock_guard<std::mutex> lock(hold->mutex);
            hold->release = true;
        }
        hold->changed.notify_all();
        QTRY_VERIFY(hold->returned);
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
                                               << "Proxy connect: no address answered: 127.0.0.1:%1 (no answer within 1000 ms)";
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
        expected.replace(QStringLiteral("%1"), QString::number(port));   // the address in the text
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
        QVERIFY(TestWait::forSignals(client.errors));
        QCOMPARE(client.errorTexts(), QStringList{expected});
        if (peer == QLatin1String("silent"))
            QVERIFY(!silent.waitForRecord(QStringLiteral("closed"), TestWait::kEvent).isEmpty());   // the client hung up
        QCOMPARE(client.connected.count(), 0);
        QVERIFY(!client.socket->isOpen());
    }
};

VARNO_REGISTER_TEST(TestWebSocketDeadlines)
#include "tst_websocketdeadlines.moc"
