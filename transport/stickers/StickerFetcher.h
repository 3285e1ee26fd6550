#pragma once

#include "model/stickers/StickerSource.h"

#include <memory>

class QNetworkAccessManager;

// Fetches sticker pictures from the sticker service over TLS 1.2, trusting
// the built-in CA alone and following no redirect. The access manager is made
// on the thread of the first fetch, and the fetcher must be destroyed on that
// thread; its kept connections are dropped when the user picks another proxy.
class StickerFetcher : public StickerSource
{
public:
    StickerFetcher();
    ~StickerFetcher() override;

    void fetch(const QString& url, Done done) override;

private:
    QNetworkAccessManager& accessManager();

    std::unique_ptr<QNetworkAccessManager> m_manager;
};
