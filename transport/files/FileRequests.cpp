#include "transport/files/FileRequests.h"

#include "core/Deployment.h"
#include "core/Helpers.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaEnum>
#include <QSslCertificate>
#include <QUrl>

namespace {
constexpr int kRandomStringLength = 10;
}

QSslConfiguration FileRequests::tlsConfiguration()
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setProtocol(QSsl::TlsV1_2);
    // Setting the list also stops Qt from loading the system's roots on demand.
    tls.setCaCertificates(QSslCertificate::fromData(Deployment::caCertificatePem(), QSsl::Pem));
    return tls;
}

QString FileRequests::userAgent()
{
    return QStringLiteral("Varno PC Windows %0").arg(QCoreApplication::applicationVersion());
}

QNetworkRequest FileRequests::make(const QString& baseUrl, const QString& path)
{
    QNetworkRequest request(QUrl(baseUrl + path));
    request.setSslConfiguration(tlsConfiguration());
    // The service answers where it is asked; redirects are not followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return request;
}

QNetworkRequest FileRequests::makeTransfer(const QString& baseUrl, const QString& path)
{
    QNetworkRequest request = make(baseUrl, path);
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
    const QString random = getRandomString(kRandomStringLength);
    request.setRawHeader("Random-String", random.toLatin1());
    qDebug() << "Random-String" << random;
    return request;
}

int FileRequests::httpStatus(const QNetworkReply* reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

QString FileRequests::reasonPhrase(const QNetworkReply* reply)
{
    return reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
}

QString FileRequests::errorName(QNetworkReply::NetworkError error)
{
    const char* name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
    return name ? QString::fromLatin1(name) : QString::number(int(error));
}

void FileRequests::logFinished(const char* where, const QNetworkReply* reply)
{
    qDebug() << where << reply->errorString() << errorName(reply->error()) << httpStatus(reply);
}
