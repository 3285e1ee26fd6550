/*
 * Holds reports in one map per chat, ordered by message id, so the oldest sits at the front and
 * goes first when a chat is full. Both keeping paths write through store, which merges and trims;
 * take empties an entry and drops a chat's map with its last one.
 */
#include "protocol/messaging/EarlyStatuses.h"

#include "storage/messages/MessageTable.h"

#include <QDebug>

#include <algorithm>
#include <functional>

void EarlyStatuses::keepUnknown(MessageTable* messages, quint32 chatId, const QList<quint64>& ids,
                                Message::Status status)
{
    if (!messages || chatId == 0 || status <= Message::Sent || ids.isEmpty())
        return;
    QList<quint64> newest = ids;
    std::sort(newest.begin(), newest.end(), std::greater<quint64>());
    newest.erase(std::unique(newest.begin(), newest.end()), newest.end());
    // Zero is no message id here, so it must not occupy a slot.
    newest.removeAll(0);
    int kept = 0;
    int dropped = 0;
    // The limit is checked between slices only: with 200 unknown ids in the first 256 and 256 in
    // the next, 456 pass through store, which trims back to 256.
    for (int from = 0; from < newest.size() && kept < kPerChat; from += kPerChat) {
        const QList<quint64> slice = newest.mid(from, kPerChat);
        const QList<quint64> stored = messages->storedAmong(chatId, slice);
        for (quint64 id : slice) {
            // The binary search relies on the stored ids being in ascending order.
            if (std::binary_search(stored.cbegin(), stored.cend(), id))
                continue;
            dropped += store(chatId, id, status);
            ++kept;
        }
    }
    if (kept > 0)
        qInfo().noquote() << QStringLiteral("EarlyStatuses: %1 reports (%2) of chat %3 kept before their messages "
                                            "are known here, up to %4; %5 older dropped")
                                 .arg(kept)
                                 .arg(int(status))
                                 .arg(chatId)
                                 .arg(newest.first())
                                 .arg(dropped);
}

void EarlyStatuses::keep(quint32 chatId, quint64 serverId, Message::Status status)
{
    if (status <= Message::Sent)
        return;
    const int dropped = store(chatId, serverId, status);
    qInfo() << "EarlyStatuses: message" << serverId << "of chat" << chatId << "is" << status
            << "before it is known here;" << dropped << "older reports dropped";
}

int EarlyStatuses::store(quint32 chatId, quint64 serverId, Message::Status status)
{
    QMap<quint64, Message::Status>& kept = m_chats[chatId];
    Message::Status& slot = kept[serverId];
    // A new entry starts at the enum's zero value, so a weaker report arriving later cannot lower
    // a kept one.
    slot = qMax(slot, status);
    int dropped = 0;
    // The entry just written may itself be the smallest and go; slot must not be used after this.
    while (kept.size() > kPerChat) {
        kept.erase(kept.begin());
        ++dropped;
    }
    return dropped;
}

Message::Status EarlyStatuses::take(quint32 chatId, quint64 serverId)
{
    // A lookup with find adds no empty map for a chat without reports.
    const auto chat = m_chats.find(chatId);
    if (chat == m_chats.end())
        return Message::Sent;
    const Message::Status status = chat->take(serverId);
    if (chat->isEmpty())
        m_chats.erase(chat);
    return status > Message::Sent ? status : Message::Sent;
}
