#pragma once

#include "model/Message.h"

#include <QJsonObject>
#include <QList>
#include <QSharedPointer>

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

private:
    void onSendMessage(const QJsonObject& reply, const QSharedPointer<Message>& m);
    void onSendFailed(const QJsonObject& reply, const QSharedPointer<Message>& m);
    void onEditMessage(const QJsonObject& reply, const QSharedPointer<Message>& m);

    MessagingContext& m_context;
};
