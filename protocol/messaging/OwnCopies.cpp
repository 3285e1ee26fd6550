#include "protocol/messaging/OwnCopies.h"

#include "model/Chat.h"
#include "model/MessageData.h"
#include "model/User.h"
#include "protocol/JsonNumbers.h"
#include "protocol/Signatures.h"
#include "protocol/history/HistoryMessageDecoder.h"
#include "protocol/messaging/MessagingContext.h"
#include "protocol/messaging/PushBatch.h"
#include "storage/database/Database.h"
#include "storage/messages/MessageTable.h"
#include "storage/messages/SentTextTable.h"

#include <QDebug>

using JsonNumbers::u32;

OwnCopies::OwnCopies(MessagingContext& context)
    : m_context(context)
{
}

void OwnCopies::wentOut(const QString& text, const QSharedPointer<Message>& m)
{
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
    // Kept on disk too: after a restart the server's copy is known by it.
    if (m_context.tables)
        SentTextTable(*m_context.tables.database).add(m->getId(), text);
}

QSharedPointer<Message> OwnCopies::wentOutWith(const QString& text, quint32 chatId) const
{
    const QSharedPointer<Message> m = m_sentTexts.value(text).toStrongRef();
    if (!m || text.isEmpty() || m->getChatId() != chatId || m->getServerId(true) != 0)
        return {};
    return m;
}

bool OwnCopies::signedByMe(const QJsonObject& item)
{
    const QString key = User::getMySigningKey();
    const QString signature = item.value(QLatin1String("signature")).toString();
    return !key.isEmpty() && !signature.isEmpty()
        && Signatures::verify(Signatures::fromBase64(item.value(QLatin1String("text")).toString()), signature, key);
}

bool OwnCopies::settle(const QJsonObject& item, quint32 chatId, const MessageData* page)
{
    Copy copy;
    copy.serverId = JsonNumbers::id(item, "id");
    copy.lifetime = u32(item, "lifetime");
    // A push is of a message the server has just taken; a page tells how far it went.
    if (page)
        copy.status = Message::Status(HistoryMessageDecoder::statusOf(item.value(QLatin1String("status"))));
    if (copy.serverId == 0 || u32(item, "from_id") != User::getMyId() || (page && page->isSystem))
        return false;
    MessageTable* messages = m_context.tables.messages;
    // A copy stored already is a message of its own.
    if (messages && messages->sender(copy.serverId) != 0)
        return false;
    const QString text = item.value(QLatin1String("text")).toString();
    const QSharedPointer<Message> m = wentOutWith(text, chatId);
    // A row that has its id already (an answer in the same burst) is settled.
    if (m && !(messages && messages->serverIdOf(m->getId()) != 0)) {
        if (!signedByMe(item))
            return false;
        qInfo() << "OwnCopies: message" << m->getId() << "is" << copy.serverId << "on the server";
        m_sentTexts.remove(text);
        m_settled.insert(m->getId());
        // A copy of an earlier send came under an earlier key: the one the
        // message carries now (refused, or still unanswered) reached no one by it.
        copy.lastSent = text == m->getEncryptedText();
        take(m, copy, !page);
        return true;
    }
    // After a restart a page's copy is known by the encrypted text kept on
    // disk when the message went out.
    if (!page || !messages || page->chatId != chatId)
        return false;
    const quint64 localId = messages->refusedAsSent(chatId, User::getMyId(), copy.serverId, text, page->text);
    if (localId == 0 || !signedByMe(item))
        return false;
    qInfo() << "OwnCopies: message" << localId << "is" << copy.serverId << "on the server, known by its sent text";
    give(localId, chatId, {}, copy, false);
    return true;
}

void OwnCopies::take(const QSharedPointer<Message>& m, const Copy& copy, bool inBurst)
{
    give(m->getId(), m->getChatId(), m, copy, inBurst);
}

void OwnCopies::give(quint64 localId, quint32 chatId, const QSharedPointer<Message>& m, const Copy& copy,
                     bool inBurst)
{
    const MessagingTables& tables = m_context.tables;
    const quint64 serverId = copy.serverId;
    const QSharedPointer<Chat> c = m_context.directory.chat(chatId);
    const bool selfChat = c && c->getId() == User::getSelfChatId() && tables;
    const bool newLifetime = c && copy.lifetime != (m ? m->getDeathTime() : 0);
    // A delivered or read report of the id that came before it: the stronger status stands.
    const Message::Status early = m_context.earlyStatuses.take(chatId, serverId);
    const Message::Status reported = qMax(copy.status, early);
    const Message::Status status = selfChat ? Message::Read : reported;
    // Into the open burst, or a burst of its own committed with the replies queued behind it.
    if (inBurst && tables && m_context.batch)
        m_context.batch->pushArriving();
    Database::Transaction transaction(tables.database);
    if (tables) {
        tables.messages->setServerId(localId, serverId);
        SentTextTable(*tables.database).forget(localId);
        if (status > Message::Sent)
            tables.messages->setStatus(serverId, status);
        if (newLifetime)
            tables.messages->setLifetime(serverId, copy.lifetime);
    }
    transaction.afterCommit([m, c, localId, serverId, copy, status, reported, newLifetime] {
        if (m) {
            m->setServerId(serverId);
            m->setStatus(Message::Sent);
            if (status > Message::Sent)
                m->setStatus(status);
            if (newLifetime)
                m->setDeathTime(copy.lifetime);
        }
        if (!c)
            return;
        if (m && copy.lastSent)
            c->keyDelivered(m->getEncryptedKeys());
        c->setServerMsgId(localId, serverId);
        if (reported > Message::Sent)
            c->updateMessageStatus({{serverId, reported}});
    });
    // A lost answer leaves the row unsent: it goes out again after the next
    // sign-in, and the server keeps it once (message_already_sent); the
    // report that came early waits for the id again.
    m_context.accepted(transaction.commit(), "the server's id of an own message",
                       [this, chatId, serverId, early] { m_context.earlyStatuses.keep(chatId, serverId, early); });
}

quint64 OwnCopies::storedCopy(const Message& m) const
{
    MessageTable* messages = m_context.tables.messages;
    return messages ? messages->storedCopyOf(m.getChatId(), User::getMyId(), m.getId(), m.getVirtualServerId(),
                                             m.getText())
                    : 0;
}
