/*
 * Gathers messages by chat under one lock and hands them all over in a single take(). put() files
 * a message in its chat's batch, found through m_batchOfChat, which holds positions in m_batches.
 * The two are filled and emptied together, or a stored position would point at a missing batch or
 * another chat's.
 */
#include "ui/main/MessageInbox.h"

#include <QMutexLocker>

#include <utility>

int MessageInbox::kindOf(const Message& message)
{
    // Three bits give kinds 0 to 7, so a chat keeps eight messages at the most.
    return (message.isMine() ? 1 : 0) | (message.getStatus() == Message::Sending ? 2 : 0)
        | (message.isFile() ? 4 : 0);
}

bool MessageInbox::put(const QSharedPointer<Message>& message)
{
    if (!message)
        return false;
    const int kind = kindOf(*message);
    QMutexLocker lock(&m_mutex);
    const bool first = m_batches.isEmpty();
    const quint32 chatId = quint32(message->getChatId());
    int index = m_batchOfChat.value(chatId, -1);
    if (index < 0) {
        index = m_batches.size();
        m_batchOfChat.insert(chatId, index);
        m_batches.append(Kept());
    }
    // The kind as the message was when it came: the kept ones stay one of each.
    Kept& batch = m_batches[index];
    // Kinds 0, 4, 0 in order of arrival leave 4, 0: the newcomer goes to the end, which keeps the
    // batch oldest first.
    for (int i = 0; i < batch.size(); ++i) {
        if (batch.at(i).first == kind) {
            batch.removeAt(i);
            break;
        }
    }
    batch.append(qMakePair(kind, message));
    return first;
}

QList<MessageInbox::Batch> MessageInbox::take()
{
    QMutexLocker lock(&m_mutex);
    m_batchOfChat.clear();
    QList<Batch> taken;
    taken.reserve(m_batches.size());
    for (const auto& kept : std::exchange(m_batches, {})) {
        Batch batch;
        batch.reserve(kept.size());
        for (const auto& entry : kept)
            batch.append(entry.second);
        taken.append(batch);
    }
    return taken;
}
