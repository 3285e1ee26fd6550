#pragma once

#include "model/MessageStore.h"

class HistoryGaps;
class MessageTable;

// The model's direct store calls (model/MessageStore) on the messages and gaps
// tables, used on the worker thread.
class MessageTableStore : public MessageStore
{
public:
    MessageTableStore(MessageTable& messages, HistoryGaps& gaps) : m_messages(messages), m_gaps(gaps) {}

    Message* createNewMessage(const NewMessage& row) override;
    quint64 updateMessageId(quint64 localId) override;
    QSharedPointer<Message> getLastMessage(quint32 chatId) override;
    QList<MsgGap> getGaps(quint32 chatId, quint64 newId, quint64 oldId) override;

private:
    MessageTable& m_messages;
    HistoryGaps& m_gaps;
};
