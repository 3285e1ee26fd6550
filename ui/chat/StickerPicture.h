#pragma once

#include "model/StickerManager.h"

#include <QSharedPointer>
#include <QString>

// Where the conversation page finds a sticker's picture: the stored image,
// with the sticker's code in the link so that a picture dragged out of the
// page can be sent again as the same sticker; else the sticker's address on
// the sticker service; else the service's address for that pack and sticker.
class StickerPicture
{
public:
    // `pack` is the pack named by `packId`, or null when none is known;
    // `serviceUrl` is the sticker service's base address.
    static QString source(const QSharedPointer<StickerManager::StickerPack>& pack, const QString& packId,
                          const QString& stickerId, const QString& serviceUrl);
    // Looks the pack up in `manager` (null: none known).
    static QString source(StickerManager* manager, const QString& packId, const QString& stickerId);
};
