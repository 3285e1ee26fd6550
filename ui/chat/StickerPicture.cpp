/*
 * Picks a sticker's picture address in falling order of preference: local file, the sticker's own
 * address, then an address built from the service and the two ids.
 */
#include "ui/chat/StickerPicture.h"

#include <QUrl>
#include <QUrlQuery>

QString StickerPicture::source(const QSharedPointer<StickerManager::StickerPack>& pack, const QString& packId,
                               const QString& stickerId, const QString& serviceUrl)
{
    if (pack) {
        if (const QSharedPointer<StickerManager::Sticker> sticker = pack->stickers.value(stickerId.toUInt())) {
            if (sticker->path.isEmpty())
                return sticker->url;
            QUrl picture = QUrl::fromLocalFile(sticker->path);
            QUrlQuery query;
            // Pack 12 and sticker 34 add the query stickertext=12-34 to the file address.
            query.addQueryItem(QStringLiteral("stickertext"), packId + QLatin1Char('-') + stickerId);
            picture.setQuery(query);
            return picture.toString(QUrl::FullyEncoded);
        }
    }
    return serviceUrl + QLatin1Char('/') + packId + QLatin1Char('/') + stickerId;
}

QString StickerPicture::source(StickerManager* manager, const QString& packId, const QString& stickerId)
{
    // toUInt gives 0 for text that is not a number, so such an id is looked up as pack 0.
    const QSharedPointer<StickerManager::StickerPack> pack =
        manager ? manager->getStickerPack(packId.toUInt()) : QSharedPointer<StickerManager::StickerPack>();
    return source(pack, packId, stickerId, StickerManager::baseUrl());
}
