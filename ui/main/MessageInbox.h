#pragma once

#include "model/Message.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QSharedPointer>

// The messages the chats report, gathered on any thread until the GUI thread
// takes them in one go. Of each chat it keeps only the newest message of
// each kind (own or not, being sent or not, a file or not), in the order
// they came: what an alert needs, in a size that does not grow with the
// length of a flood.
class MessageInbox
{
public:
    using Batch = QList<QSharedPointer<Message>>;

    // True when the inbox was empty: a take is to be scheduled.
    bool put(const QSharedPointer<Message>& message);
    // The chats with news, in the order of their first message since the
    // last take, each with its kept messages, oldest first.
    QList<Batch> take();

private:
    static int kindOf(const Message& message);

    using Kept = QList<QPair<int, QSharedPointer<Message>>>; // with each message's kind

    QMutex m_mutex;
    QList<Kept> m_batches;
    QHash<quint32, int> m_batchOfChat;
};
