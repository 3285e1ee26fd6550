#include "protocol/history/Receipts.h"

#include "model/Chat.h"
#include "model/User.h"
#include "protocol/PushRouter.h"
#include "protocol/ServerError.h"
#include "protocol/messaging/MessagingContext.h"
#include "protocol/history/HistoryTables.h"
#include "storage/database/Database.h"
#include "storage/history/HistoryQueries.h"
#include "storage/messages/MessageTable.h"

#include <QJsonArray>

#include <algorithm>

Receipts::Receipts(MessagingContext& context, const HistoryTables& tables, QObject* parent)
    : QObject(parent)
    , m_context(context)
    , m_tables(tables)
{
}

void Receipts::registerPushes(PushRouter& router)
{
    router.add(PushEvent::MessagesRead, [this](const QJsonObject& p) { onMessagesRead(p, 0, {}); });
}

void Receipts::setMessagesRead(const QList<quint64>& ids, quint32 chatId)
{
    QJsonArray array;
    for (quint64 id : ids)
        array.append(qint64(id));
    // The messages no connection carried that the user has read past go too.
    const quint64 newest = ids.isEmpty() ? 0 : *std::max_element(ids.cbegin(), ids.cend());
    const QList<quint64> skipped = m_tables && newest ? m_tables.queries->skippedUnread(chatId, newest)
                                                      : QList<quint64>();
    for (quint64 id : skipped)
        array.append(qint64(id));
    m_context.send({{QStringLiteral("action"), QStringLiteral("set_messages_read")}, {QStringLiteral("ids"), array}},
                   [this, chatId, ids, skipped](const QJsonObject& reply) {
                       if (!skipped.isEmpty() && !ServerError::isError(reply) && m_tables)
                           m_tables.queries->markSkippedRead(chatId, skipped);
                       onMessagesRead(reply, chatId, ids);
                   });
}

void Receipts::onMessagesRead(const QJsonObject& reply, quint32 chatId, const QList<quint64>& ids)
{
    const bool error = ServerError::isError(reply);
    QSharedPointer<Chat> c = error ? QSharedPointer<Chat>()
                                   : m_context.directory.chat(reply.value(QLatin1String("chat_id")).toVariant().toUInt());
    if (!c)
        c = m_context.directory.chat(chatId);
    if (!c)
        return;
    // The user has seen them: Read here whatever the server answered.
    QList<quint64> read = ids;
    if (read.isEmpty() && !error) {
        for (const QJsonValue& v : reply.value(QLatin1String("ids")).toArray())
            read.append(v.toVariant().toULongLong());
    }
    MessageTable* messages = m_tables ? m_tables.messages : nullptr;
    const quint32 reader = quint32(reply.value(QLatin1String("by_id")).toVariant().toUInt());
    const bool ownRead = !error && reader != 0 && reader == User::getMyId();
    QMap<quint64, Message::Status> statuses;
    QList<quint64> wasUnread;   // read by the own account
    Database::Transaction transaction(messages ? m_tables.database : nullptr);
    for (quint64 id : read) {
        if (messages) {
            if (ownRead && messages->countsUnread(c->getId(), id, reader))
                wasUnread.append(id);
            messages->setStatus(id, Message::Read);
        }
        statuses.insert(id, Message::Read);
    }
    bool allRead = false;
    if (ownRead) {
        const QSharedPointer<Message> newest = messages ? messages->last(c->getId()) : QSharedPointer<Message>();
        allRead = !newest || newest->isMine() || newest->getStatus() == Message::Read;
    }
    // Inside a burst the messages read may have come in the same burst:
    // they reach the chat after its commit, and so must their marks.
    transaction.afterCommit([c, allRead, wasUnread, statuses] {
        if (allRead)
            c->clearUnreadMessages();
        else
            c->forgetUnread(wasUnread);
        c->updateMessageStatus(statuses);
    });
    // Not stored: the chat shows them as before, and the next read of the chat marks them again.
    m_context.accepted(transaction.commit(), "read marks");
}
