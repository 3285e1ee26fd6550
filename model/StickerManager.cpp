#include "model/StickerManager.h"

#include "core/AppDir.h"
#include "core/Deployment.h"
#include "core/ProxyChangeFollower.h"
#include "model/ModelServices.h"
#include "model/StickerConfigStore.h"
#include "model/stickers/StickerConfig.h"
#include "model/stickers/StickerImage.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QThread>

#include <algorithm>

namespace {

QMutex s_hostMutex;
QString s_serviceHost;

// TLS 1.2 trusting the built-in CA alone.
QSslConfiguration stickerSslConfiguration()
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setProtocol(QSsl::TlsV1_2);
    tls.setCaCertificates(QSslCertificate::fromData(Deployment::caCertificatePem(), QSsl::Pem));
    return tls;
}

QJsonObject parseObject(const QByteArray& text)
{
    return QJsonDocument::fromJson(text).object();
}

} // namespace

StickerManager::StickerManager() : m_thread(new QThread), m_manager(new QNetworkAccessManager(this))
{
    m_thread->setObjectName(QStringLiteral("StickerManager"));
    moveToThread(m_thread);
    m_thread->start();
}

StickerManager::~StickerManager()
{
    // The access manager and its replies go on their own thread.
    if (m_thread->isRunning() && QThread::currentThread() != m_thread)
        QMetaObject::invokeMethod(
            this, [this] { delete m_manager; }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    if (!m_thread->wait(1000))
        qWarning() << "StickerManager: its thread did not stop";
    delete m_thread;
}

void StickerManager::setServiceHost(const QString& host)
{
    QMutexLocker lock(&s_hostMutex);
    s_serviceHost = host;
}

QString StickerManager::baseUrl()
{
    QMutexLocker lock(&s_hostMutex);
    const QString host = s_serviceHost.isEmpty() ? Deployment::defaultServerHost() : s_serviceHost;
    return QStringLiteral("https://") + host + QStringLiteral("/sticker");
}

void StickerManager::followProxyChanges(const GlobalSettings* settings)
{
    ProxyChangeFollower::follow(settings, m_manager);
}

StickerConfig StickerManager::config() const
{
    return StickerConfig(appDir, baseUrl());
}

QByteArray StickerManager::storedConfig()
{
    StickerConfigStore* store = ModelServices::stickerConfigStore();
    return store ? store->stickerConfig() : QByteArray();
}

uint StickerManager::getLastConfigured()
{
    // No lock held across the storage call: the storage's thread may be
    // waiting for the packs meanwhile.
    return StickerConfig::unsignedValue(parseObject(storedConfig()), "last_configured");
}

QSharedPointer<StickerManager::StickerPack> StickerManager::getStickerPack(uint id)
{
    QMutexLocker lock(&m_mutex);
    return m_packs.value(id);
}

StickerManager::Packs StickerManager::getStickerPacks()
{
    QMutexLocker lock(&m_mutex);
    return m_packs;
}

void StickerManager::onConfigReceived(QJsonObject jo)
{
    QJsonObject configuration = jo;
    if (jo.contains(QLatin1String("stickers"))) {
        if (StickerConfigStore* store = ModelServices::stickerConfigStore())
            store->saveStickerConfig(QJsonDocument(jo).toJson(QJsonDocument::Indented));
    } else {
        configuration = parseObject(storedConfig());
    }
    m_lastUpdated = StickerConfig::unsignedValue(configuration, "last_updated");
    const QJsonArray list = StickerConfig::packList(configuration);
    const StickerConfig made = config();
    for (int i = 0; i < list.size(); ++i) {
        const QSharedPointer<StickerPack> pack = made.pack(list.at(i).toObject(), i);
        if (!loadCached(pack->titleIconPath, pack->titleIcon))
            m_titleDownloads.insert(get(made.titleIconUrl(pack->packId), SLOT(onStickerPackTitleIconDownloaded())),
                                    pack);
        if (pack->enabled)
            loadPackStickers(pack);
        QMutexLocker lock(&m_mutex);
        m_packs.insert(pack->packId, pack);
    }
    qDebug() << "StickerManager::onConfigReceived: packs" << list.size() << "pending" << m_pendingDownloads;
    announceWhenDone();
}

bool StickerManager::loadCached(const QString& path, QByteArray& data)
{
    if (!QFileInfo(path).isFile())
        return false;
    data = StickerImage::load(path);
    return true;
}

QNetworkReply* StickerManager::get(const QString& url, const char* finishedSlot)
{
    QNetworkRequest request{QUrl(url)};
    request.setSslConfiguration(stickerSslConfiguration());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = m_manager->get(request);
    connect(reply, SIGNAL(finished()), this, finishedSlot);
    ++m_pendingDownloads;
    return reply;
}

void StickerManager::loadPackStickers(const QSharedPointer<StickerPack>& pack)
{
    QElapsedTimer timer;
    timer.start();
    const StickerConfig made = config();
    for (const QSharedPointer<Sticker>& sticker : qAsConst(pack->stickers)) {
        const QString path = made.stickerPath(sticker->packId, sticker->stickerId);
        if (loadCached(path, sticker->data))
            sticker->path = QFileInfo(path).absoluteFilePath();
        else
            m_stickerDownloads.insert(get(sticker->url, SLOT(onStickerDownload())), sticker);
    }
    qDebug() << "load pack time" << timer.elapsed();
}

QByteArray StickerManager::takeImage(QNetworkReply* reply)
{
    --m_pendingDownloads;
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        qDebug() << "StickerManager: download failed:" << reply->errorString();
        return QByteArray();
    }
    return StickerImage::fitted(reply->readAll());
}

void StickerManager::onStickerDownload()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply)
        return;
    const QSharedPointer<Sticker> sticker = m_stickerDownloads.take(reply);
    const QByteArray png = takeImage(reply);
    // An empty file would pass for a cached image forever: only pictures are kept.
    if (sticker && !png.isEmpty()) {
        const QString path = config().stickerPath(sticker->packId, sticker->stickerId);
        sticker->data = png;
        sticker->path = path;
        if (!StickerImage::save(path, png))
            qWarning() << "StickerManager: cannot write" << path;
    }
    announceWhenDone();
}

void StickerManager::onStickerPackTitleIconDownloaded()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply)
        return;
    const QSharedPointer<StickerPack> pack = m_titleDownloads.take(reply);
    const QByteArray png = takeImage(reply);
    if (pack && !png.isEmpty()) {
        pack->titleIcon = png;
        StickerImage::save(pack->titleIconPath, png);
    }
    announceWhenDone();
}

void StickerManager::onOneStickerDownload()
{
    onStickerDownload();
}

void StickerManager::downloadSticker(uint packId, uint stickerId)
{
    const StickerConfig made = config();
    const QList<QSharedPointer<Sticker>> one = made.stickers(packId, QString::number(stickerId));
    m_stickerDownloads.insert(get(one.first()->url, SLOT(onOneStickerDownload())), one.first());
}

bool StickerManager::checkText(QString, qulonglong)
{
    return true;
}

void StickerManager::onStickersConfigured(QList<quint32> ids, uint lastTime)
{
    {
        QMutexLocker lock(&m_mutex);
        for (const QSharedPointer<StickerPack>& pack : qAsConst(m_packs)) {
            const int index = ids.indexOf(pack->packId);
            if (index < 0) {
                pack->enabled = false;
                continue;
            }
            pack->order = index;
            if (!pack->enabled) {
                pack->enabled = true;
                loadPackStickers(pack);
            }
        }
    }
    saveStickers(lastTime);
    qDebug() << "StickerManager::onStickersConfigured: pending" << m_pendingDownloads;
    announceWhenDone();
}

void StickerManager::saveStickers(uint updateTime)
{
    QList<QSharedPointer<StickerPack>> packs = getStickerPacks().values();
    std::sort(packs.begin(), packs.end(),
              [](const QSharedPointer<StickerPack>& a, const QSharedPointer<StickerPack>& b) {
                  return a->order < b->order;
              });
    const QJsonObject json = StickerConfig::toJson(packs, m_lastUpdated, updateTime);
    if (StickerConfigStore* store = ModelServices::stickerConfigStore())
        store->saveStickerConfig(QJsonDocument(json).toJson(QJsonDocument::Indented));
}

void StickerManager::announceWhenDone()
{
    if (m_pendingDownloads == 0)
        emit initFinished(getStickerPacks());
}
