#include "core/TrustAnchor.h"

#include "core/Deployment.h"

#include <QSslCertificate>
#include <QSslConfiguration>

void TrustAnchor::installAsQtDefault()
{
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    // Setting the list also stops Qt from loading the system's authorities
    // on demand.
    ssl.setCaCertificates(QSslCertificate::fromData(Deployment::caCertificatePem(), QSsl::Pem));
    QSslConfiguration::setDefaultConfiguration(ssl);
}
