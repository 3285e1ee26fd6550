/*
 * Makes a test authority the built-in one and checks that Qt's default SSL configuration then
 * holds its certificate alone, and no certificate once there is no built-in authority.
 */
#include "core/Deployment.h"
#include "core/TrustAnchor.h"
#include "tests/support/TestPki.h"
#include "tests/support/TestRegistry.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QtTest>

class TestTrustAnchor : public QObject
{
    Q_OBJECT
private slots:
    // Qt's network classes trust the built-in authority and nothing else.
    void onlyTheBuiltInAuthorityIsTrusted()
    {
        TestPki pki;
        QVERIFY(pki.isValid());
        QVERIFY2(pki.createCa(QStringLiteral("ca")), qPrintable(pki.lastError()));
        const QByteArray pem = pki.certificatePem(QStringLiteral("ca"));
        Deployment::overrideCaForTesting(pem);
        // The system list must have entries, or a set-up that merely added to it could not be told
        // from one that replaces it.
        QVERIFY(!QSslConfiguration::systemCaCertificates().isEmpty());

        TrustAnchor::installAsQtDefault();
        QCOMPARE(QSslConfiguration::defaultConfiguration().caCertificates(), QSslCertificate::fromData(pem));

        // No built-in authority: nothing is trusted.
        Deployment::overrideCaForTesting(QByteArray());
        TrustAnchor::installAsQtDefault();
        QVERIFY(QSslConfiguration::defaultConfiguration().caCertificates().isEmpty());
    }
};

VARNO_REGISTER_TEST(TestTrustAnchor)
#include "tst_trustanchor.moc"
