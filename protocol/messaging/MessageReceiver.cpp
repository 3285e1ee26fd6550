#include "protocol/messaging/MessageReceiver.h"

#include "core/Helpers.h"
#include "model/Chat.h"
#include "protocol/JsonNumbers.h"
#include "protocol/PushRouter.h"
#include "protocol/ServerError.h"
#include "protocol/messaging/EventCursor.h"
#include "protocol/messaging/MessageChangeCheck.h"
#include "protocol/messaging/MessagingContext.h"
#include "protocol/messaging/OwnCopies.h"
#include "storage/chats/ChatTable.h"
#include "storage/database/Database.h"
#include "storage/gaps/HistoryGaps.h"
#include "storage/messages/AppliedEventTable.h"
#include "storage/messages/MessageTable.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonArray>

#include <limits>

namespace {

using JsonNumbers::u32;

// The message ids of a push; a value that is no id is left out with a line
// in the log (`complete` false).
QList<quint64> pushedIds(const QJsonObject& push, bool* complete = nullptr)
{
    int refused = 0;
    const QList<quint64> ids = JsonNumbers::ids(push.value(QLatin1String("ids")), &refused);
    if (complete)
        *complete = refused == 0;
    if (refused > 0)
        qWarning().noquote() << QStringLiteral("A push \"%1\" of chat %2 named %3 values that are no message id; "
                                               "they are left out")
                                    .arg(push.value(QLatin1String("event")).toString())
                                    .arg(u32(push, "chat_id"))
                                    .arg(refused);
    return ids;
}

// A push that names its message by a value that is no id is dropped with a line in the log.
quint64 pushedId(const QJsonObject& push, const char* key)
{
    const quint64 id = JsonNumbers::id(push, key);
    if (id == 0)
        qWarning().noquote() << QStringLiteral("A push \"%1\" of chat %2 without a valid \"%3\" is dropped")
                                    .arg(push.value(QLatin1String("event")).toString())
                                    .arg(u32(push, "chat_id"))
                                    .arg(QLatin1String(key));
    return id;
}

} // namespace

MessageReceiver::MessageReceiver(MessagingContext& context, QObject* parent)
    : QObject(parent)
    , m_context(context)
    , m_reports(context)
    , m_events(context, [this](const QSharedPointer<Chat>& c, const QJsonObject& event) { applyMessageEvent(c, event); })
{
    m_reports.setDeliveredTaken([this](const OwedReports::ByChat& taken) { markStatus(taken, Message::Delivered); });
}

void MessageReceiver::registerPushes(PushRouter& router)
{
    router.add(PushEvent::MessageSent, [this](const QJsonObject& p) { onNewMessage(p); });
    router.add(PushEvent::MessageEdited, [this](const QJsonObject& p) { onMessageEdited(p); });
    router.add(PushEvent::MessagesDeleted, [this](const QJsonObject& p) { onMessagesRemoved(p); });
    router.add(PushEvent::MessagesDelivered, [this](const QJsonObject& p) { onMessagesStatus(p, Message::Delivered); });
    router.add(PushEvent::HistoryCleared, [this](const QJsonObject& p) { onHistoryCleared(p); });
}

QSharedPointer<Message> MessageReceiver::decryptAndStore(const QJsonObject& object, quint32 chatId)
{
    const quint64 serverId = pushedId(object, "id");
    return serverId ? decryptAndStore(object, chatId, serverId) : QSharedPointer<Message>();
}

QSharedPointer<Message> MessageReceiver::decryptAndStore(const QJsonObject& object, quint32 chatId, quint64 serverId)
{
    EVP_PKEY* key = m_context.privateKey();
    if (!key)
        return {};
    const quint32 fromId = u32(object, "from_id");
    const DecodedMessage d
        = m_decoder.decode(object, chatId, serverId, fromId, m_context.directory.signingKeyOf(fromId), key);
    // The copy of an own message sent from another device takes the report that came before it.
    const Message::Status early
        = d.fromId == User::getMyId() && d.serverId != 0 ? m_context.earlyStatuses.take(d.chatId, d.serverId)
                                                         : Message::Sent;
    const Message::Status status = d.chatId == User::getSelfChatId() ? Message::Read : early;
    if (!d.decrypted) {
        QSharedPointer<Message> placeholder(new Message(0), deleteLaterDeleter);
        placeholder->setStatus(status, true);
        placeholder->setFromId(d.fromId);
        placeholder->setServerId(d.serverId);
        placeholder->setDate(QDateTime::fromMSecsSinceEpoch(d.time));
        placeholder->setChatId(d.chatId);
        placeholder->setEdited(d.edited);
        placeholder->setText(tr("[Decryption error. Msg id: %0]").arg(d.serverId).toUtf8());
        return placeholder;
    }
    NewMessage row;
    row.chatId = d.chatId;
    row.text = d.text;
    row.date = d.time;
    row.status = status;
    row.serverId = d.serverId;
    row.lifetime = d.lifetime;
    row.fromId = d.fromId;
    row.edited = d.edited;
    row.verified = d.verified;
    Message* stored = m_context.tables ? m_context.tables.messages->create(row) : nullptr;
    if (!stored)
        return {};
    // The windows show an unverified message as such.
    stored->setVerified(d.verified);
    return QSharedPointer<Message>(stored, deleteLaterDeleter);
}

void MessageReceiver::onNewMessage(const QJsonObject& push)
{
    const QSharedPointer<Chat> c = m_context.directory.chat(u32(push, "chat_id"));
    const quint64 serverId = pushedId(push, "id");
    if (serverId == 0 || u32(push, "chat_id") == 0) {
        missed(u32(push, "chat_id"));
        return;
    }
    if (!c)
        return;
    if (isOwnEcho(c->getId(), serverId, push))
        return;
    Database::Transaction transaction(m_context.tables.database);
    const QSharedPointer<Message> m = decryptAndStore(push, 0, serverId);
    if (!m)
        return;
    // Owed with the row, and reported after the commit with the others of
    // the burst, without those the burst deleted again.
    if (!m->isMine() && m->getId() != 0)
        m_reports.oweDelivered(c->getId(), {m->getServerId(true)}, transaction);
    // Shown once its row is on disk. A row the commit lost leaves the chat
    // behind the server, as after a lost connection: what arrives next
    // records the gap below it, and the next catch-up fetches the message;
    // the server, told nothing, keeps it undelivered.
    transaction.afterCommit([c, m] { c->addReceivedMessage(m); });
    m_context.accepted(transaction.commit(), "a pushed message", [this, c] {
        m_reports.deliveredLost();
        c->history().connectionLost();
    });
}

void MessageReceiver::missed(quint32 chatId)
{
    for (const QWeakPointer<Chat>& weak : m_context.directory.chats()) {
        const QSharedPointer<Chat> c = weak.toStrongRef();
        if (c && (chatId == 0 || c->getId() == chatId))
            c->history().connectionLost();
    }
}

// The server may push an own message back to the device that sent it, before
// or after its answer to the send: the row stored when the user wrote it is
// the message, and no second one is made.
bool MessageReceiver::isOwnEcho(quint32 chatId, quint64 serverId, const QJsonObject& push)
{
    if (u32(push, "from_id") != User::getMyId())
        return false;
    MessageTable* messages = m_context.tables.messages;
    if (messages && messages->senderInChat(chatId, serverId) != 0)
        return true;
    return m_context.ownCopies && m_context.ownCopies->settle(push, chatId);
}

void MessageReceiver::onMessageEdited(const QJsonObject& push)
{
    const QSharedPointer<Chat> c = m_context.directory.chat(u32(push, "chat_id"));
    if (!c || !m_context.tables)
        return;
    const quint64 serverId = pushedId(push, "id");
    if (serverId == 0) {
        EventCursor(m_context).leftOut(c, JsonNumbers::id(push, "message_event_id"));
        return;
    }
    Database::Transaction transaction(m_context.tables.database); // the new text and the cursor: one commit
    if (applyEdit(c, serverId, JsonNumbers::id(push, "message_event_id"), push))
        EventCursor(m_context).applied(c, JsonNumbers::id(push, "message_event_id"), transaction);
    m_context.accepted(transaction.commit(), "a pushed edit");
}

bool MessageReceiver::applyEdit(const QSharedPointer<Chat>& c, quint64 serverId, quint64 eventId,
                                const QJsonObject& event)
{
    EVP_PKEY* key = m_context.privateKey();
    if (!key)
        return false;
    // Only the sender of a message may change it: the edit must carry the
    // sender's signature over the new text, and name the message's own chat.
    const quint32 sender = m_context.tables ? m_context.tables.messages->senderInChat(c->getId(), serverId) : 0;
    if (!sender) {
        qDebug() << "Edited message is not stored:" << serverId;
        return false;
    }
    if (!MessageChangeCheck::allows(sender, event, serverId))
        return false;
    AppliedEventTable applied(*m_context.tables.database);
    if (eventId != 0 && applied.newest(c->getId(), serverId) >= eventId) {
        qInfo() << "Edit event" << eventId << "of message" << serverId << "is older than one applied; text kept";
        return false;
    }
    const DecodedMessage d
        = m_decoder.decode(event, c->getId(), serverId, sender, m_context.directory.signingKeyOf(sender), key);
    if (!d.decrypted) {
        qDebug() << "Can not decrypt edited message" << serverId << d.error;
        return false;
    }
    // An edit may come unsigned; it is then shown as not verified. A signature
    // that does not hold with the sender's key is a forgery: the text stays.
    if (d.forged) {
        qWarning() << "Edit of message" << serverId << "without a valid signature of its sender; text kept";
        return false;
    }
    Database::Transaction transaction(m_context.tables.database);
    m_context.tables.messages->setText(serverId, d.text, d.verified);
    if (eventId != 0)
        applied.applied(c->getId(), serverId, eventId);
    transaction.afterCommit([c, text = d.text, serverId, verified = d.verified] {
        c->setMessageEdited(text, serverId, verified);
    });
    return m_context.accepted(transaction.commit(), "an edit");
}

void MessageReceiver::applyMessageEvent(const QSharedPointer<Chat>& c, const QJsonObject& event)
{
    const QString type = event.value(QLatin1String("event")).toString();
    const quint64 messageId = JsonNumbers::id(event, "message_id");
    if (messageId == 0) {
        qWarning() << "Message events: an event of chat" << c->getId() << "without a valid message id is passed over";
        return;
    }
    const quint64 eventId = JsonNumbers::id(event, "id");
    if (type == QLatin1String("edited"))
        applyEdit(c, messageId, eventId, event);
    else if (type == QLatin1String("deleted"))
        removeBySender(c->getId(), {messageId}, event, eventId);
    else if (type == QLatin1String("history_cleared_up_to"))
        clearHistory(c->getId(), messageId, eventId);
}

void MessageReceiver::onMessagesRemoved(const QJsonObject& push)
{
    const quint32 chatId = u32(push, "chat_id");
    if (!m_context.tables)
        return;
    Database::Transaction transaction(m_context.tables.database);
    bool complete = true;
    const quint64 eventId = JsonNumbers::id(push, "message_event_id");
    removeBySender(chatId, pushedIds(push, &complete), push, eventId);
    // An id left out: the cursor stays before the event, and the catch-up deletes again.
    if (complete)
        EventCursor(m_context).applied(m_context.directory.chat(chatId), eventId, transaction);
    else
        EventCursor(m_context).leftOut(m_context.directory.chat(chatId), eventId);
    m_context.accepted(transaction.commit(), "a pushed deletion");
}

QList<quint64> MessageReceiver::removeBySender(quint32 chatId, const QList<quint64>& ids, const QJsonObject& change,
                                               quint64 eventId)
{
    MessageTable* messages = m_context.tables.messages;
    if (!messages)
        return {};
    Database::Transaction transaction(m_context.tables.database);
    QList<quint64> removed;
    int unstored = 0;
    for (quint64 id : ids) {
        const quint32 sender = messages->senderInChat(chatId, id);
        if (!sender && goneBeforeStored(chatId, id, change))
            ++unstored;
        else if (MessageChangeCheck::allows(sender, change, id))
            removed.append(id);
    }
    const MessageTable::Unread unread = messages->unreadAmong(chatId, removed, User::getMyId());
    for (quint64 id : removed)
        messages->removeInChat(chatId, id);
    // Gone on the server: its delivery, were it still owed, is told no more.
    m_reports.forget(chatId, removed);
    if (removed.isEmpty() && unstored == 0)
        return {};
    // The part of the count stored rows hold: every message of the chat stored unread.
    constexpr quint64 kEveryId = quint64(std::numeric_limits<qint64>::max());
    const QList<quint64> storedUnread
        = unstored ? messages->unreadUpTo(chatId, kEveryId, User::getMyId()).messages : QList<quint64>();
    transaction.afterCommit([this, chatId, removed, unread, unstored, storedUnread, eventId] {
        if (const QSharedPointer<Chat> c = m_context.directory.chat(chatId)) {
            c->forgetUnread(unread.messages, unread.events, eventId);
            c->forgetUnstoredUnread(unstored, storedUnread, eventId);
            if (!removed.isEmpty())
                c->removeMessages(removed);
        }
    });
    return m_context.accepted(transaction.commit(), "a deletion") ? removed : QList<quint64>();
}

// The count holds another user's message the device never stored, when its
// id lies in a recorded gap; gone now, its id is cut out of the gap, which
// it no longer leaves (and the same deletion seen again takes nothing).
bool MessageReceiver::goneBeforeStored(quint32 chatId, quint64 id, const QJsonObject& change)
{
    const quint32 author = MessageChangeCheck::authorOf(change);
    if (author == 0 || author == User::getMyId())
        return false;
    HistoryGaps gaps(*m_context.tables.database);
    if (gaps.inRange(chatId, id, id).isEmpty())
        return false;
    gaps.remove(chatId, id, id);
    return true;
}

void MessageReceiver::onMessagesStatus(const QJsonObject& push, Message::Status status)
{
    const quint32 chatId = u32(push, "chat_id");
    const QList<quint64> ids = pushedIds(push);
    markStatus({{chatId, ids}}, status);
    // The report of an own message not known here yet under its id.
    m_context.earlyStatuses.keepUnknown(m_context.tables.messages, chatId, ids, status);
}

void MessageReceiver::markStatus(const OwedReports::ByChat& ids, Message::Status status)
{
    const MessagingTables& tables = m_context.tables;
    if (!tables)
        return;
    Database::Transaction transaction(tables.database);
    QHash<quint32, QMap<quint64, Message::Status>> changed;
    const OwedReports::ByChat marked = tables.messages->markStatus(ids, status);
    for (auto it = marked.cbegin(); it != marked.cend(); ++it) {
        for (quint64 id : it.value())
            changed[it.key()].insert(id, status);
    }
    if (changed.isEmpty())
        return;
    transaction.afterCommit([this, changed] {
        for (auto it = changed.cbegin(); it != changed.cend(); ++it) {
            if (const QSharedPointer<Chat> c = m_context.directory.chat(it.key()))
                c->updateMessageStatus(it.value());
        }
    });
    m_context.accepted(transaction.commit(), "message states");
}

void MessageReceiver::onHistoryCleared(const QJsonObject& push)
{
    const quint32 chatId = u32(push, "chat_id");
    const quint64 upTo = pushedId(push, "up_to_id");
    if (upTo == 0)
        EventCursor(m_context).leftOut(m_context.directory.chat(chatId), JsonNumbers::id(push, "message_event_id"));
    if (!m_context.tables || upTo == 0)
        return;
    Database::Transaction transaction(m_context.tables.database);
    const quint64 eventId = JsonNumbers::id(push, "message_event_id");
    // Not cleared: the cursor stays before the event, and the next catch-up clears again.
    if (!clearHistory(chatId, upTo, eventId)) {
        transaction.rollback();
        return;
    }
    EventCursor(m_context).applied(m_context.directory.chat(chatId), eventId, transaction);
    m_context.accepted(transaction.commit(), "a cleared history");
}

bool MessageReceiver::clearHistory(quint32 chatId, quint64 upTo, quint64 eventId)
{
    if (!m_context.tables)
        return false;
    Database::Transaction transaction(m_context.tables.database);
    const MessageTable::Unread unread = m_context.tables.messages->unreadUpTo(chatId, upTo, User::getMyId());
    // Not deleted: the chat shows what is stored.
    if (!m_context.tables.messages->deleteHistory(chatId, upTo)) {
        qWarning() << "The history of chat" << chatId << "up to" << upTo << "was not cleared";
        transaction.rollback();
        return false;
    }
    // Cleared on the server: no report about those messages is owed any more.
    m_reports.forgetUpTo(chatId, upTo);
    transaction.afterCommit([this, chatId, upTo, unread, eventId] {
        const QSharedPointer<Chat> c = m_context.directory.chat(chatId);
        if (!c)
            return;
        c->forgetUnread(unread.messages, unread.events, eventId);
        c->setHistoryClearedUpTo(upTo);
        if (upTo >= c->getLastMessageId())
            c->setLastMessageId(0);
    });
    return m_context.accepted(transaction.commit(), "a cleared history");
}
