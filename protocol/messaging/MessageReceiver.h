#pragma once

#include "model/Message.h"
#include "protocol/history/MessageEvents.h"
#include "protocol/messaging/MessageDecoder.h"
#include "protocol/messaging/OwedReports.h"
#include "storage/database/Database.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSharedPointer>

#include <functional>

class Chat;
class PushRouter;
struct MessagingContext;

// The messages that arrive: new ones decrypted and stored (the own ones sent
// from this device are recognised and kept once), edits applied unless their
// signature is forged (an unsigned one shows as not verified), deletions,
// delivery and read states, cleared history, and the replay of a chat's
// message events. Owes the server the delivery of what it stores (OwedReports).
class MessageReceiver : public QObject
{
    Q_OBJECT
public:
    explicit MessageReceiver(MessagingContext& context, QObject* parent = nullptr);

    void registerPushes(PushRouter& router);

    // A received message, decrypted and stored; a placeholder when it does
    // not decrypt; null without a device key, when storage refuses it, or
    // when its "id" is no message id (dropped with a line in the log).
    QSharedPointer<Message> decryptAndStore(const QJsonObject& object, quint32 chatId = 0);
    // The delivered and read reports owed to the server.
    OwedReports& reports() { return m_reports; }
    // Replays the message events of a chat after eventId (edits, deletions,
    // cleared history): MessageEvents.
    void getMessagesEvent(quint32 chatId, quint64 eventId) { m_events.request(chatId, eventId); }
    MessageEvents& events() { return m_events; }
    ChatKeyCache& keyCache() { return m_decoder.cache(); }

private:
    // Each handler decodes the push, stores what it changes in one
    // transaction, and hands the model's part to afterCommit: the chats hear
    // of the pushes in the order they arrived, and only of what is stored.
    void onNewMessage(const QJsonObject& push);
    // decryptAndStore of a message whose id is read and checked already: the id it is stored under.
    QSharedPointer<Message> decryptAndStore(const QJsonObject& object, quint32 chatId, quint64 serverId);
    // A pushed message dropped for a value that is no id leaves its chat
    // (0: no chat id could be read; every chat) behind: what arrives next
    // records the range under it as a gap, and the next catch-up or sync
    // fetches what it lacks.
    void missed(quint32 chatId);
    // A push of an own message (serverId: its checked id) that is stored already or settles one being sent.
    bool isOwnEcho(quint32 chatId, quint64 serverId, const QJsonObject& push);
    void onMessageEdited(const QJsonObject& push);
    void onMessagesRemoved(const QJsonObject& push);
    void onMessagesStatus(const QJsonObject& push, Message::Status status);
    // Stores the status of the messages (by chat) in one transaction, the one
    // around it when there is one; their chats hear of those that changed.
    void markStatus(const OwedReports::ByChat& ids, Message::Status status);
    void onHistoryCleared(const QJsonObject& push);
    void applyMessageEvent(const QSharedPointer<Chat>& c, const QJsonObject& event);
    // The messages of the chat removed whose sender the change comes from;
    // the chat hears once they are committed. The ids removed. The unread
    // count loses them unless the change's message event (eventId; 0:
    // unknown) is one the count was set after (Chat::forgetUnread).
    QList<quint64> removeBySender(quint32 chatId, const QList<quint64>& ids, const QJsonObject& change,
                                  quint64 eventId);
    // Whether a deleted id the chat never stored was another user's message
    // inside a recorded gap (then cut out of it).
    bool goneBeforeStored(quint32 chatId, quint64 id, const QJsonObject& change);
    // An edit of a stored message by its sender, stored; the chat hears once
    // it is committed. Refused when its signature is forged, or when its
    // event (eventId; 0: unknown) is older than one applied to the message.
    bool applyEdit(const QSharedPointer<Chat>& c, quint64 serverId, quint64 eventId, const QJsonObject& event);
    // The chat's stored history up to the id goes; the chat hears once
    // committed, and stops counting the unread messages cleared (as
    // removeBySender, by the event's id). False when it could not be
    // deleted: nothing changed.
    bool clearHistory(quint32 chatId, quint64 upTo, quint64 eventId);

    MessagingContext& m_context;
    MessageDecoder m_decoder;
    OwedReports m_reports;
    MessageEvents m_events;
};
