/*
 * Finds one message id by repeated counting: find() cuts the range into slices and asks for the
 * count of each, and onCounts() picks one slice and hands it back to find() until a slice is one
 * id wide. No state is kept between rounds; range, width and direction travel in the reply
 * callback, which also holds this, so the finder must be alive when a reply comes.
 */
#include "protocol/history/OversizedMessageFinder.h"

#include "protocol/ServerError.h"
#include "protocol/messaging/MessagingContext.h"

#include <QJsonArray>

#include <algorithm>

void OversizedMessageFinder::find(quint32 chatId, quint64 low, quint64 high, bool newest, Found found)
{
    if (high < low || low == 0) {
        found(0);
        return;
    }
    const quint64 span = high - low + 1;
    // Rounded up, so that at most kParts slices cover the span: 100 ids give a width of 4 and 25
    // slices.
    const quint64 width = span / kParts + (span % kParts ? 1 : 0);
    QJsonArray ranges;
    for (quint64 start = low; start <= high; start += width) {
        const quint64 end = std::min(high, start + width - 1);
        ranges.append(QJsonObject{{QStringLiteral("start_id"), qint64(start)}, {QStringLiteral("end_id"), qint64(end)}});
        if (end == high)
            break;
    }
    m_context.send({{QStringLiteral("action"), QStringLiteral("get_messages_stats")},
                    {QStringLiteral("message_ranges"), QJsonObject{{QString::number(chatId), ranges}}}},
                   [this, chatId, low, high, width, newest, found](const QJsonObject& reply) {
                       onCounts(reply, chatId, low, high, width, newest, found);
                   });
}

void OversizedMessageFinder::onCounts(const QJsonObject& reply, quint32 chatId, quint64 low, quint64 high, quint64 width,
                                      bool newest, const Found& found)
{
    // A refusal becomes an empty list, which ends the search with 0 just as empty slices do.
    const QJsonArray counts = ServerError::isError(reply)
        ? QJsonArray()
        : reply.value(QLatin1String("message_ranges")).toObject().value(QString::number(chatId)).toArray();
    int slice = -1;
    for (int i = 0; i < counts.size(); ++i) {
        if (counts.at(i).toObject().value(QLatin1String("messages")).toVariant().toLongLong() > 0) {
            slice = i;
            if (!newest)
                break;
        }
    }
    if (slice < 0) {
        found(0);
        return;
    }
    // The slice's place in the reply gives its first id, so counts must come in the order asked:
    // with low 1 and width 4, slice 3 starts at 13, and the next round asks for 13 to 16 one by
    // one.
    const quint64 start = low + quint64(slice) * width;
    if (width == 1)
        found(start);
    else
        find(chatId, start, std::min(high, start + width - 1), newest, found);
}
