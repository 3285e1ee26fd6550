#pragma once

#include "model/Message.h"
#include "protocol/messaging/MessageDecoder.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSharedPointer>

class Chat;
class PushRouter;
struct MessagingContext;

// The messages that arrive: new ones decrypted and stored, edits applied
// only with their sender's signature, deletions, delivery and read states,
// cleared history, and the replay of a chat's message events. Acknowledges
// delivery to the server.
class MessageReceiver : public QObject
{
    Q_OBJECT
public:
    explicit MessageReceiver(MessagingContext& context, QObject* parent = nullptr);

    void registerPushes(PushRouter& router);

    // A received message, decrypted and stored; a placeholder when it does
    // not decrypt; null without a device key or when storage refuses it.
    QSharedPointer<Message> decryptMessage(const QJsonObject& object, quint32 chatId = 0);
    void setMessagesDelivered(quint32 chatId, const QList<quint64>& ids);
    // Replays the message events of a chat after eventId (edits, deletions,
    // cleared history), a page of 300 at a time.
    void getMessagesEvent(quint32 chatId, quint64 eventId);
    ChatKeyCache& keyCache() { return m_decoder.cache(); }

private:
    void reportDelivered(quint64 serverId);
    void onNewMessage(const QJsonObject& push);
    void onMessageEdited(const QJsonObject& push);
    void onMessagesRemoved(const QJsonObject& push);
    void onMessagesStatus(const QJsonObject& push, Message::Status status);
    void onHistoryCleared(const QJsonObject& push);
    void onMessageEvents(const QJsonObject& reply, quint32 chatId, quint64 requestedId);
    void applyMessageEvent(const QSharedPointer<Chat>& c, const QJsonObject& event);
    // A message of the chat removed, when the change comes from its sender.
    bool removeBySender(quint32 chatId, quint64 serverId, const QJsonObject& change);
    // An edit of a stored message: applied only with its sender's signature.
    bool applyEdit(const QSharedPointer<Chat>& c, quint64 serverId, const QJsonObject& event);

    MessagingContext& m_context;
    MessageDecoder m_decoder;
    QList<quint64> m_unreported;   // stored, delivery not reported yet
};
