#include "protocol/OversizeReply.h"

#include "protocol/JsonNumbers.h"
#include "transport/WebSocketWrapper.h"

#include <QJsonArray>

namespace OversizeReply {

QJsonObject make(quint64 requestId, const QJsonObject& summary)
{
    return {{QStringLiteral("request_id"), qint64(requestId)},
            {QStringLiteral("event"), QStringLiteral("error")},
            {QStringLiteral("type"), QLatin1String(kType)},
            {QStringLiteral("too_large"), summary}};
}

bool isTooLarge(const QJsonObject& reply)
{
    return reply.value(QLatin1String("event")).toString() == QLatin1String("error")
        && reply.value(QLatin1String("type")).toString() == QLatin1String(kType)
        && reply.value(QLatin1String("too_large")).isObject();
}

qint64 bytes(const QJsonObject& reply)
{
    return reply.value(QLatin1String("too_large")).toObject().value(QLatin1String("bytes")).toVariant().toLongLong();
}

QList<Item> items(const QJsonObject& reply, const QString& in)
{
    QList<Item> out;
    const QJsonArray all = reply.value(QLatin1String("too_large")).toObject().value(QLatin1String("items")).toArray();
    for (const QJsonValue& value : all) {
        const QJsonObject item = value.toObject();
        if (item.value(QLatin1String("in")).toString() == in)
            out.append({JsonNumbers::id(item, "id"), item.value(QLatin1String("bytes")).toVariant().toLongLong(),
                        JsonNumbers::u32(item, "from_id")});
    }
    return out;
}

bool complete(const QJsonObject& reply)
{
    const QJsonObject summary = reply.value(QLatin1String("too_large")).toObject();
    return summary.value(QLatin1String("well_formed")).toBool()
        && summary.value(QLatin1String("items_complete")).toBool();
}

bool tooLargeAlone(const Item& item)
{
    return item.bytes > qint64(WebSocketWrapper::kMaxMessageBytes);
}

int leadingFit(const QList<Item>& items, qint64 budget)
{
    int count = 0;
    qint64 used = 0;
    for (const Item& item : items) {
        used += item.bytes;
        if (used > budget)
            break;
        ++count;
    }
    return count;
}

} // namespace OversizeReply
