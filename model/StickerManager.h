#pragma once

#include "core/Singleton.h"
#include "model/stickers/StickerRecords.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <atomic>

class GlobalSettings;
class QNetworkAccessManager;
class QNetworkReply;
class QThread;
class StickerConfig;

// The process-wide keeper of sticker packs, on a thread of its own. It turns
// the configuration the server sends into packs, keeps the configuration in
// the account database (through the bound StickerConfigStore), fetches title icons and sticker images from the
// sticker service over TLS trusting the built-in CA alone, caches them under
// "data/" as PNG of at most 256 x 256 pixels, and announces the packs with
// one initFinished once the last image has arrived.
class StickerManager : public QObject, public Singleton<StickerManager>
{
    Q_OBJECT
    friend class Singleton<StickerManager>;

public:
    using Sticker = ::Sticker;
    using StickerPack = ::StickerPack;
    using Packs = QHash<quint32, QSharedPointer<StickerPack>>;

    ~StickerManager() override;

    // The sticker service at https://<host[:port]>/sticker (default: the
    // deployment's server host).
    static void setServiceHost(const QString& host);
    static QString baseUrl();

    // Kept picture connections end when the user picks another proxy.
    void followProxyChanges(const GlobalSettings* settings);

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
    bool checkText(QString text, qulonglong id);

signals:
    void initFinished(QHash<quint32, QSharedPointer<StickerManager::StickerPack>> map = {});
    void loadConfigFinised();
    void stickerPackDeleted(uint id);
    void textChecked(bool ok, QList<quint64> ids);

private slots:
    void onOneStickerDownload();
    void onStickerPackTitleIconDownloaded();
    void onStickerDownload();

private:
    StickerManager();

    QByteArray storedConfig();
    StickerConfig config() const;
    void loadPackStickers(const QSharedPointer<StickerPack>& pack);
    // Reads the cached file into data (true), or asks the service for it.
    bool loadCached(const QString& path, QByteArray& data);
    QNetworkReply* get(const QString& url, const char* finishedSlot);
    // The body of a finished image reply fitted for the cache; empty on an error.
    QByteArray takeImage(QNetworkReply* reply);
    void announceWhenDone();

    QThread* m_thread;
    QNetworkAccessManager* m_manager;
    std::atomic<uint> m_lastUpdated{0};
    int m_pendingDownloads = 0;
    QHash<QNetworkReply*, QSharedPointer<Sticker>> m_stickerDownloads;
    QHash<QNetworkReply*, QSharedPointer<StickerPack>> m_titleDownloads;
    Packs m_packs;
    QMutex m_mutex;
};

Q_DECLARE_METATYPE(QSharedPointer<StickerManager::Sticker>)
Q_DECLARE_METATYPE(QSharedPointer<StickerManager::StickerPack>)
