#include "transport/stickers/StickerFetcher.h"

#include "core/Deployment.h"
#include "core/ProxyChangeFollower.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace {

// TLS 1.2 trusting the built-in CA alone.
QSslConfiguration stickerSslConfiguration()
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setProtocol(QSsl::TlsV1_2);
    tls.setCaCertificates(QSslCertificate::fromData(Deployment::caCertificatePem(), QSsl::Pem));
    return tls;
}

} // namespace

StickerFetcher::StickerFetcher() = default;

// The replies still pending go with the access manager, their callbacks untold.
StickerFetcher::~StickerFetcher() = default;

QNetworkAccessManager& StickerFetcher::accessManager()
{
    if (!m_manager) {
        m_manager = std::make_unique<QNetworkAccessManager>();
        ProxyChangeFollower::follow(m_manager.get());
    }
    return *m_manager;
}

void StickerFetcher::fetch(const QString& url, Done done)
{
    QNetworkRequest request{QUrl(url)};
    request.setSslConfiguration(stickerSslConfiguration());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = accessManager().get(request);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done = std::move(done)] {
        reply->deleteLater();
        Result result;
        if (reply->error() == QNetworkReply::NoError)
            result.body = reply->readAll();
        else
            result.error = reply->errorString();
        done(result);
    });
}
