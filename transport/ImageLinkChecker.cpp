/*
 * Answers each link by a signal, after its host has been judged and, for a name, looked up. Both
 * slots go through `resolve`, which ends in `send` or in `refuse`; the `download` flag picks GET
 * or HEAD and the signal that answers. Several requests may be out at once, so the id, number and
 * link travel as properties of the reply, where the finished handlers read them back. The access
 * manager is shared by all checkers and may vanish between the look-up and the request.
 */
#include "transport/ImageLinkChecker.h"

#include "core/ImageCache.h"
#include "transport/LinkAddressPolicy.h"
#include "transport/SystemTrustStore.h"

#include <QDateTime>
#include <QDebug>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

namespace {

// Turns null by itself when the manager is destroyed, which is why it is tested before use.
QPointer<QNetworkAccessManager> s_accessManager;

constexpr char kId[] = "id";
constexpr char kNumber[] = "n";
constexpr char kTooLarge[] = "tooLarge";
constexpr char kLink[] = "link";

// A reply without a Content-Length counts as not too large here; for a download, the bytes
// arriving are then what is measured.
bool announcedTooLarge(const QNetworkReply* reply)
{
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    return length.isValid() && length.toLongLong() > ImageCache::kMaxSourceBytes;
}

// A body past the limit, announced or arriving, ends the download unread.
void stopTooLarge(QNetworkReply* reply)
{
    if (reply->property(kTooLarge).toBool())
        return;
    qDebug() << "Image too large, download stopped";
    // Marked before `abort`, because aborting emits `finished`, and `onDownloadFinished` reads
    // this mark to answer with an empty body.
    reply->setProperty(kTooLarge, true);
    reply->abort();
}

// The link's own host (and port, when not the scheme's), for a request sent to its address.
QByteArray hostHeader(const QUrl& url)
{
    const int defaultPort = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
    QString host = url.host(QUrl::FullyEncoded);
    // Only an IPv6 literal contains a colon; the brackets keep its colons apart from the one
    // before the port.
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    // An https link to port 8443 gets ":8443" appended; one that spells out 443 gets nothing.
    if (url.port(defaultPort) != defaultPort)
        host += QLatin1Char(':') + QString::number(url.port());
    return host.toUtf8();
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
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && LinkAddressPolicy::isAllowedHost(url.host());
}

// One clock for the whole checker, restarted by each call: a logged time runs from the latest
// call, whichever request made it.
qint64 ImageLinkChecker::elapsed()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 time = now - requestStart;
    requestStart = now;
    return time;
}

void ImageLinkChecker::resolve(const QString& link, qlonglong id, int n, bool download)
{
    const QUrl url(link, QUrl::TolerantMode);
    if (!isFetchable(url) || !s_accessManager) {
        qDebug() << "Image link not fetched:" << url.scheme();
        refuse(link, id, n, download);
        return;
    }
    const QHostAddress literal(url.host());
    // An address literal needs no look-up, and `isFetchable` has already judged it.
    if (!literal.isNull()) {
        send(url, literal, id, n, download);
        return;
    }
    // Everything is captured by value, since the look-up may finish long after `resolve` has
    // returned.
    const auto resolved = [this, url, link, id, n, download](const QList<QHostAddress>& addresses) {
        // The request goes to the address judged here, never to one a second look-up might give.
        const QHostAddress address = LinkAddressPolicy::pick(addresses);
        if (address.isNull()) {
            qDebug() << "Image link not fetched: its host does not resolve to a public address";
            refuse(link, id, n, download);
        } else {
            send(url, address, id, n, download);
        }
    };
    if (const LinkAddressPolicy::Resolver resolver = LinkAddressPolicy::resolverForTesting()) {
        resolved(resolver(url.host()));
        return;
    }
    // With `this` as context the answer arrives on the checker's thread, and is dropped if the
    // checker is destroyed first.
    QHostInfo::lookupHost(url.host(), this, [resolved](const QHostInfo& info) { resolved(info.addresses()); });
}

// Uses the signal the caller waits for anyway, so a refused link looks like a failed download or a
// link that is no picture.
void ImageLinkChecker::refuse(const QString& link, qlonglong id, int n, bool download)
{
    if (download)
        emit imgDownloadFinished(id, n, link, QByteArray());
    else
        emit checked(false, id, n, link);
}

void ImageLinkChecker::send(const QUrl& url, const QHostAddress& address, qlonglong id, int n, bool download)
{
    // Tested again although `resolve` did so: the manager may have gone during the look-up.
    if (!s_accessManager) {
        refuse(url.toString(), id, n, download);
        return;
    }
    QUrl pinned(url);
    // The URL now names the address, so the original host has to be given separately, in the Host
    // header for the server and as the peer verify name for the certificate check.
    pinned.setHost(address.toString());
    QNetworkRequest request(pinned);
    request.setRawHeader("Host", hostHeader(url));
    // A redirect followed automatically would lead to a host that was never judged.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Links lead to any host: the system's authorities decide, on this request alone. The verify
    // name also keeps these connections apart in the shared manager: a connection trusted through
    // the system's store is never reused by the program's own requests, nor the other way round.
    request.setSslConfiguration(SystemTrustStore::configuration());
    request.setPeerVerifyName(url.host());
    // Called only to restart the clock; its result is not needed.
    elapsed();
    QNetworkReply* reply = download ? s_accessManager->get(request) : s_accessManager->head(request);
    reply->setProperty(kId, id);
    reply->setProperty(kNumber, n);
    reply->setProperty(kLink, url.toString());
    if (download) {
        connect(reply, &QNetworkReply::metaDataChanged, this, [reply] {
            if (announcedTooLarge(reply))
                stopTooLarge(reply);
        });
        // Catches a body that announced no length or too small a one. Exactly `kMaxSourceBytes`
        // still passes.
        connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64) {
            if (received > ImageCache::kMaxSourceBytes)
                stopTooLarge(reply);
        });
        connect(reply, &QNetworkReply::finished, this, &ImageLinkChecker::onDownloadFinished);
    } else {
        connect(reply, &QNetworkReply::finished, this, &ImageLinkChecker::onFinished);
    }
}

void ImageLinkChecker::checkLinkImage(QString link, qlonglong id, int n)
{
    resolve(link, id, n, false);
}

void ImageLinkChecker::downloadImage(QString link, qlonglong id, int n)
{
    resolve(link, id, n, true);
}

void ImageLinkChecker::onFinished()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply)
        return;
    const QString type = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    qDebug() << "Image checked" << type << "Check header time:" << elapsed();
    // A reply without a content type, such as one from a failed connection, gives an empty text
    // here and so counts as no picture.
    const bool isImage = type.contains(QLatin1String("image")) && !announcedTooLarge(reply);
    emit checked(isImage, reply->property(kId).toLongLong(), reply->property(kNumber).toLongLong(),
                 reply->property(kLink).toString());
    // Deleted later, not at once, because this slot runs inside a signal of the reply itself.
    reply->deleteLater();
}

void ImageLinkChecker::onDownloadFinished()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply)
        return;
    qDebug() << "Download time:" << elapsed();
    // What had arrived of a stopped download is discarded, so a truncated picture is not passed on
    // as a whole one.
    const QByteArray body = reply->property(kTooLarge).toBool() ? QByteArray() : reply->readAll();
    emit imgDownloadFinished(reply->property(kId).toLongLong(), reply->property(kNumber).toInt(),
                             reply->property(kLink).toString(), body);
    reply->deleteLater();
}
