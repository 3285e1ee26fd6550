/*
 * Passes the model's calls on to the two tables: creating, changing an id and the lookups go
 * straight through and hand back the table's result, while removal, file data and status go
 * through write() and may return before the table has changed.
 */
#include "storage/messages/MessageTableStore.h"

#include "storage/gaps/HistoryGaps.h"
#include "storage/messages/MessageTable.h"

#include <QMetaObject>
#include <QObject>

Message* MessageTableStore::createNewMessage(const NewMessage& row)
{
    return m_messages.create(row);
}

quint64 MessageTableStore::updateMessageId(quint64 localId)
{
    return m_messages.moveToNewId(localId);
}

QSharedPointer<Message> MessageTableStore::getLastMessage(quint32 chatId)
{
    return m_messages.last(chatId);
}

QList<MsgGap> MessageTableStore::getGaps(quint32 chatId, quint64 newId, quint64 oldId)
{
    return m_gaps.inRange(chatId, newId, oldId);
}

void MessageTableStore::write(std::function<void()> work, Qt::ConnectionType type)
{
    if (m_storageThread)
        QMetaObject::invokeMethod(m_storageThread, std::move(work), type);
    else
        work();
}

void MessageTableStore::removeMessage(quint64 localId)
{
    write([this, localId] { m_messages.removeByLocalId(localId); }, Qt::QueuedConnection);
}

void MessageTableStore::saveFileData(quint64 localId, float progress, const QString& path, const QByteArray& lastIv,
                                     qint64 transferredBytes, const QString& error)
{
    // The copies taken by [=] matter: the call is queued, and the caller's strings may be gone
    // when it runs.
    write([=] { m_messages.setFileData(localId, progress, path, lastIv, transferredBytes, error); },
          Qt::QueuedConnection);
}

void MessageTableStore::saveStatus(quint64 localId, Message::Status status)
{
    // On the storage thread this runs at once, so ahead of a removal queued before it.
    write([this, localId, status] { m_messages.setStatusByLocalId(localId, status); }, Qt::AutoConnection);
}
