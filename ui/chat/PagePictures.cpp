/*
 * Carries a picture from a link or a file to the page's script. For a link, checkImage() queues a
 * call to the checker, whose answer reaches onImageCheckFinished(), which asks for the download;
 * onImageDownloadFinished() then hands the data to convert(). A picture file enters at
 * showFilePicture() and joins the same last step. Message id and link number travel with every
 * call, since the answers come later and in no fixed order. The map of shown messages is held by
 * reference, so its owner must outlive this object.
 */
#include "ui/chat/PagePictures.h"

#include "core/ImageCache.h"
#include "model/User.h"
#include "transport/ImageLinkChecker.h"

#include <QUrl>
#include "ui/chat/ChatFileSettings.h"
#include "ui/chat/ChatWebWidget.h"
#include "ui/chat/ScriptCall.h"

#include <QDebug>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QUrl>

PagePictures::PagePictures(ChatWebWidget* view, const Shown& shown, QObject* parent)
    : QObject(parent)
    , m_view(view)
    , m_shown(shown)
    , m_hosts(defaultImageHosts())
{
}

PagePictures::~PagePictures()
{
    // It lives on the transfer thread: it ends there.
    if (m_ownChecker)
        m_ownChecker->deleteLater();
}

// Does its work once: a later call finds the own checker and returns.
void PagePictures::startChecker()
{
    QNetworkAccessManager* manager = ImageLinkChecker::accessManager();
    if (!manager || m_ownChecker)
        return;
    auto* checker = new ImageLinkChecker;
    // The checker is made without a parent, because Qt does not move an object that has one to
    // another thread; the destructor therefore has to end it.
    checker->moveToThread(manager->thread());
    connect(checker, &ImageLinkChecker::checked, this, &PagePictures::onImageCheckFinished, Qt::QueuedConnection);
    connect(checker, &ImageLinkChecker::imgDownloadFinished, this, &PagePictures::onImageDownloadFinished,
            Qt::QueuedConnection);
    m_ownChecker = checker;
    m_checker = checker;
}

QStringList PagePictures::defaultImageHosts()
{
    return {QStringLiteral("imgur.com"), QStringLiteral("ibb.co"), QStringLiteral("postimg.cc")};
}

bool PagePictures::isCandidate(const QString& link, const QStringList& hosts)
{
    // A link to this machine or its network is never asked about.
    if (!ImageLinkChecker::isFetchable(QUrl(link, QUrl::TolerantMode)))
        return false;
    static const char* const kEndings[] = {".jpg", ".png", ".gif", ".jpeg", ".tif", ".bmp"};
    for (const char* ending : kEndings) {
        if (link.endsWith(QLatin1String(ending), Qt::CaseInsensitive))
            return true;
    }
    for (const QString& host : hosts) {
        // An empty host would be contained in every link and make each one a candidate.
        if (!host.isEmpty() && link.contains(host, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// The settings decide first. When only selected senders count, the user's own messages still pass,
// and an unknown sender, or no chat being set, means no.
bool PagePictures::linkImagesAllowed(qlonglong id) const
{
    if (!ChatFileSettings::linkImages())
        return false;
    if (!ChatFileSettings::linkImagesOnlyFromSelected())
        return true;
    const QSharedPointer<Message> message = m_shown.value(quint64(id));
    if (!message)
        return false;
    const quint32 sender = message->getFromId();
    if (sender == User::getMyId())
        return true;
    const QSharedPointer<User> user = m_chat ? m_chat->getParticipant(sender) : QSharedPointer<User>();
    return user && user->isAllowImages();
}

// Numbers run from 0 to 14. An empty result does not tell a refusal from a picture still to come;
// a later one reaches the page by script.
QString PagePictures::checkImage(const QString& link, qlonglong id, int number)
{
    if (number < 0 || number >= kMaxLinks || !isCandidate(link, m_hosts))
        return QString();
    const QSharedPointer<Message> message = m_shown.value(quint64(id));
    if (!message)
        return QString();
    if (message->hasImageCache(number))
        return QString::fromLatin1(message->getImageCache(number));
    if (!m_checker)
        return QString();
    // A known result is replayed by invoking the checker's own signal, so it takes the same road
    // as a fresh check. Methods called by name are matched at run time, so the argument types must
    // equal the declared ones: the number is a qlonglong for "checked" and an int for
    // "checkLinkImage".
    if (message->isLinkChecked())
        QMetaObject::invokeMethod(m_checker, "checked", Qt::QueuedConnection, Q_ARG(bool, message->isLinkImage()),
                                  Q_ARG(qlonglong, id), Q_ARG(qlonglong, qlonglong(number)), Q_ARG(QString, link));
    else
        QMetaObject::invokeMethod(m_checker, "checkLinkImage", Qt::QueuedConnection, Q_ARG(QString, link),
                                  Q_ARG(qlonglong, id), Q_ARG(int, number));
    return QString();
}

void PagePictures::onImageCheckFinished(bool result, qlonglong id, qlonglong number, QString link)
{
    if (result) {
        m_view->runScript(
            ScriptCall(QStringLiteral("setLoaderForLink")).text(QString::number(id)).text(QString::number(number)).statement());
        if (m_checker)
            QMetaObject::invokeMethod(m_checker, "downloadImage", Qt::QueuedConnection, Q_ARG(QString, link),
                                      Q_ARG(qlonglong, id), Q_ARG(int, int(number)));
    }
    // The message may have left the page while the check ran; then there is nothing to record the
    // result on.
    if (const QSharedPointer<Message> message = m_shown.value(quint64(id))) {
        message->setLinkChecked(true);
        message->setLinkImage(result);
    }
}

void PagePictures::onImageDownloadFinished(qlonglong id, int number, QString url, QByteArray data)
{
    qDebug() << "image download finished";
    // No picture (a failed download or conversion): the page turns the
    // spinner back into the plain link.
    convert(new ImageCache(QUrl(url), data, true, this), quint64(id), number, [id, number](const QString& uri) {
        return ScriptCall(QStringLiteral("setImageForLink"))
            .text(QString::number(id))
            .text(QString::number(number))
            .text(uri)
            .statement();
    });
}

void PagePictures::showFilePicture(quint64 localId, const QString& path)
{
    // A file's picture uses number 0, the slot onShown() tests. If the conversion fails, the empty
    // statement leaves the page as it is, unlike a link, which has a spinner to undo.
    convert(new ImageCache(path, true, this), localId, 0, [localId](const QString& uri) {
        if (uri.isEmpty())
            return QString();
        return ScriptCall(QStringLiteral("setImageForFile")).text(QString::number(localId)).text(uri).statement();
    });
}

void PagePictures::onShown(QSharedPointer<Message> message)
{
    if (!message || !message->isFile() || message->hasImageCache(0) || !ChatFileSettings::showImages() ||
        !message->getFileIcon().contains(QLatin1String("img")))
        return;
    // An unfinished transfer gets a picture only while it is an upload; any other unfinished one
    // is left alone.
    if (!message->isFileTransferFinished() && message->getStatus() != Message::Uploading)
        return;
    const QString path = message->getFilePath();
    if (QFileInfo(path).isFile())
        showFilePicture(message->getId(), path);
}

void PagePictures::convert(ImageCache* cache, quint64 localId, int number,
                           std::function<QString(const QString&)> script)
{
    // The conversion always ends through the image thread, so the call comes
    // after the page got the message's block.
    connect(cache, &ImageCache::conversionFinished, this, [this, cache, localId, number, script](const QString& uri) {
        // Deletion waits for the event loop, because the cache is still emitting this signal and
        // its hash is read below. A failed conversion gives an empty URI: the script decides
        // whether the page hears of it, and imageCached is not emitted.
        cache->deleteLater();
        const QString statement = script(uri);
        if (!statement.isEmpty())
            m_view->runScript(statement);
        if (!uri.isEmpty())
            emit imageCached(localId, cache->getHash(), number);
    });
    cache->startConversion();
}
