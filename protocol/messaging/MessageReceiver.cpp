#include "protocol/messaging/MessageReceiver.h"

#include "core/Helpers.h"
#include "model/Chat.h"
#include "protocol/JsonNumbers.h"
#include "protocol/PushRouter.h"
#include "protocol/ServerError.h"
#include "protocol/messaging/MessageChangeCheck.h"
#include "protocol/messaging/MessagingContext.h"
#include "protocol/messaging/PushBatch.h"
#include "storage/chats/ChatTable.h"
#include "storage/database/Database.h"
#include "storage/messages/MessageTable.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonArray>

#include <algorithm>

namespace {

using JsonNumbers::u32;
using JsonNumbers::u64;

QList<quint64> ids64(const QJsonValue& value)
{
    QList<quint64> ids;
    for (const QJsonValue& v : value.toArray())
        ids.append(u64(v));
    return ids;
}

} // namespace

MessageReceiver::MessageReceiver(MessagingContext& context, QObject* parent)
    : QObject(parent)
    , m_context(context)
    , m_events(context, [this](const QSharedPointer<Chat>& c, const QJsonObject& event) { applyMessageEvent(c, event); })
{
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
    EVP_PKEY* key = m_context.privateKey();
    if (!key)
        return {};
    const quint32 fromId = u32(object, "from_id");
    const DecodedMessage d = m_decoder.decode(object, chatId, fromId, m_context.directory.signingKeyOf(fromId), key);
    const Message::Status status = d.chatId == User::getSelfChatId() ? Message::Read : Message::Sent;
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

void MessageReceiver::setMessagesDelivered(quint32 chatId, const QList<quint64>& ids)
{
    QJsonArray array;
    for (quint64 id : ids)
        array.append(qint64(id));
    // Whatever else the server's answer carries, a success means the
    // messages are delivered: they are not reported again.
    m_context.send({{QStringLiteral("action"), QStringLiteral("set_messages_delivered")},
                    {QStringLiteral("ids"), array}},
                   [this, chatId, ids](const QJsonObject& reply) {
                       if (!ServerError::isError(reply))
                           markStatus(chatId, ids, Message::Delivered);
                   });
}

// The delivery of a stored message is reported once its row is committed;
// the reports of one burst go in one request.
void MessageReceiver::reportDelivered(quint64 serverId)
{
    const bool first = m_unreported.isEmpty();
    m_unreported.append(serverId);
    if (!first)
        return;
    const auto report = [this] {
        const QList<quint64> ids = std::move(m_unreported);
        m_unreported.clear();
        setMessagesDelivered(0, ids);
    };
    // Rows the burst lost are not delivered: the server keeps them for the next catch-up.
    if (m_context.batch)
        m_context.batch->afterCommit(report, [this] { m_unreported.clear(); });
    else
        report();
}

void MessageReceiver::onNewMessage(const QJsonObject& push)
{
    const QSharedPointer<Chat> c = m_context.directory.chat(u32(push, "chat_id"));
    if (!c)
        return;
    if (isOwnEcho(c->getId(), push))
        return;
    const QSharedPointer<Message> m = decryptAndStore(push, 0);
    if (!m)
        return;
    if (!m->isMine() && m->getId() != 0)
        reportDelivered(m->getServerId(true));
    // Shown once its row is on disk. A row the burst's commit lost leaves the
    // chat behind the server, as after a lost connection: what arrives next
    // records the gap below it, and the next catch-up fetches the message.
    const auto show = [c, m] { c->addReceivedMessage(m); };
    if (m_context.batch)
        m_context.batch->afterCommit(show, [c] { c->history().connectionLost(); });
    else
        show();
}

// The server may push an own message back to the device that sent it, before
// or after its answer to the send: the row stored when the user wrote it is
// the message, and no second one is made.
bool MessageReceiver::isOwnEcho(quint32 chatId, const QJsonObject& push)
{
    if (u32(push, "from_id") != User::getMyId())
        return false;
    MessageTable* messages = m_context.tables.messages;
    if (messages && messages->senderInChat(chatId, u64(push, "id")) != 0)
        return true;
    return m_ownSendSettler && m_ownSendSettler(push);
}

void MessageReceiver::onMessageEdited(const QJsonObject& push)
{
    const QSharedPointer<Chat> c = m_context.directory.chat(u32(push, "chat_id"));
    if (!c || !m_context.tables)
        return;
    Database::Transaction transaction(m_context.tables.database); // the new text and the event mark: one commit
    const quint64 eventId = JsonNumbers::id(push, "message_event_id");
    if (applyEdit(c, u64(push, "id"), push) && eventId)
        m_context.tables.chats->setLastMessagesEventId(c->getId(), eventId);
}

bool MessageReceiver::applyEdit(const QSharedPointer<Chat>& c, quint64 serverId, const QJsonObject& event)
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
    const DecodedMessage d = m_decoder.decode(event, c->getId(), sender, m_context.directory.signingKeyOf(sender), key);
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
    m_context.tables.messages->setText(serverId, d.text, d.verified);
    c->setMessageEdited(d.text, serverId, d.verified);
    return true;
}

void MessageReceiver::applyMessageEvent(const QSharedPointer<Chat>& c, const QJsonObject& event)
{
    MessageTable* messages = m_context.tables.messages;
    const QString type = event.value(QLatin1String("event")).toString();
    const quint64 messageId = u64(event, "message_id");
    if (type == QLatin1String("edited")) {
        applyEdit(c, messageId, event);
    } else if (type == QLatin1String("deleted")) {
        if (removeBySender(c->getId(), messageId, event))
            c->removeMessages({messageId});
    } else if (type == QLatin1String("history_cleared_up_to")) {
        if (messages)
            messages->deleteHistory(c->getId(), messageId);
        c->setHistoryClearedUpTo(messageId);
        if (messageId >= c->getLastMessageId())
            c->setLastMessageId(0);
    }
}

void MessageReceiver::onMessagesRemoved(const QJsonObject& push)
{
    const quint32 chatId = u32(push, "chat_id");
    const QSharedPointer<Chat> c = m_context.directory.chat(chatId);
    QList<quint64> removed;
    if (const MessagingTables& tables = m_context.tables) {
        Database::Transaction transaction(tables.database);
        for (quint64 id : ids64(push.value(QLatin1String("ids")))) {
            if (removeBySender(chatId, id, push))
                removed.append(id);
        }
        if (const quint64 eventId = JsonNumbers::id(push, "message_event_id"); c && eventId)
            tables.chats->setLastMessagesEventId(chatId, eventId);
    }
    if (c && !removed.isEmpty())
        c->removeMessages(removed);
}

bool MessageReceiver::removeBySender(quint32 chatId, quint64 serverId, const QJsonObject& change)
{
    MessageTable* messages = m_context.tables.messages;
    if (!messages || !MessageChangeCheck::allows(messages->senderInChat(chatId, serverId), change, serverId))
        return false;
    messages->removeInChat(chatId, serverId);
    return true;
}

void MessageReceiver::onMessagesStatus(const QJsonObject& push, Message::Status status)
{
    markStatus(u32(push, "chat_id"), ids64(push.value(QLatin1String("ids"))), status);
}

void MessageReceiver::markStatus(quint32 chatId, const QList<quint64>& ids, Message::Status status)
{
    const QSharedPointer<Chat> c = m_context.directory.chat(chatId);
    QMap<quint64, Message::Status> changed;
    if (const MessagingTables& tables = m_context.tables) {
        Database::Transaction transaction(tables.database);
        for (quint64 id : ids) {
            if (tables.messages->setStatus(id, status))
                changed.insert(id, status);
        }
    }
    if (c && !changed.isEmpty())
        c->updateMessageStatus(changed);
}

void MessageReceiver::onHistoryCleared(const QJsonObject& push)
{
    const quint32 chatId = u32(push, "chat_id");
    const quint64 upTo = u64(push, "up_to_id");
    if (const MessagingTables& tables = m_context.tables) {
        Database::Transaction transaction(tables.database);
        tables.messages->deleteHistory(chatId, upTo);
        if (const quint64 eventId = JsonNumbers::id(push, "message_event_id"))
            tables.chats->setLastMessagesEventId(chatId, eventId);
    }
    const QSharedPointer<Chat> c = m_context.directory.chat(chatId);
    if (!c)
        return;
    c->setHistoryClearedUpTo(upTo);
    if (upTo >= c->getLastMessageId())
        c->setLastMessageId(0);
}
