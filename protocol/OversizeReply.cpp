/*
 * Builds and reads the error reply that stands in for an answer too large to keep. The summary
 * gathered under the names in scanKeys is wrapped by make under "too_large", and the readers
 * unpack that same object, so a key renamed on one side has to be renamed on the other. Missing
 * members read as false, zero or empty instead of failing. From the item sizes listed there,
 * amountAfterCut and leadingFit work out how much a following page may ask for.
 */
#include "protocol/OversizeReply.h"

#include "core/MessageLimits.h"
#include "protocol/JsonNumbers.h"
#include "protocol/history/PageLimits.h"

#include <QJsonArray>

#include <algorithm>

namespace OversizeReply {

OversizeScanner::Keys scanKeys()
{
    return {{"request_id", "chat_id", "id", "from_id", "message_event_id"}, {"event"}, {"id", "from_id"}};
}

QJsonObject make(quint64 requestId, const QJsonObject& summary)
{
    return {{QStringLiteral("request_id"), qint64(requestId)},
            {QStringLiteral("event"), QStringLiteral("error")},
            {QStringLiteral("type"), QLatin1String(kType)},
            {QStringLiteral("too_large"), summary}};
}

bool isTooLarge(const QJsonObject& reply)
{
    // Other errors share the event "error", so the type and the presence of a summary object are
    // needed to tell this one apart.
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
        // The summary lists the items of different arrays together, each tagged with its array's
        // name under "in"; the others are passed over and the order is kept.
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

bool cutShort(const QJsonObject& reply)
{
    return reply.value(QLatin1String("too_large")).toObject().value(QLatin1String("cut_short")).toBool();
}

Item openItem(const QJsonObject& reply, const QString& in)
{
    const QJsonObject item =
        reply.value(QLatin1String("too_large")).toObject().value(QLatin1String("open_item")).toObject();
    if (item.value(QLatin1String("in")).toString() != in)
        return {};
    return {JsonNumbers::id(item, "id"), item.value(QLatin1String("bytes")).toVariant().toLongLong(),
            JsonNumbers::u32(item, "from_id")};
}

// With 40 asked and 12 read of which 9 fit a page, half is 20 and the fit lowers it to 9, before
// the cap of kMostAfterCut. One asked gives 1 / 2 = 0, and a first item larger than a page gives a
// fit of 0; the lower bound turns both into 1, so paging still moves on.
qint64 amountAfterCut(const QList<Item>& read, qint64 asked)
{
    qint64 amount = asked / 2;
    if (!read.isEmpty())
        amount = std::min<qint64>(amount, leadingFit(read, PageLimits::kPageBytes));
    return std::max<qint64>(1, std::min(amount, PageLimits::kMostAfterCut));
}

bool namesNothing(const QJsonObject& reply)
{
    const QJsonObject summary = reply.value(QLatin1String("too_large")).toObject();
    // Presence alone counts here, whatever the value; a size or a well-formed flag names nothing.
    for (const char* key : {"request_id", "event", "chat_id", "id", "message_event_id", "open_item"}) {
        if (summary.contains(QLatin1String(key)))
            return false;
    }
    return summary.value(QLatin1String("items")).toArray().isEmpty();
}

bool tooLargeAlone(const Item& item)
{
    return item.bytes > qint64(MessageLimits::kFrameBytes);
}

int leadingFit(const QList<Item>& items, qint64 budget)
{
    int count = 0;
    qint64 used = 0;
    for (const Item& item : items) {
        used += item.bytes;
        // Counting stops at the first item that does not fit, even if a later one would: sizes 40,
        // 70, 10 with a budget of 100 give 1. A sum equal to the budget still fits.
        if (used > budget)
            break;
        ++count;
    }
    return count;
}

} // namespace OversizeReply
