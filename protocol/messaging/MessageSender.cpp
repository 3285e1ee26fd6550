#include "protocol/messaging/MessageSender.h"

#include "protocol/JsonNumbers.h"
#include "protocol/ServerError.h"
#include "protocol/Signatures.h"
#include "protocol/messaging/EventCursor.h"
#include "protocol/messaging/MessagingContext.h"
#include "protocol/messaging/PushBatch.h"
#include "storage/database/Database.h"
#include "storage/messages/MessageTable.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QJsonArray>

namespace {

using JsonNumbers::u32;
using JsonNumbers::u64;

} // namespace

MessageSender::MessageSender(MessagingContext& context)
    : m_context(context)
{
}

QJsonObject MessageSender::messageRequest(const QSharedPointer<Message>& m, bool edit) const
{
    QJsonObject request;
    if (edit) {
        request.insert(QStringLiteral("action"), QStringLiteral("edit_message"));
        request.insert(QStringLiteral("id"), qint64(m->getServerId(true)));
    } else {
        request.insert(QStringLiteral("action"), QStringLiteral("send_message"));
        request.insert(QStringLiteral("client_message_id"), qint64(m->getId()));
    }
    request.insert(QStringLiteral("chat_id"), qint64(m->getChatId()));
    const QString text = m->getEncryptedText();
    request.insert(QStringLiteral("text"), text);
    if (m_context.canSign()) {
        const QString signature = Signatures::sign(Signatures::fromBase64(text), *m_context.signingSecret);
        if (!signature.isEmpty())
            request.insert(QStringLiteral("signature"), signature);
    }
    const QMap<quint32, QString> keys = m->getEncryptedKeys();
    if (!keys.isEmpty()) {
        QJsonObject wrapped;
        for (auto it = keys.cbegin(); it != keys.cend(); ++it)
            wrapped.insert(QString::number(it.key()), it.value());
        request.insert(QStringLiteral("keys"), wrapped);
    }
    return request;
}

void MessageSender::sendMessage(const QSharedPointer<Message>& m)
{
    if (!m)
        return;
    // The newest copy of a message queued twice (sent again by the contact list) is the one to send.
    m_outboxes[m->getChatId()].waiting.insert(m->getId(), m);
    sendNext(m->getChatId());
}

void MessageSender::connectionChanged()
{
    m_outboxes.clear();
    m_sentHere.clear();
    m_context.unsentAhead = bool(m_context.tables);
}

bool MessageSender::olderUnsent(quint32 chatId, quint64 localId) const
{
    if (!m_context.tables)
        return false;
    for (quint64 id : m_context.tables.messages->unsentIds(chatId)) {
        if (id >= localId)
            break;
        if (!m_sentHere.contains(id))
            return true;
    }
    return false;
}

void MessageSender::sendNext(quint32 chatId)
{
    // Until this sign-in's contact list has sent again what was left unsent,
    // a new message waits behind those in storage (unsent, in the order typed)
    // and goes out with them: the peer sees the texts in the order typed.
    if (m_context.unsentAhead) {
        qInfo() << "MessageSender: the messages of chat" << chatId << "wait for the contact list";
        return;
    }
    Outbox& box = m_outboxes[chatId];
    while (box.awaiting == 0 && !box.waiting.isEmpty()) {
        const auto it = box.waiting.begin();
        const QSharedPointer<Message> m = it.value();
        if (m_sentHere.contains(m->getId()) || m->getServerId(true) != 0) {
            box.waiting.erase(it);
            continue;
        }
        // An older message the contact list sends again is on its way to this queue.
        if (olderUnsent(chatId, m->getId())) {
            qInfo() << "MessageSender: message" << m->getId() << "waits for an older one";
            return;
        }
        box.waiting.erase(it);
        transmit(m);
    }
}

void MessageSender::transmit(const QSharedPointer<Message>& m)
{
    QElapsedTimer timer;
    timer.start();
    QJsonObject request = messageRequest(m, false);
    qDebug() << "Signing time" << timer.restart();
    const QString text = request.value(QLatin1String("text")).toString();
    // Entries of messages gone, refused or given their server id are dropped.
    // One sent again with a new text (after a lost connection) keeps the
    // old one too: that may be the copy the server holds.
    for (auto it = m_sentTexts.begin(); it != m_sentTexts.end();) {
        const QSharedPointer<Message> waiting = it->toStrongRef();
        if (!waiting || waiting->getServerId(true) != 0 || waiting->getStatus() == Message::Error)
            it = m_sentTexts.erase(it);
        else
            ++it;
    }
    m_sentTexts.insert(text, m);
    const quint64 localId = m->getId();
    const quint32 chatId = m->getChatId();
    m_sentHere.insert(localId);
    const quint64 requestId = m_context.send(request, [this, m, localId, chatId](const QJsonObject& reply) {
        // The server's push of this message came first and settled it: the answer brings nothing new.
        if (!m_settled.remove(localId))
            onSendMessage(reply, m);
        const auto box = m_outboxes.find(chatId);
        if (box != m_outboxes.end() && box->awaiting == localId) {
            box->awaiting = 0;
            sendNext(chatId);
        }
    });
    if (requestId)
        m_outboxes[chatId].awaiting = localId;
    // The replies to a burst of messages are committed together: a reply
    // lost to a crash before that commit leaves its row unsent, and the
    // message goes out again under the same local id, which the server
    // knows (message_already_sent), so that it is kept once.
    if (requestId && m_context.joinBurst && m_context.batch)
        m_context.joinBurst(requestId);
    qDebug() << "Sending time" << timer.elapsed();
}

void MessageSender::onSendMessage(const QJsonObject& reply, const QSharedPointer<Message>& m)
{
    if (ServerError::isError(reply)) {
        onSendFailed(reply, m);
        return;
    }
    accept(m, u64(reply, "id"), u32(reply, "lifetime"));
}

QSharedPointer<Message> MessageSender::awaitingId(const QString& text, quint32 chatId) const
{
    const QSharedPointer<Message> m = m_sentTexts.value(text).toStrongRef();
    if (!m || text.isEmpty() || m->getChatId() != chatId || m->getServerId(true) != 0)
        return {};
    return m;
}

bool MessageSender::settleFromPush(const QJsonObject& push)
{
    const QString text = push.value(QLatin1String("text")).toString();
    const QSharedPointer<Message> m = awaitingId(text, u32(push, "chat_id"));
    if (!m)
        return false;
    m_sentTexts.remove(text);
    m_settled.insert(m->getId());
    accept(m, u64(push, "id"), u32(push, "lifetime"));
    return true;
}

bool MessageSender::settleFromHistory(const QJsonObject& message, quint32 chatId)
{
    const QString text = message.value(QLatin1String("text")).toString();
    const QSharedPointer<Message> m = awaitingId(text, chatId);
    const quint64 serverId = u64(message, "id");
    if (!m || serverId == 0 || u32(message, "from_id") != User::getMyId())
        return false;
    MessageTable* messages = m_context.tables.messages;
    // A row that has its id already (an answer in the same burst) is settled.
    if (messages && messages->serverIdOf(m->getId()) != 0)
        return false;
    qInfo() << "MessageSender: message" << m->getId() << "is" << serverId << "on the server";
    m_sentTexts.remove(text);
    m_settled.insert(m->getId());
    accept(m, serverId, u32(message, "lifetime"), false);
    return true;
}

void MessageSender::accept(const QSharedPointer<Message>& m, quint64 serverId, quint32 lifetime, bool inBurst)
{
    const MessagingTables& tables = m_context.tables;
    const quint64 localId = m->getId();
    const QSharedPointer<Chat> c = m_context.directory.chat(m->getChatId());
    const bool selfChat = c && c->getId() == User::getSelfChatId() && tables;
    const bool newLifetime = c && lifetime != m->getDeathTime();
    // Into the open burst, or a burst of its own committed with the replies queued behind it.
    if (inBurst && tables && m_context.batch)
        m_context.batch->pushArriving();
    Database::Transaction transaction(tables.database);
    if (tables) {
        tables.messages->setServerId(localId, serverId);
        if (selfChat)
            tables.messages->setStatus(serverId, Message::Read);
        if (newLifetime)
            tables.messages->setLifetime(serverId, lifetime);
    }
    transaction.afterCommit([m, c, localId, serverId, lifetime, selfChat, newLifetime] {
        m->setServerId(serverId);
        m->setStatus(Message::Sent);
        if (!c)
            return;
        c->keyDelivered(m->getEncryptedKeys());
        c->setServerMsgId(localId, serverId);
        if (selfChat)
            m->setStatus(Message::Read);
        if (newLifetime)
            m->setDeathTime(lifetime);
    });
    // A lost answer leaves the row unsent: it goes out again after the next
    // sign-in, and the server keeps it once (message_already_sent).
    m_context.accepted(transaction.commit(), "the answer to a sent message");
}

void MessageSender::onSendFailed(const QJsonObject& reply, const QSharedPointer<Message>& m)
{
    MessageTable* messages = m_context.tables.messages;
    const quint64 localId = m->getId();
    const QSharedPointer<Chat> c = m_context.directory.chat(m->getChatId());
    // A refusal of a second copy of a message the server has accepted already
    // (the contact list sends again what it finds unsent while the first
    // answer is on its way; the server answers "message_already_sent" or
    // refuses the copy otherwise): the message stays as that answer left it,
    // neither withdrawn nor failed, also when that answer waits in the same
    // burst for its commit.
    if (m->getServerId(true) != 0 || (messages && messages->serverIdOf(localId) != 0))
        return;
    Database::Transaction transaction(m_context.tables.database);
    if (reply.value(QLatin1String("type")).toString().contains(QLatin1String("message_already_sent"))) {
        // The server holds a copy sent before a reconnect, whose answer was
        // lost, and the refusal does not say its id. The message stays, as
        // sent and no longer sent again; the chat asks for its history above
        // where the message was typed, and the copy gives the message its id
        // when it comes (settleFromHistory, or by its text after a restart).
        // The key this copy carried reached no one: the chat's next messages
        // carry it again.
        const quint64 typedAfter = m->getVirtualServerId();
        // The copy came first, with a page of history (after a restart, when
        // the text it went out with is known no more): the local row goes,
        // the copy stays. The history above is asked for all the same: were
        // that copy another message of the same text (from another device
        // of the account), this one's would come with it.
        const quint64 copy = messages ? messages->storedCopyOf(m->getChatId(), User::getMyId(), localId, typedAfter,
                                                               m->getText())
                                      : 0;
        if (copy != 0) {
            qInfo() << "MessageSender: message" << localId << "is" << copy << "on the server, stored already";
            messages->removeByLocalId(localId);
        } else if (messages) {
            messages->setStatusByLocalId(localId, Message::Sent);
        }
        transaction.afterCommit([m, c, localId, typedAfter, copy] {
            if (copy != 0)
                QMetaObject::invokeMethod(m.data(), "deleteMe", Qt::QueuedConnection);
            else
                m->setStatus(Message::Sent);
            if (!c)
                return;
            c->messageAlreadySent(localId);
            c->history().findSentCopy(typedAfter);
        });
        m_context.accepted(transaction.commit(), "a message the server had already");
        return;
    }
    if (!c)
        return;
    // The next message goes under a new key at once, whatever the commit does.
    if (!m->getEncryptedKeys().isEmpty())
        c->clearKey();
    if (messages)
        messages->setStatusByLocalId(localId, Message::Error);
    transaction.afterCommit([m, c, localId] {
        m->setStatus(Message::Error);
        c->setMessageErrorStatus(localId);
    });
    m_context.accepted(transaction.commit(), "a refused message");
}

void MessageSender::editMessage(const QSharedPointer<Message>& m)
{
    if (!m || !m->getServerId(true))
        return;
    m_context.send(messageRequest(m, true), [this, m](const QJsonObject& reply) { onEditMessage(reply, m); });
}

void MessageSender::onEditMessage(const QJsonObject& reply, const QSharedPointer<Message>& m)
{
    const QSharedPointer<Chat> c = m_context.directory.chat(m->getChatId());
    if (ServerError::isError(reply)) {
        if (c && !m->getEncryptedKeys().isEmpty())
            c->clearKey();
        return;
    }
    const quint64 serverId = m->getServerId(true);
    Database::Transaction transaction(m_context.tables.database);
    if (const MessagingTables& tables = m_context.tables) {
        tables.messages->setText(serverId, m->getText());
        EventCursor(m_context).applied(c, JsonNumbers::id(reply, "message_event_id"), transaction);
    }
    transaction.afterCommit([m, c, serverId] {
        m->setEdited(true);
        if (!c)
            return;
        c->keyDelivered(m->getEncryptedKeys());
        c->setMessageEdited(m->getText(), serverId);
    });
    m_context.accepted(transaction.commit(), "an own edit");
}

void MessageSender::removeMessages(const QList<quint64>& ids, bool forEveryone)
{
    QJsonArray array;
    for (quint64 id : ids)
        array.append(qint64(id));
    m_context.send({{QStringLiteral("action"), QStringLiteral("delete_messages")},
                    {QStringLiteral("for_everyone"), forEveryone},
                    {QStringLiteral("ids"), array}});
}

void MessageSender::clearHistory(quint32 chatId, quint64 serverId)
{
    m_context.send({{QStringLiteral("action"), QStringLiteral("clear_history")},
                    {QStringLiteral("chat_id"), qint64(chatId)},
                    {QStringLiteral("up_to_id"), qint64(serverId ? serverId : 9007199254740991ULL)}});
}
