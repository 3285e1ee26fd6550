#pragma once

#include "core/Singleton.h"
#include "model/stickers/StickerRecords.h"
#include "model/stickers/StickerSource.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QSharedPointer>
#include <QString>

#include <atomic>
#include <memory>

class QThread;
class StickerConfig;
class StickerConfigStore;

// The process-wide keeper of sticker packs, on a thread of its own. It turns
// the configuration the server sends into packs, keeps the configuration in
// its configuration store, fetches title icons and sticker images from its
// picture source, caches them under "data/" as PNG of at most 256 x 256
// pixels, and announces the packs with one initFinished once the last image
// has arrived. Without a store nothing is kept; without a source pictures
// not cached stay missing.
class StickerManager : public QObject, public Singleton<StickerManager>
{
    Q_OBJECT
    friend class Singleton<StickerManager>;

public:
    using Sticker = ::Sticker;
    using StickerPack = ::StickerPack;
    using Packs = QHash<quint32, QSharedPointer<StickerPack>>;
    static constexpr int kFetchAttempts = 3;

    ~StickerManager() override;

    // The sticker service at https://<host[:port]>/sticker (default: the
    // deployment's server host).
    static void setServiceHost(const QString& host);
    static QString baseUrl();

    // Where the configuration is kept (not owned; null: nowhere). Any thread.
    void setStore(StickerConfigStore* store);
    // Where pictures come from; the source is used and destroyed on the
    // manager's thread. Any thread.
    void setSource(std::unique_ptr<StickerSource> source);

    // Any thread.
    uint getLastUpdated() const { return m_lastUpdated.load(); }
    uint getLastConfigured();
    QSharedPointer<StickerPack> getStickerPack(uint id);
    Packs getStickerPacks();

public slots:
    void onConfigReceived(QJsonObject jo);
    void onStickersConfigured(QList<quint32> ids, uint lastTime);
    void saveStickers(uint updateTime);
    // Fetches one sticker's image into the cache.
    void downloadSticker(uint packId, uint stickerId);
    // Fetches again the pictures of the enabled packs (stickers and title
    // icons) whose download failed, each at most kFetchAttempts times in a
    // run and never twice at once; the packs are announced again once the
    // answers are in. Called when the pictures are about to be shown.
    void fetchMissing();
    bool checkText(QString text, qulonglong id);

signals:
    void initFinished(QHash<quint32, QSharedPointer<StickerManager::StickerPack>> map = {});
    void loadConfigFinised();
    void stickerPackDeleted(uint id);
    void textChecked(bool ok, QList<quint64> ids);

private:
    StickerManager();

    // What became of a picture fetch.
    void onOneStickerDownload(const QSharedPointer<Sticker>& sticker, const StickerSource::Result& result);
    void onStickerPackTitleIconDownloaded(const QSharedPointer<StickerPack>& pack,
                                          const StickerSource::Result& result);
    void onStickerDownload(const QSharedPointer<Sticker>& sticker, const StickerSource::Result& result);

    QByteArray storedConfig();
    StickerConfig config() const;
    void loadPackStickers(const QSharedPointer<StickerPack>& pack);
    // Reads the cached file into data (true), or asks the service for it.
    bool loadCached(const QString& path, QByteArray& data);
    // Asks the source for url and hands the result to handler on this thread.
    void fetch(const QString& url, std::function<void(const StickerSource::Result&)> handler);
    // Whether a failed picture may be asked for again now.
    bool mayFetchAgain(const QString& url) const;
    // The body of a finished fetch fitted for the cache; empty on an error.
    QByteArray takeImage(const StickerSource::Result& result);
    void announceWhenDone();
    // Runs call on the manager's thread and waits for it.
    void runOnOwnThread(const std::function<void()>& call);

    QThread* m_thread;
    std::unique_ptr<StickerSource> m_source;
    std::atomic<StickerConfigStore*> m_store{nullptr};
    std::atomic<uint> m_lastUpdated{0};
    int m_pendingDownloads = 0;
    // Fetches asked for per URL in this run, and those still out (manager's thread).
    QHash<QString, int> m_attempts;
    QSet<QString> m_fetching;
    Packs m_packs;
    QMutex m_mutex;
};

Q_DECLARE_METATYPE(QSharedPointer<StickerManager::Sticker>)
Q_DECLARE_METATYPE(QSharedPointer<StickerManager::StickerPack>)
