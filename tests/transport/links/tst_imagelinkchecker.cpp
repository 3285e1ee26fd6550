#include "transport/ImageLinkChecker.h"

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

    int requestsFor(const QString& name) const
    {
        int n = 0;
        for (const QJsonObject& r : m_server->records(QStringLiteral("image_link_request")))
            n += r.value("name").toString() == name;
        return n;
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
    }

    void cleanupTestCase()
    {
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
        QVERIFY(checked.wait(TestWait::kEvent));
        QCOMPARE(checked.first(), (QVariantList{image, 41, 3, link(name)}));
        QCOMPARE(m_server->records(QStringLiteral("image_link_request")).first().value("method").toString(),
                 QStringLiteral("HEAD"));
        QCOMPARE(requestsFor(QStringLiteral("picture.png")), int(name == QLatin1String("picture.png")));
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
        QVERIFY(done.wait(TestWait::kEvent));
        const QVariantList answer = done.first();
        QCOMPARE(answer.mid(0, 3), (QVariantList{7, 1, link(name)}));
        const QByteArray received = answer.at(3).toByteArray();
        if (picture.isValid())
            QCOMPARE(QImage::fromData(received).size(), picture);
        else
            QCOMPARE(received, body);
        QCOMPARE(requestsFor(QStringLiteral("picture.png")), int(name == QLatin1String("picture.png")));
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
        QVERIFY(checked.wait(TestWait::kEvent));
        QCOMPARE(checked.takeFirst().first().toBool(), true);

        // A host whose certificate comes from the built-in authority only is no trusted link host.
        VarnoServer own;
        QVERIFY2(own.start(m_pki, "server"), qPrintable(own.errorOutput()));
        const QString ownLink = QStringLiteral("https://127.0.0.1:%1/image-links/picture.png").arg(own.port());
        m_checker.checkLinkImage(ownLink, 2, 0);
        QVERIFY(checked.wait(TestWait::kEvent));
        QCOMPARE(checked.takeFirst().first().toBool(), false);
        QCOMPARE(own.count(QStringLiteral("image_link_request")), 0);

        // The certificate names 127.0.0.1, not localhost.
        m_checker.checkLinkImage(link("picture.png").replace("127.0.0.1", "localhost"), 3, 0);
        QVERIFY(checked.wait(TestWait::kEvent));
        QCOMPARE(checked.takeFirst().first().toBool(), false);

        // A request of the program's own, with the built-in authority, to the link host fails
        // on the very manager whose connection to that host the links opened.
        QNetworkRequest request(QUrl(link("picture.png")));
        request.setSslConfiguration(QSslConfiguration::defaultConfiguration());
        QNetworkReply* reply = m_manager->get(request);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(TestWait::kEvent));
        QCOMPARE(reply->error(), QNetworkReply::SslHandshakeFailedError);
        reply->deleteLater();

        // The websocket to a server of the system's authority is refused.
        WebSocketTestClient client;
        client.socket->open(QStringLiteral("127.0.0.1"), QString::number(m_server->port()));
        QVERIFY(client.errors.wait(TestWait::kEvent));
        QVERIFY2(client.errorTexts().first().startsWith(QStringLiteral("ssl")),
                 qPrintable(client.errorTexts().first()));
        QCOMPARE(client.connected.count(), 0);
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
