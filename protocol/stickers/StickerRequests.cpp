#include "protocol/stickers/StickerRequests.h"

#include "protocol/PushRouter.h"

#include <QJsonArray>

void StickerRequests::registerPushes(PushRouter& router)
{
    router.add(PushEvent::GotStickers, [this](const QJsonObject& push) { emit stickersConfigReceived(push); });
    router.add(PushEvent::StickersConfigured, [this](const QJsonObject& push) {
        QList<quint32> ids;
        for (const QJsonValue& id : push.value(QLatin1String("enabled_pack_ids")).toArray())
            ids.append(quint32(id.toVariant().toUInt()));
        emit stickersConfigured(ids, uint(push.value(QLatin1String("time")).toVariant().toUInt()));
    });
}
