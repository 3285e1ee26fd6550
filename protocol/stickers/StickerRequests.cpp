/*
 * Translates between the sticker manager and the server: two requests go out through the channel,
 * and replies and pushes come back as signals. It keeps no sticker data itself and asks for the
 * time stamps at each request.
 */
#include "protocol/stickers/StickerRequests.h"

#include "protocol/JsonNumbers.h"
#include "protocol/PushRouter.h"
#include "protocol/RequestChannel.h"

#include <QJsonArray>

StickerRequests::StickerRequests(RequestChannel& channel, Times times, QObject* parent)
    : QObject(parent), m_channel(channel), m_times(std::move(times))
{
}

void StickerRequests::registerPushes(PushRouter& router)
{
    router.add(PushEvent::GotStickers, [this](const QJsonObject& push) { emit stickersConfigReceived(push); });
    router.add(PushEvent::StickersConfigured, [this](const QJsonObject& push) {
        QList<quint32> ids;
        for (const QJsonValue& value : push.value(QLatin1String("enabled_pack_ids")).toArray()) {
            // An id of 0 is left out: 3, 0, 7 is passed on as 3, 7.
            if (const quint32 id = JsonNumbers::u32(value))
                ids.append(id);
        }
        // A missing time is passed on as 0.
        emit stickersConfigured(ids, uint(push.value(QLatin1String("time")).toVariant().toUInt()));
    });
}

void StickerRequests::getStickers()
{
    // A time stamp without a function to read it is sent as 0. JSON numbers are doubles, which
    // hold every 32-bit value exactly.
    QJsonObject request{{QStringLiteral("action"), QStringLiteral("get_stickers")},
                        {QStringLiteral("if_updated_since"), double(m_times.lastUpdated ? m_times.lastUpdated() : 0)},
                        {QStringLiteral("if_configured_since"),
                         double(m_times.lastConfigured ? m_times.lastConfigured() : 0)}};
    m_channel.send(request, [this](const QJsonObject& reply) { emit stickersConfigReceived(reply); });
}

void StickerRequests::configureStickers(const QList<quint32>& ids)
{
    // An empty list is sent as an empty array.
    QJsonArray list;
    for (quint32 id : ids)
        list.append(double(id));
    QJsonObject request{{QStringLiteral("action"), QStringLiteral("configure_stickers")},
                        {QStringLiteral("enabled_pack_ids"), list}};
    m_channel.send(request);
}
