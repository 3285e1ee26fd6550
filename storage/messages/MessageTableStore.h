#pragma once

#include "model/MessageStore.h"

#include <Qt>

#include <functional>

class HistoryGaps;
class MessageTable;
class QObject;

// The model's store calls (model/MessageStore) on the messages and gaps
// tables. The direct calls are made on the worker thread; the writes are
// run there through the storage thread's object (none: run at once). The
// removal and the file data are queued even from that thread, as the
// transfers and timers that report them expect.
class MessageTableStore : public MessageStore
{
public:
    MessageTableStore(MessageTable& messages, HistoryGaps& gaps, QObject* storageThread = nullptr)
        : m_messages(messages)
        , m_gaps(gaps)
        , m_storageThread(storageThread)
    {
    }

    Message* createNewMessage(const NewMessage& row) override;
    quint64 updateMessageId(quint64 localId) override;
    QSharedPointer<Message> getLastMessage(quint32 chatId) override;
    QList<MsgGap> getGaps(quint32 chatId, quint64 newId, quint64 oldId) override;

    void removeMessage(quint64 localId) override;
    void saveFileData(quint64 localId, float progress, const QString& path, const QByteArray& lastIv,
                      qint64 transferredBytes, const QString& error) override;
    void saveStatus(quint64 localId, Message::Status status) override;

private:
    // Runs a write on the storage thread as the connection type says (Auto:
    // at once when called there); without that thread's object, at once.
    void write(std::function<void()> work, Qt::ConnectionType type);

    MessageTable& m_messages;
    HistoryGaps& m_gaps;
    QObject* m_storageThread;
};
