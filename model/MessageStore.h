#pragma once

#include "model/Message.h"
#include "model/MsgGap.h"
#include "model/NewMessage.h"

#include <QByteArray>
#include <QList>
#include <QSharedPointer>
#include <QString>

// The calls of the message store that the model makes directly in the worker
// thread, and the writes it makes from any thread, which the store runs on
// its own thread in the order they were made. The storage service implements
// it; tests put a fake in its place.
class MessageStore
{
public:
    virtual ~MessageStore() = default;

    // A new row and its message (no parent, owned by the caller), or null.
    virtual Message* createNewMessage(const NewMessage& row) = 0;
    // Moves a row to a new local id greater than every other; returns it (0 on failure).
    virtual quint64 updateMessageId(quint64 localId) = 0;
    // The newest stored message of a chat, or null.
    virtual QSharedPointer<Message> getLastMessage(quint32 chatId) = 0;
    // The gaps of a chat that start or end inside [oldId, newId], newest first.
    virtual QList<MsgGap> getGaps(quint32 chatId, quint64 newId, quint64 oldId) = 0;

    // --- from any thread: queued, or run at once on the store's thread ---
    // A message whose lifetime ended.
    virtual void removeMessage(quint64 localId) = 0;
    // A file message's transfer state; an empty error clears the stored one.
    virtual void saveFileData(quint64 localId, float progress, const QString& path, const QByteArray& lastIv,
                              qint64 transferredBytes, const QString& error) = 0;
    virtual void saveStatus(quint64 localId, Message::Status status) = 0;
};
