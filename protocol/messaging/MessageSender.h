#pragma once

#include "model/Message.h"
#include "protocol/messaging/OwnCopies.h"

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
// once per connection. Storage is the queue: a lost connection leaves the
// unanswered ones unsent there, and once the next contact list has come
// they go again, in order, before any typed since.
class MessageSender
{
public:
    explicit MessageSender(MessagingContext& context);

    // Queues the message behind the chat's older ones; a message already
    // sent on this connection is not sent again.
    void sendMessage(const QSharedPointer<Message>& m);
    // A connection came or went: answers owed on the one before never come,
    // and new messages wait for the next contact list.
    void connectionChanged();
    // The contact list was asked for: new messages wait for it.
    void contactListAsked();
    // The contact list came (or was refused, or not stored): the messages
    // left unsent in storage go again, in the order typed, and the new ones
    // behind them.
    void contactListArrived();
    void editMessage(const QSharedPointer<Message>& m);
    void removeMessages(const QList<quint64>& ids, bool forEveryone);
    void clearHistory(quint32 chatId, quint64 serverId);
    // The request objects (without "request_id").
    QJsonObject messageRequest(const QSharedPointer<Message>& m, bool edit) const;
private:
    // One chat's messages on their way out.
    struct Outbox
    {
        // Waiting to go, by local id (the order typed).
        QMap<quint64, QSharedPointer<Message>> waiting;
        // The message whose answer is awaited on this connection (0: none).
        quint64 awaiting = 0;
        // Unsent messages loaded from storage that their chat is to hand back.
        QSet<quint64> comingBack;
    };

    // Sends the chat's oldest waiting message when no answer of the chat is
    // awaited and no older unsent message of the chat is still to come.
    void sendNext(quint32 chatId);
    void transmit(const QSharedPointer<Message>& m);
    // An unsent message of the chat older than localId is still to come
    // back from its chat: the one typed later waits for it.
    bool olderComingBack(quint32 chatId, quint64 localId);
    void onSendMessage(const QJsonObject& reply, const QSharedPointer<Message>& m);
    void onSendFailed(const QJsonObject& reply, const QSharedPointer<Message>& m);
    void onEditMessage(const QJsonObject& reply, const QSharedPointer<Message>& m);

    MessagingContext& m_context;
    OwnCopies m_copies;
    QHash<quint32, Outbox> m_outboxes;
    // Local ids of the messages sent on this connection.
    QSet<quint64> m_sentHere;
    // This sign-in's contact list is on its way: messages wait for it.
    bool m_unsentAhead = false;
};
