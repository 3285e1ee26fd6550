#include "protocol/history/Receipts.h"

#include "model/Chat.h"
#include "model/User.h"
#include "protocol/JsonNumbers.h"
#include "protocol/PushRouter.h"
#include "protocol/ServerError.h"
#include "protocol/messaging/MessagingContext.h"
#include "protocol/messaging/OwedReports.h"
#include "protocol/history/HistoryTables.h"
#include "storage/database/Database.h"
#include "storage/messages/MessageTable.h"

#include <QJsonArray>

Receipts::Receipts(MessagingContext& context, const HistoryTables& tables, OwedReports& reports, QObject* parent)
    : QObject(parent)
    , m_context(context)
    , m_tables(tables)
    , m_reports(reports)
{
    m_reports.setReadAnswer([this](const QJsonObject& reply, quint32 chatId, const QList<quint64>& ids) {
        onMessagesRead(reply, chatId, ids);
    });
}

void Receipts::registerPushes(PushRouter& router)
{
    router.add(PushEvent::MessagesRead, [this](const QJsonObject& p) { onMessagesRead(p, 0, {}); });
}

// The messages no connection carried that the user has read past go too.
void Receipts::setMessagesRead(const QList<quint64>& ids, quint32 chatId) { m_reports.reportRead(chatId, ids); }

void Receipts::onMessagesRead(const QJsonObject& reply, quint32 chatId, const QList<quint64>& ids)
{
    const bool error = ServerError::isError(reply);
    QSharedPointer<Chat> c = error ? QSharedPointer<Chat>()
                                   : m_context.directory.chat(JsonNumbers::u32(reply, "chat_id"));
    if (!c)
        c = m_context.directory.chat(chatId);
    if (!c)
        return;
    // The user has seen them: Read here whatever the server answered (a
    // refused report stays owed and goes again).
    QList<quint64> read = ids;
    if (read.isEmpty() && !error) {
        int refused = 0;
        read = JsonNumbers::ids(reply.value(QLatin1String("ids")), &refused);
        if (refused > 0)
            qWarning() << "Receipts: a read report of chat" << c->getId() << "named" << refused
                       << "values that are no message id; they are left out";
        if (refused > 0 && read.isEmpty())
            return;
    }
    MessageTable* messages = m_tables ? m_tables.messages : nullptr;
    // The answer to the own report: read by this account, taken or refused
    // (then owed still); the count follows what is stored.
    const bool ownReport = !ids.isEmpty();
    const quint32 reader = ownReport ? User::getMyId()
                                     : JsonNumbers::u32(reply, "by_id");
    const bool ownRead = (ownReport || !error) && reader != 0 && reader == User::getMyId();
    Database::Transaction transaction(messages ? m_tables.database : nullptr);
    // Read by the own account.
    const MessageTable::Unread wasUnread
        = messages && ownRead ? messages->unreadAmong(c->getId(), read, reader) : MessageTable::Unread();
    // Stored in a few statements however many ids it names. The chat hears
    // of every id of the own report answered, and of those a push changed.
    const QList<quint64> changed = messages ? messages->markStatus(c->getId(), read, Message::Read) : read;
    QMap<quint64, Message::Status> statuses;
    for (quint64 id : ownReport ? read : changed)
        statuses.insert(id, Message::Read);
    // A reader's report of an own message not known here yet under its id.
    if (!ownReport && !error && reader != User::getMyId())
        m_context.earlyStatuses.keepUnknown(messages, c->getId(), read, Message::Read);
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
            c->forgetUnread(wasUnread.messages, wasUnread.events);
        if (!statuses.isEmpty())
            c->updateMessageStatus(statuses);
    });
    // Not stored: the chat shows them as before, and the next read of the chat marks them again.
    m_context.accepted(transaction.commit(), "read marks");
}
