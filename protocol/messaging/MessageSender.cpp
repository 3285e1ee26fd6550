#include "protocol/messaging/MessageSender.h"

#include "model/Chat.h"
#include "protocol/JsonNumbers.h"
#include "protocol/ServerError.h"
#include "protocol/Signatures.h"
#include "protocol/messaging/EventCursor.h"
#include "protocol/messaging/MessagingContext.h"
#include "protocol/messaging/PushBatch.h"
#include "storage/database/Database.h"
#include "storage/messages/AppliedEventTable.h"
#include "storage/messages/MessageTable.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QPair>

#include <algorithm>

namespace {

using JsonNumbers::u32;

} // namespace

MessageSender::MessageSender(MessagingContext& context)
    : m_context(context)
    , m_copies(context)
{
    m_context.ownCopies = &m_copies;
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
    Outbox& box = m_outboxes[m->getChatId()];
    box.comingBack.remove(m->getId());
    // The newest copy of a message queued twice is the one to send.
    box.waiting.insert(m->getId(), m);
    sendNext(m->getChatId());
}

void MessageSender::connectionChanged()
{
    m_outboxes.clear();
    m_sentHere.clear();
    contactListAsked();
}

void MessageSender::contactListAsked()
{
    m_unsentAhead = bool(m_context.tables);
}

void MessageSender::contactListArrived()
{
    if (!m_unsentAhead)
        return;
    m_unsentAhead = false;
    // Storage is the queue: what the connections before left unsent goes
    // first, in the order typed, each handed to its chat for the chat's
    // key of this connection; the chat hands it back (sendMessage).
    QList<QSharedPointer<Message>> unsent = m_context.tables.messages->unsent(0);
    QList<QPair<QSharedPointer<Chat>, QSharedPointer<Message>>> handOver;
    for (const QSharedPointer<Message>& m : std::as_const(unsent)) {
        const QSharedPointer<Chat> c = m_context.directory.chat(m->getChatId());
        Outbox& box = m_outboxes[m->getChatId()];
        if (!c || m_sentHere.contains(m->getId()) || box.waiting.contains(m->getId()))
            continue;
        box.comingBack.insert(m->getId());
        handOver.append({c, m});
    }
    for (const auto& [c, m] : std::as_const(handOver))
        c->resendMessage(m);
    for (auto it = m_outboxes.begin(); it != m_outboxes.end(); ++it)
        sendNext(it.key());
}

bool MessageSender::olderComingBack(quint32 chatId, quint64 localId)
{
    Outbox& box = m_outboxes[chatId];
    if (box.comingBack.isEmpty() || *std::min_element(box.comingBack.cbegin(), box.comingBack.cend()) > localId)
        return false;
    // One the chat did not hand back (it failed, or went) is not waited for.
    const QList<quint64> unsent = m_context.tables ? m_context.tables.messages->unsentIds(chatId) : QList<quint64>();
    for (auto it = box.comingBack.begin(); it != box.comingBack.end();) {
        if (!unsent.contains(*it))
            it = box.comingBack.erase(it);
        else
            ++it;
    }
    return std::any_of(box.comingBack.cbegin(), box.comingBack.cend(), [localId](quint64 id) { return id < localId; });
}

void MessageSender::sendNext(quint32 chatId)
{
    // Until this sign-in's contact list has come, a new message waits behind
    // those left unsent in storage and goes out with them, in the order
    // typed: the peer sees the texts in that order.
    if (m_unsentAhead) {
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
        // An older unsent message is on its way back from its chat.
        if (olderComingBack(chatId, m->getId())) {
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
    m_copies.wentOut(request.value(QLatin1String("text")).toString(), m);
    const quint64 localId = m->getId();
    const quint32 chatId = m->getChatId();
    m_sentHere.insert(localId);
    const quint64 requestId = m_context.send(request, [this, m, localId, chatId](const QJsonObject& reply) {
        // The server's copy of this message came first and settled it: the answer brings nothing new.
        if (m_copies.answerDue(localId))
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
    // An answer without the message's id leaves it waiting: its copy, pushed
    // or on a page of history, gives it the id.
    const quint64 serverId = JsonNumbers::id(reply, "id");
    if (serverId == 0) {
        qWarning() << "MessageSender: the answer to message" << m->getId() << "has no valid id; it waits for its copy";
        return;
    }
    m_copies.take(m, {serverId, u32(reply, "lifetime"), Message::Sent});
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
        // when it comes (OwnCopies::settle).
        // The key this copy carried reached no one: the chat's next messages
        // carry it again.
        const quint64 typedAfter = m->getVirtualServerId();
        // The copy came first, with a page of history (after a restart, when
        // the text it went out with is known no more): the local row goes,
        // the copy stays. The history above is asked for all the same: were
        // that copy another message of the same text (from another device
        // of the account), this one's would come with it.
        const quint64 copy = m_copies.storedCopy(*m);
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
        const quint64 eventId = JsonNumbers::id(reply, "message_event_id");
        if (eventId != 0)
            AppliedEventTable(*tables.database).applied(m->getChatId(), serverId, eventId);
        EventCursor(m_context).applied(c, eventId, transaction);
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
