#include "transport/ImageLinkChecker.h"

#include "core/ImageCache.h"
#include "transport/SystemTrustStore.h"

#include <QDateTime>
#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

namespace {

QPointer<QNetworkAccessManager> s_accessManager;

constexpr char kId[] = "id";
constexpr char kNumber[] = "n";
constexpr char kTooLarge[] = "tooLarge";

bool announcedTooLarge(const QNetworkReply* reply)
{
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    return length.isValid() && length.toLongLong() > ImageCache::kMaxSourceBytes;
}

// A body past the limit, announced or arriving, ends the download unread.
void refuse(QNetworkReply* reply)
{
    if (reply->property(kTooLarge).toBool())
        return;
    qDebug() << "Image too large, download stopped";
    reply->setProperty(kTooLarge, true);
    reply->abort();
}

} // namespace

void ImageLinkChecker::setAccessManager(QNetworkAccessManager* manager)
{
    s_accessManager = manager;
}

QNetworkAccessManager* ImageLinkChecker::accessManager()
{
    return s_accessManager;
}

bool ImageLinkChecker::isFetchable(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

qint64 ImageLinkChecker::elapsed()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 time = now - requestStart;
    requestStart = now;
    return time;
}

QNetworkReply* ImageLinkChecker::send(const QString& link, qlonglong id, int n, bool download)
{
    const QUrl url(link, QUrl::TolerantMode);
    if (!isFetchable(url) || !s_accessManager) {
        qDebug() << "Image link not fetched:" << url.scheme();
        return nullptr;
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Links lead to any host: the system's authorities decide, on this request alone. The verify
    // name also keeps these connections apart in the shared manager: a connection trusted through
    // the system's store is never reused by the program's own requests, nor the other way round.
    request.setSslConfiguration(SystemTrustStore::configuration());
    request.setPeerVerifyName(url.host());
    elapsed();
    QNetworkReply* reply = download ? s_accessManager->get(request) : s_accessManager->head(request);
    reply->setProperty(kId, id);
    reply->setProperty(kNumber, n);
    return reply;
}

void ImageLinkChecker::checkLinkImage(QString link, qlonglong id, int n)
{
    if (QNetworkReply* reply = send(link, id, n, false))
        connect(reply, &QNetworkReply::finished, this, &ImageLinkChecker::onFinished);
    else
        emit checked(false, id, n, link);
}

void ImageLinkChecker::downloadImage(QString link, qlonglong id, int n)
{
    QNetworkReply* reply = send(link, id, n, true);
    if (!reply) {
        emit imgDownloadFinished(id, n, link, QByteArray());
        return;
    }
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply] {
        if (announcedTooLarge(reply))
            refuse(reply);
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64) {
        if (received > ImageCache::kMaxSourceBytes)
            refuse(reply);
    });
    connect(reply, &QNetworkReply::finished, this, &ImageLinkChecker::onDownloadFinished);
}

void ImageLinkChecker::onFinished()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply)
        return;
    const QString type = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    qDebug() << "Image checked" << type << "Check header time:" << elapsed();
    const bool isImage = type.contains(QLatin1String("image")) && !announcedTooLarge(reply);
    emit checked(isImage, reply->property(kId).toLongLong(), reply->property(kNumber).toLongLong(),
                 reply->url().toString());
    reply->deleteLater();
}

void ImageLinkChecker::onDownloadFinished()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply)
        return;
    qDebug() << "Download time:" << elapsed();
    const QByteArray body = reply->property(kTooLarge).toBool() ? QByteArray() : reply->readAll();
    emit imgDownloadFinished(reply->property(kId).toLongLong(), reply->property(kNumber).toInt(),
                             reply->url().toString(), body);
    reply->deleteLater();
}
