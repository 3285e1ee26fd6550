#pragma once

#include "model/Message.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QSharedPointer>
#include <QWeakPointer>

struct MessagingContext;

// Sends, edits and deletes the own messages and clears a chat's history on
// the server; a reply writes storage first, then updates the message and
// its chat.
class MessageSender
{
public:
    explicit MessageSender(MessagingContext& context);

    void sendMessage(const QSharedPointer<Message>& m);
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

private:
    void onSendMessage(const QJsonObject& reply, const QSharedPointer<Message>& m);
    void accept(const QSharedPointer<Message>& m, quint64 serverId, quint32 lifetime);
    void onSendFailed(const QJsonObject& reply, const QSharedPointer<Message>& m);
    void onEditMessage(const QJsonObject& reply, const QSharedPointer<Message>& m);

    MessagingContext& m_context;
    // Own messages sent and not answered yet, by the encrypted text that went out.
    QHash<QString, QWeakPointer<Message>> m_inFlight;
    // Local ids of messages that a push settled before their answer came.
    QSet<quint64> m_settled;
};
