#pragma once

#include "model/Message.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QSharedPointer>
#include <QWeakPointer>

struct MessagingContext;

// Sends, edits and deletes the own messages and clears a chat's history on
// the server; a reply writes storage first, then updates the message and
// its chat.
//
// A chat's messages go out in the order typed (their local ids), one at a
// time: the next one only once the one before it is answered, so that the
// server takes them in that order even when it loses one; and each goes
// once per connection. A lost connection leaves the unanswered ones unsent
// in storage, and the next contact list sends them again, in order.
class MessageSender
{
public:
    explicit MessageSender(MessagingContext& context);

    // Queues the message behind the chat's older ones; a message already
    // sent on this connection is not sent again.
    void sendMessage(const QSharedPointer<Message>& m);
    // A connection came or went: answers owed on the one before never come,
    // and new messages wait for the next contact list, which sends again
    // what is unsent.
    void connectionChanged();
    void editMessage(const QSharedPointer<Message>& m);
    void removeMessages(const QList<quint64>& ids, bool forEveryone);
    void clearHistory(quint32 chatId, quint64 serverId);
    // The request objects (without "request_id").
    QJsonObject messageRequest(const QSharedPointer<Message>& m, bool edit) const;
    // A new-message push that is one of this device's messages still waiting
    // for the server's answer (the same chat and encrypted text, which only
    // this device made): the message takes the push's server id as from the
    // answer, which then changes nothing. False for any other push.
    bool settleFromPush(const QJsonObject& push);
    // A message of a history page of the chat that is the server's copy of
    // one of this device's messages still without a server id (it went out
    // with this encrypted text, maybe on a connection since lost): the
    // message takes the copy's server id, and the page stores nothing of it.
    // False for any other message. Inside the page's transaction.
    bool settleFromHistory(const QJsonObject& message, quint32 chatId);

private:
    // One chat's messages on their way out.
    struct Outbox
    {
        // Waiting to go, by local id (the order typed).
        QMap<quint64, QSharedPointer<Message>> waiting;
        // The message whose answer is awaited on this connection (0: none).
        quint64 awaiting = 0;
    };

    // Sends the chat's oldest waiting message when no answer of the chat is
    // awaited and no older unsent message of the chat is still to come.
    void sendNext(quint32 chatId);
    void transmit(const QSharedPointer<Message>& m);
    // An unsent message of the chat older than localId that has not gone on
    // this connection: the one typed later waits for it.
    bool olderUnsent(quint32 chatId, quint64 localId) const;
    void onSendMessage(const QJsonObject& reply, const QSharedPointer<Message>& m);
    // The message of this text, when it still has no server id and is of the chat.
    QSharedPointer<Message> awaitingId(const QString& text, quint32 chatId) const;
    // inBurst: the answer or push joins the open burst of pushes (or opens one).
    void accept(const QSharedPointer<Message>& m, quint64 serverId, quint32 lifetime, bool inBurst = true);
    void onSendFailed(const QJsonObject& reply, const QSharedPointer<Message>& m);
    void onEditMessage(const QJsonObject& reply, const QSharedPointer<Message>& m);

    MessagingContext& m_context;
    // Own messages sent and without a server id yet, by each encrypted text
    // they went out with: a reconnect sends a message again under a new key,
    // and the server keeps the copy that reached it first.
    QHash<QString, QWeakPointer<Message>> m_sentTexts;
    // Local ids of messages that a push settled before their answer came.
    QSet<quint64> m_settled;
    QHash<quint32, Outbox> m_outboxes;
    // Local ids of the messages sent on this connection.
    QSet<quint64> m_sentHere;
};
