/*
 * Gathers the trusted authorities once and builds TLS client configurations from them. As soon as
 * either environment variable is set, the list comes from the named places alone.
 */
#include "transport/SystemTrustStore.h"

#include <QDebug>
#include <QFile>
#include <QSslSocket>

namespace {

QList<QSslCertificate> load()
{
    // The variables OpenSSL reads for its default store.
    const QString file = QFile::decodeName(qgetenv("SSL_CERT_FILE"));
    const QString dirs = QFile::decodeName(qgetenv("SSL_CERT_DIR"));
    if (file.isEmpty() && dirs.isEmpty())
        return QSslConfiguration::systemCaCertificates();
    QList<QSslCertificate> all;
    if (!file.isEmpty())
        all += QSslCertificate::fromPath(file, QSsl::Pem);
    // Several folders may be given, separated by colons; empty parts are skipped and each folder's
    // files are read as PEM.
    for (const QString& dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        all += QSslCertificate::fromPath(dir + QStringLiteral("/*"), QSsl::Pem,
                                         QSslCertificate::PatternSyntax::Wildcard);
    qDebug() << "System trust store:" << all.size() << "authorities";
    return all;
}

} // namespace

QList<QSslCertificate> SystemTrustStore::certificates()
{
    // Initialised on the first call, also when threads race for it; later changes to the variables
    // have no effect.
    static const QList<QSslCertificate> loaded = load();
    return loaded;
}

QSslConfiguration SystemTrustStore::configuration()
{
    // Starts from a copy of the default configuration, which itself stays unchanged.
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setCaCertificates(certificates());
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return ssl;
}
