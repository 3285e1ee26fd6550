/*
 * Builds sticker packs from a configuration, fills their pictures from cached files or the source,
 * and emits the packs when no fetch is outstanding. Work enters through onConfigReceived,
 * onStickersConfigured, fetchMissing or downloadSticker and goes through fetch; each answer then
 * passes takeImage and ends in announceWhenDone. The pending count ties them together: fetch
 * raises it and takeImage lowers it. The count, the source and the fetch records belong to the
 * manager's thread and have no lock, while m_mutex guards the pack map.
 */
#include "model/StickerManager.h"

#include "core/AppDir.h"
#include "core/Deployment.h"
#include "model/stickers/StickerConfig.h"
#include "model/stickers/StickerConfigStore.h"
#include "model/stickers/StickerImage.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QThread>

#include <algorithm>

namespace {

QMutex s_hostMutex;
QString s_serviceHost;

QJsonObject parseObject(const QByteArray& text)
{
    // Empty or malformed text gives an empty object, so a missing configuration reads as one
    // without fields.
    return QJsonDocument::fromJson(text).object();
}

} // namespace

StickerManager::StickerManager() : m_thread(new QThread)
{
    m_thread->setObjectName(QStringLiteral("StickerManager"));
    // From here on queued calls run on m_thread; a slot called directly still runs in the caller's
    // thread.
    moveToThread(m_thread);
    m_thread->start();
}

StickerManager::~StickerManager()
{
    // The source and its pending fetches go on their own thread.
    if (m_thread->isRunning())
        runOnOwnThread([this] { m_source.reset(); });
    // Comes after the source is gone, because the blocking call above needs this event loop to be
    // still running.
    m_thread->quit();
    if (!m_thread->wait(1000))
        qWarning() << "StickerManager: its thread did not stop";
    delete m_thread;
}

void StickerManager::runOnOwnThread(const std::function<void()>& call)
{
    // A blocking queued call to the current thread would wait for itself forever, so a caller
    // already there runs the function directly.
    if (QThread::currentThread() == thread())
        call();
    else
        QMetaObject::invokeMethod(this, call, Qt::BlockingQueuedConnection);
}

// config() reads the host anew each time, so a change reaches only the addresses built afterwards.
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

void StickerManager::setStore(StickerConfigStore* store)
{
    m_store = store;
}

void StickerManager::setSource(std::unique_ptr<StickerSource> source)
{
    // Fetches the old source still had end with it, untold: they are no longer awaited.
    StickerSource* handed = source.release();
    // std::function needs a copyable callable, which a lambda holding a unique_ptr is not, so a
    // raw pointer crosses and reset() takes ownership again. Null is allowed and turns fetch()
    // into a no-op.
    runOnOwnThread([this, handed] {
        m_source.reset(handed);
        // The dropped fetches will not lower the count any more; left above zero, it would hold
        // back initFinished for good.
        m_pendingDownloads = 0;
        m_fetching.clear();
        m_attempts.clear();
    });
}

StickerConfig StickerManager::config() const
{
    return StickerConfig(appDir, baseUrl());
}

QByteArray StickerManager::storedConfig()
{
    // Loaded once, so the null test and the call see the same pointer even if setStore runs in
    // between.
    StickerConfigStore* store = m_store;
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
    // The returned hash is a copy, but its packs are the same objects the manager goes on
    // changing.
    QMutexLocker lock(&m_mutex);
    return m_packs;
}

void StickerManager::onConfigReceived(QJsonObject jo)
{
    QJsonObject configuration = jo;
    // Only a message with "stickers" replaces the stored configuration; otherwise the packs are
    // built from the stored one and nothing is written.
    if (jo.contains(QLatin1String("stickers"))) {
        if (StickerConfigStore* store = m_store)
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
            fetch(made.titleIconUrl(pack->packId), [this, pack](const StickerSource::Result& result) {
                onStickerPackTitleIconDownloaded(pack, result);
            });
        // Disabled packs get no sticker pictures here; onStickersConfigured loads them when the
        // pack is turned on.
        if (pack->enabled)
            loadPackStickers(pack);
        // Locked for the insert alone, so file reads do not hold up readers. A pack with the same
        // id is replaced, and holders of the old pointer keep the old pack.
        QMutexLocker lock(&m_mutex);
        m_packs.insert(pack->packId, pack);
    }
    qDebug() << "StickerManager::onConfigReceived: packs" << list.size() << "pending" << m_pendingDownloads;
    announceWhenDone();
}

bool StickerManager::loadCached(const QString& path, QByteArray& data)
{
    // The file's presence alone decides the result. If loading it yields no data, fetchMissing
    // later finds the picture empty and asks for it.
    if (!QFileInfo(path).isFile())
        return false;
    data = StickerImage::load(path);
    return true;
}

void StickerManager::fetch(const QString& url, std::function<void(const StickerSource::Result&)> handler)
{
    if (!m_source)
        return;
    // Counted before the request goes out, so an answer that comes at once finds the count already
    // raised.
    ++m_pendingDownloads;
    ++m_attempts[url];
    m_fetching.insert(url);
    m_source->fetch(url, [this, url, handler = std::move(handler)](const StickerSource::Result& result) {
        // Removed before the handler runs, so a listener to the announcement can already ask for a
        // failed URL again.
        m_fetching.remove(url);
        handler(result);
    });
}

bool StickerManager::mayFetchAgain(const QString& url) const
{
    // The first download counts too: after it fails the count is 1, so two more tries are allowed,
    // and at 3 the URL is given up until setSource clears the counts.
    return !url.isEmpty() && !m_fetching.contains(url) && m_attempts.value(url) < kFetchAttempts;
}

void StickerManager::fetchMissing()
{
    const StickerConfig made = config();
    int asked = 0;
    // Walks a copy, so m_mutex is free while fetches are started.
    for (const QSharedPointer<StickerPack>& pack : getStickerPacks()) {
        if (!pack || !pack->enabled)
            continue;
        const QString iconUrl = made.titleIconUrl(pack->packId);
        if (pack->titleIcon.isEmpty() && mayFetchAgain(iconUrl)) {
            ++asked;
            fetch(iconUrl, [this, pack](const StickerSource::Result& result) {
                onStickerPackTitleIconDownloaded(pack, result);
            });
        }
        for (const QSharedPointer<Sticker>& sticker : qAsConst(pack->stickers)) {
            if (!sticker || !sticker->data.isEmpty() || !mayFetchAgain(sticker->url))
                continue;
            ++asked;
            fetch(sticker->url, [this, sticker](const StickerSource::Result& result) {
                onStickerDownload(sticker, result);
            });
        }
    }
    if (asked > 0)
        qDebug() << "StickerManager: fetching again" << asked << "missing pictures";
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
            fetch(sticker->url, [this, sticker](const StickerSource::Result& result) {
                onStickerDownload(sticker, result);
            });
    }
    qDebug() << "load pack time" << timer.elapsed();
}

QByteArray StickerManager::takeImage(const StickerSource::Result& result)
{
    // Must run exactly once per answer, failed ones included, or the count never returns to zero.
    --m_pendingDownloads;
    if (!result.ok()) {
        qDebug() << "StickerManager: download failed:" << result.error;
        return QByteArray();
    }
    // If nothing usable comes out, callers treat the empty result like a failed download.
    return StickerImage::fitted(result.body);
}

void StickerManager::onStickerDownload(const QSharedPointer<Sticker>& sticker, const StickerSource::Result& result)
{
    const QByteArray png = takeImage(result);
    // An empty file would pass for a cached image forever: only pictures are kept.
    if (sticker && !png.isEmpty()) {
        const QString path = config().stickerPath(sticker->packId, sticker->stickerId);
        // Set before the file is written, so a failed write loses only the cached copy.
        sticker->data = png;
        sticker->path = path;
        if (!StickerImage::save(path, png))
            qWarning() << "StickerManager: cannot write" << path;
    }
    announceWhenDone();
}

void StickerManager::onStickerPackTitleIconDownloaded(const QSharedPointer<StickerPack>& pack,
                                                      const StickerSource::Result& result)
{
    const QByteArray png = takeImage(result);
    if (pack && !png.isEmpty()) {
        pack->titleIcon = png;
        StickerImage::save(pack->titleIconPath, png);
    }
    announceWhenDone();
}

void StickerManager::onOneStickerDownload(const QSharedPointer<Sticker>& sticker,
                                          const StickerSource::Result& result)
{
    onStickerDownload(sticker, result);
}

void StickerManager::downloadSticker(uint packId, uint stickerId)
{
    const StickerConfig made = config();
    // Built from the two ids alone, so the pack need not be known. It is not the object in
    // m_packs, whose data stays as it was.
    const QList<QSharedPointer<Sticker>> one = made.stickers(packId, QString::number(stickerId));
    const QSharedPointer<Sticker> sticker = one.first();
    fetch(sticker->url, [this, sticker](const StickerSource::Result& result) {
        onOneStickerDownload(sticker, result);
    });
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
            // The position in ids becomes the order: with ids 7, 3 pack 3 gets order 1. Packs not
            // listed are disabled but keep their order and pictures, and ids without a pack are
            // ignored.
            const int index = ids.indexOf(pack->packId);
            if (index < 0) {
                pack->enabled = false;
                continue;
            }
            pack->order = index;
            // Packs already enabled are skipped, so their pictures are not read or fetched a
            // second time.
            if (!pack->enabled) {
                pack->enabled = true;
                loadPackStickers(pack);
            }
        }
    }
    // Stays outside the locked block: saveStickers takes m_mutex through getStickerPacks, and this
    // mutex is not recursive.
    saveStickers(lastTime);
    qDebug() << "StickerManager::onStickersConfigured: pending" << m_pendingDownloads;
    announceWhenDone();
}

void StickerManager::saveStickers(uint updateTime)
{
    QList<QSharedPointer<StickerPack>> packs = getStickerPacks().values();
    // A QHash gives its values in no defined order, so they are sorted before writing; packs with
    // equal order may come out either way.
    std::sort(packs.begin(), packs.end(),
              [](const QSharedPointer<StickerPack>& a, const QSharedPointer<StickerPack>& b) {
                  return a->order < b->order;
              });
    const QJsonObject json = StickerConfig::toJson(packs, m_lastUpdated, updateTime);
    if (StickerConfigStore* store = m_store)
        store->saveStickerConfig(QJsonDocument(json).toJson(QJsonDocument::Indented));
}

void StickerManager::announceWhenDone()
{
    // With three fetches out, the first two answers leave 2 and 1 and stay silent, and the third
    // emits. When every picture was cached, the caller's own call emits at once.
    if (m_pendingDownloads == 0)
        emit initFinished(getStickerPacks());
}
