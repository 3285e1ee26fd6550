#include "transport/ImageLinkChecker.h"
#include "transport/LinkAddressPolicy.h"

#include "core/Deployment.h"
#include "core/TrustAnchor.h"
#include "tests/support/TestPki.h"
#include "tests/support/TestRegistry.h"
#include "tests/support/VarnoServer.h"
#include "tests/transport/WebSocketTestClient.h"

#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include "tests/support/Waits.h"

// Links of messages asked about and fetched from the loopback server's
// "/image-links/" pages. That server's certificate comes from an authority of
// a private system store (SSL_CERT_FILE), not from the built-in one.
class TestImageLinkChecker : public QObject
{
    Q_OBJECT

    TestPki m_pki;
    QTemporaryDir m_systemStore;
    std::unique_ptr<VarnoServer> m_server;
    std::unique_ptr<QNetworkAccessManager> m_manager;
    ImageLinkChecker m_checker;

    QString link(const QString& name) const
    {
        return QStringLiteral("https://127.0.0.1:%1/image-links/%2").arg(m_server->port()).arg(name);
    }

    // The server's records of the requests for the name, once they have
    // come (they may come after the client has the answer).
    QList<QJsonObject> requestsFor(const QString& name)
    {
        QList<QJsonObject> found;
        if (!m_server->catchUp())
            return found;
        for (const QJsonObject& r : m_server->records(QStringLiteral("image_link_request"))) {
            if (r.value("name").toString() == name)
                found.append(r);
        }
        return found;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_pki.createCa("ca"), qPrintable(m_pki.lastError()));
        QVERIFY2(m_pki.createCa("public-ca"), qPrintable(m_pki.lastError()));
        QVERIFY(m_pki.createServerCertificate("server", "ca", {"127.0.0.1"}));
        QVERIFY(m_pki.createServerCertificate("public", "public-ca", {"127.0.0.1"}));
        // The system's store holds the public authority, the program has the built-in one.
        const QString store = m_systemStore.filePath(QStringLiteral("ca-certificates.crt"));
        QFile storeFile(store);
        QVERIFY(storeFile.open(QIODevice::WriteOnly) && storeFile.write(m_pki.certificatePem("public-ca")) > 0);
        storeFile.close();
        qputenv("SSL_CERT_FILE", QFile::encodeName(store));
        qunsetenv("SSL_CERT_DIR");
        Deployment::overrideCaForTesting(m_pki.certificatePem("ca"));
        TrustAnchor::installAsQtDefault();
        m_server = std::make_unique<VarnoServer>();
        QVERIFY2(m_server->start(m_pki, "public"), qPrintable(m_server->errorOutput()));
        m_manager = std::make_unique<QNetworkAccessManager>();
        ImageLinkChecker::setAccessManager(m_manager.get());
        // The loopback servers stand in for public hosts; the tests of the address rules clear this.
        LinkAddressPolicy::allowForTesting({QHostAddress(QHostAddress::LocalHost)});
    }

    void cleanupTestCase()
    {
        LinkAddressPolicy::allowForTesting({});
        LinkAddressPolicy::setResolverForTesting({});
        ImageLinkChecker::setAccessManager(nullptr);
        m_manager.reset();
        m_server.reset();
    }

    void init() { m_server->clearRecords(); }

    // The content type of the HEAD answer decides; a redirect is not followed
    // and one announced past the size limit is no picture to fetch.
    void checkAsksTheContentType_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("image");
        QTest::newRow("png") << "picture.png" << true;
        QTest::newRow("html") << "page.html" << false;
        QTest::newRow("type containing image") << "imagery" << true;
        QTest::newRow("redirect") << "moved" << false;
        QTest::newRow("2 GiB picture") << "huge.png" << false;
        QTest::newRow("missing") << "nothing" << false;
    }

    void checkAsksTheContentType()
    {
        QFETCH(QString, name);
        QFETCH(bool, image);
        QSignalSpy checked(&m_checker, &ImageLinkChecker::checked);
        QVERIFY(QMetaObject::invokeMethod(&m_checker, "checkLinkImage", Qt::QueuedConnection,
                                          Q_ARG(QString, link(name)), Q_ARG(qint64, 41), Q_ARG(int, 3)));
        QVERIFY(TestWait::forSignals(checked));
        QCOMPARE(checked.first(), (QVariantList{image, 41, 3, link(name)}));
        const QList<QJsonObject> asked = requestsFor(name);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().value("method").toString(), QStringLiteral("HEAD"));
        QCOMPARE(requestsFor(QStringLiteral("picture.png")).size(), int(name == QLatin1String("picture.png")));
    }

    // A picture's bytes arrive whole; a redirect brings its own body; a body
    // past the limit, announced or streamed, ends unread with nothing.
    void downloadFetchesTheBody_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("png") << "picture.png" << QSize(40, 30) << QByteArray();
        QTest::newRow("redirect") << "moved" << QSize() << QByteArray("<html>moved</html>");
        QTest::newRow("2 GiB announced") << "huge.png" << QSize() << QByteArray();
        QTest::newRow("40 MiB without length") << "endless.png" << QSize() << QByteArray();
    }

    void downloadFetchesTheBody()
    {
        QFETCH(QString, name);
        QFETCH(QSize, picture);
        QFETCH(QByteArray, body);
        QSignalSpy done(&m_checker, &ImageLinkChecker::imgDownloadFinished);
        QVERIFY(QMetaObject::invokeMethod(&m_checker, "downloadImage", Qt::QueuedConnection,
                                          Q_ARG(QString, link(name)), Q_ARG(qint64, 7), Q_ARG(int, 1)));
        QVERIFY(TestWait::forSignals(done));
        const QVariantList answer = done.first();
        QCOMPARE(answer.mid(0, 3), (QVariantList{7, 1, link(name)}));
        const QByteArray received = answer.at(3).toByteArray();
        if (picture.isValid())
            QCOMPARE(QImage::fromData(received).size(), picture);
        else
            QCOMPARE(received, body);
        QCOMPARE(requestsFor(QStringLiteral("picture.png")).size(), int(name == QLatin1String("picture.png")));
    }

    // Only http and https links are fetched: the others are answered at once
    // without a request.
    void otherSchemesAreNeverFetched_data()
    {
        QTest::addColumn<QString>("link");
        QTest::newRow("file") << "file:///etc/passwd";
        QTest::newRow("qrc") << "qrc:/icons/main_icon.png";
        QTest::newRow("data") << "data:image/png;base64,AAAA";
        QTest::newRow("ftp") << "ftp://127.0.0.1/picture.png";
        QTest::newRow("no scheme") << "/image-links/picture.png";
        QTest::newRow("empty") << "";
    }

    void otherSchemesAreNeverFetched()
    {
        QFETCH(QString, link);
        QSignalSpy checked(&m_checker, &ImageLinkChecker::checked);
        QSignalSpy done(&m_checker, &ImageLinkChecker::imgDownloadFinished);
        m_checker.checkLinkImage(link, 5, 0);
        m_checker.downloadImage(link, 5, 0);
        QCOMPARE(checked.count(), 1);
        QCOMPARE(checked.first(), (QVariantList{false, 5, 0, link}));
        QCOMPARE(done.count(), 1);
        QVERIFY(done.first().at(3).toByteArray().isEmpty());
        QVERIFY(!ImageLinkChecker::isFetchable(QUrl(link)));
    }

    // A link picture is trusted through the system's authorities alone, with
    // its host name checked; the program's own connections keep trusting the
    // built-in authority alone, also on the manager the links went through.
    void onlyLinksTrustTheSystemStore()
    {
        QSignalSpy checked(&m_checker, &ImageLinkChecker::checked);
        m_checker.checkLinkImage(link("picture.png"), 1, 0);
        QVERIFY(TestWait::forSignals(checked));
        QCOMPARE(checked.takeFirst().first().toBool(), true);

        // A host whose certificate comes from the built-in authority only is no trusted link host.
        VarnoServer own;
        QVERIFY2(own.start(m_pki, "server"), qPrintable(own.errorOutput()));
        const QString ownLink = QStringLiteral("https://127.0.0.1:%1/image-links/picture.png").arg(own.port());
        m_checker.checkLinkImage(ownLink, 2, 0);
        QVERIFY(TestWait::forSignals(checked));
        QCOMPARE(checked.takeFirst().first().toBool(), false);
        QCOMPARE(own.count(QStringLiteral("image_link_request")), 0);

        // The certificate names 127.0.0.1, not localhost (a name that is refused anyway).
        m_checker.checkLinkImage(link("picture.png").replace("127.0.0.1", "localhost"), 3, 0);
        QVERIFY(TestWait::forSignals(checked));
        QCOMPARE(checked.takeFirst().first().toBool(), false);

        // A request of the program's own, with the built-in authority, to the link host fails
        // on the very manager whose connection to that host the links opened.
        QNetworkRequest request(QUrl(link("picture.png")));
        request.setSslConfiguration(QSslConfiguration::defaultConfiguration());
        QNetworkReply* reply = m_manager->get(request);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(TestWait::forSignals(finished));
        QCOMPARE(reply->error(), QNetworkReply::SslHandshakeFailedError);
        reply->deleteLater();

        // The websocket to a server of the system's authority is refused.
        WebSocketTestClient client;
        client.socket->open(QStringLiteral("127.0.0.1"), QString::number(m_server->port()));
        QVERIFY(TestWait::forSignals(client.errors));
        QVERIFY2(client.errorTexts().first().startsWith(QStringLiteral("ssl")),
                 qPrintable(client.errorTexts().first()));
        QCOMPARE(client.connected.count(), 0);
    }

    // Which addresses link pictures may come from: public ones only.
    void addressRules_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("public IPv4") << "93.184.216.34" << true;
        QTest::newRow("public IPv6") << "2606:2800:220:1:248:1893:25c8:1946" << true;
        QTest::newRow("name") << "pictures.example.com" << true;
        QTest::newRow("loopback") << "127.0.0.1" << false;
        QTest::newRow("loopback, other address") << "127.8.9.10" << false;
        QTest::newRow("unspecified") << "0.0.0.0" << false;
        QTest::newRow("private 10/8") << "10.1.2.3" << false;
        QTest::newRow("private 172.16/12") << "172.31.255.1" << false;
        QTest::newRow("just outside 172.16/12") << "172.32.0.1" << true;
        QTest::newRow("private 192.168/16") << "192.168.1.1" << false;
        QTest::newRow("shared 100.64/10") << "100.64.0.1" << false;
        QTest::newRow("link-local IPv4") << "169.254.169.254" << false;
        QTest::newRow("multicast") << "224.0.0.251" << false;
        QTest::newRow("broadcast") << "255.255.255.255" << false;
        QTest::newRow("IPv6 loopback") << "::1" << false;
        QTest::newRow("IPv6 unspecified") << "::" << false;
        QTest::newRow("IPv6 link-local") << "fe80::1" << false;
        QTest::newRow("IPv6 unique local") << "fd12:3456::1" << false;
        QTest::newRow("IPv6 multicast") << "ff02::1" << false;
        QTest::newRow("IPv4-mapped loopback") << "::ffff:127.0.0.1" << false;
        QTest::newRow("IPv4-mapped private") << "::ffff:192.168.0.1" << false;
        QTest::newRow("localhost") << "localhost" << false;
        QTest::newRow("LOCALHOST.") << "LOCALHOST." << false;
        QTest::newRow("below localhost") << "app.localhost" << false;
    }
    void addressRules()
    {
        QFETCH(QString, host);
        QFETCH(bool, allowed);
        LinkAddressPolicy::allowForTesting({});
        QCOMPARE(LinkAddressPolicy::isAllowedHost(host), allowed);
        const QString bracketed = host.contains(':') ? '[' + host + ']' : host;
        QCOMPARE(ImageLinkChecker::isFetchable(QUrl("https://" + bracketed + "/a.png")), allowed);
        LinkAddressPolicy::allowForTesting({QHostAddress(QHostAddress::LocalHost)});
    }

    // A link to this machine, by address or by a name that resolves to it, is
    // answered at once with no picture: nothing connects to the service behind it.
    void localLinksAreNeverAsked_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("127.0.0.1") << "127.0.0.1";
        QTest::newRow("localhost") << "localhost";
        QTest::newRow("IPv4-mapped loopback") << "[::ffff:127.0.0.1]";
        QTest::newRow("name resolving to loopback") << "pictures.test";
        QTest::newRow("name with a loopback address beside a public one") << "mixed.test";
    }
    void localLinksAreNeverAsked()
    {
        QFETCH(QString, host);
        QTcpServer service;
        QVERIFY(service.listen(QHostAddress::LocalHost));
        // 127.0.0.2 stands in for a public address here.
        LinkAddressPolicy::allowForTesting({QHostAddress("127.0.0.2")});
        LinkAddressPolicy::setResolverForTesting([](const QString& name) {
            if (name == QLatin1String("mixed.test"))
                return QList<QHostAddress>{QHostAddress("127.0.0.2"), QHostAddress(QHostAddress::LocalHost)};
            return QList<QHostAddress>{QHostAddress(QHostAddress::LocalHost)};
        });
        const QString local = QStringLiteral("http://%1:%2/picture.png").arg(host).arg(service.serverPort());
        QSignalSpy checked(&m_checker, &ImageLinkChecker::checked);
        QSignalSpy done(&m_checker, &ImageLinkChecker::imgDownloadFinished);
        m_checker.checkLinkImage(local, 8, 2);
        m_checker.downloadImage(local, 8, 2);
        LinkAddressPolicy::allowForTesting({QHostAddress(QHostAddress::LocalHost)});
        LinkAddressPolicy::setResolverForTesting({});
        // Answered before any event is processed: nothing was sent.
        QCOMPARE(checked.count(), 1);
        QCOMPARE(done.count(), 1);
        QCOMPARE(checked.first(), (QVariantList{false, 8, 2, local}));
        QCOMPARE(done.first(), (QVariantList{8, 2, local, QByteArray()}));
        // A request to the loopback service through the same manager has run its course
        // meanwhile: a connection to the local one would have arrived before it.
        m_checker.checkLinkImage(link("picture.png"), 9, 0);
        QVERIFY(TestWait::forSignals(checked, 2));
        QCOMPARE(checked.last().first().toBool(), true);
        QVERIFY(!service.hasPendingConnections());
        QVERIFY(!service.waitForNewConnection(0));
    }

    // A name is asked at the address it resolved to, under its own name: a
    // second look-up cannot turn it to another address.
    void namesAreAskedAtTheAddressJudged()
    {
        QTcpServer service;
        QVERIFY(service.listen(QHostAddress::LocalHost));
        QByteArray request;
        connect(&service, &QTcpServer::newConnection, &service, [&] {
            QTcpSocket* socket = service.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [socket, &request] {
                request += socket->readAll();
                if (!request.contains("\r\n\r\n"))
                    return;
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 0\r\n"
                              "Connection: close\r\n\r\n");
                socket->disconnectFromHost();
            });
        });
        int lookups = 0;
        LinkAddressPolicy::setResolverForTesting([&lookups](const QString& name) {
            ++lookups;
            return name == QLatin1String("pictures.test") ? QList<QHostAddress>{QHostAddress(QHostAddress::LocalHost)}
                                                         : QList<QHostAddress>{};
        });
        const QString named = QStringLiteral("http://pictures.test:%1/cat.png").arg(service.serverPort());
        QSignalSpy checked(&m_checker, &ImageLinkChecker::checked);
        m_checker.checkLinkImage(named, 4, 1);
        LinkAddressPolicy::setResolverForTesting({});
        QVERIFY(TestWait::forSignals(checked));
        QCOMPARE(checked.first(), (QVariantList{true, 4, 1, named}));
        QCOMPARE(lookups, 1);
        QVERIFY2(request.startsWith("HEAD /cat.png HTTP/1.1\r\n"), request.constData());
        QVERIFY2(request.contains("\r\nHost: pictures.test:" + QByteArray::number(service.serverPort()) + "\r\n"),
                 request.constData());
    }

    // Several requests in flight: each answer carries its own message and link number.
    void answersKeepTheirIds()
    {
        QSignalSpy checked(&m_checker, &ImageLinkChecker::checked);
        m_checker.checkLinkImage(link("picture.png"), 1, 0);
        m_checker.checkLinkImage(link("page.html"), 2, 1);
        m_checker.checkLinkImage(link("imagery"), 3, 2);
        QTRY_COMPARE_WITH_TIMEOUT(checked.count(), 3, TestWait::kEvent);
        QMap<qlonglong, bool> byId;
        for (const QVariantList& a : checked) {
            QCOMPARE(a.at(2).toLongLong(), a.at(1).toLongLong() - 1);
            byId.insert(a.at(1).toLongLong(), a.at(0).toBool());
        }
        QCOMPARE(byId, (QMap<qlonglong, bool>{{1, true}, {2, false}, {3, true}}));
    }
};

VARNO_REGISTER_TEST(TestImageLinkChecker)
#include "tst_imagelinkchecker.moc"
