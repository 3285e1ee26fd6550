#pragma once

#include "core/SecureBuffer.h"
#include "model/Chat.h"
#include "model/Message.h"
#include "model/User.h"
#include "protocol/MessageDecoder.h"
#include "protocol/ParticipantReader.h"
#include "protocol/PushEvent.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QWeakPointer>

#include <functional>

class MessagingStore;
class PushRouter;
typedef struct evp_pkey_st EVP_PKEY;

// The contacts and messages half of the protocol client: the registries of
// live users and chats, the contact list, participant records, sending,
// editing and deleting messages, and the pushes about contacts, keys, chats
// and messages. Worker thread only. It sends through the client's request
// function and reaches storage through MessagingStore.
class MessagingService : public QObject
{
    Q_OBJECT
public:
    using ReplyCallback = std::function<void(const QJsonObject&)>;
    using Sender = std::function<quint64(QJsonObject&, ReplyCallback)>;
    using DeviceKey = std::function<EVP_PKEY*()>;

    explicit MessagingService(QObject* parent = nullptr);

    void setSender(Sender sender) { m_send = std::move(sender); }
    void setStore(MessagingStore* store);
    MessagingStore* store() const { return m_store; }
    // The account's Ed25519 secret key (64 bytes; empty: messages go unsigned)
    // and the device's RSA private key, both owned by the protocol client.
    void setSigningSecret(const SecureBuffer* secret) { m_signingSecret = secret; }
    void setDeviceKey(DeviceKey key) { m_deviceKey = std::move(key); }

    QSharedPointer<User> user(quint32 id) const { return m_users.value(id).toStrongRef(); }
    QSharedPointer<Chat> chat(quint32 id) const { return m_chats.value(id).toStrongRef(); }
    QHash<quint32, QWeakPointer<User>> users() const { return m_users; }
    QHash<quint32, QWeakPointer<Chat>> chats() const { return m_chats; }
    void registerChat(const QSharedPointer<Chat>& chat);
    void registerUser(const QSharedPointer<User>& user);
    ParticipantReader& participantReader() { return m_reader; }
    ChatKeyCache& keyCache() { return m_decoder.cache(); }
    // Registries and cached chat keys go (log-out).
    void clear();

    // --- contact list and participants ---
    void getContactList();
    void onContactList(const QJsonObject& reply, QList<quint32> offered);
    QMap<quint32, QSharedPointer<User>> parseParticipants(const QJsonObject& chatObject);
    // A chat record of a reply or push: registers and fills the chat.
    QSharedPointer<Chat> onChatReply(const QJsonObject& reply, QMap<quint32, QSharedPointer<User>> participants);
    static ChatStatus chatStatus(const QString& status, bool removed, bool group);
    void trustUser(quint32 userId);
    // "add_contact": the reply's chat goes through onChatReply.
    void addContact(quint32 userId);

    // --- messages ---
    void sendMessage(QSharedPointer<Message> m);
    void editMessage(QSharedPointer<Message> m);
    void removeMessages(const QList<quint64>& ids, bool forEveryone);
    void clearHistory(quint32 chatId, quint64 serverId);
    void setMessagesDelivered(quint32 chatId, const QList<quint64>& ids);
    // Replays the message events of a chat after eventId (edits, deletions,
    // cleared history), a page of 300 at a time.
    void getMessagesEvent(quint32 chatId, quint64 eventId);
    // A received message, decrypted and stored; a placeholder when it does
    // not decrypt; null without a device key or when storage refuses it.
    QSharedPointer<Message> decryptMessage(const QJsonObject& object, quint32 chatId = 0);
    // The request objects (without "request_id").
    QJsonObject messageRequest(const QSharedPointer<Message>& m, bool edit) const;

    // The pushes about contacts, keys, chats and messages.
    void registerPushes(PushRouter& router);

signals:
    void contatListRecived(QList<QSharedPointer<Chat>> chats);
    void contactAdded(QSharedPointer<Chat> chat);
    void myKeysUpdated();
    void devicesUpdated();
    void nicknameUpdated();
    void activityChanged();
    void replyUserList(QHash<quint32, QWeakPointer<User>> users);

private:
    void onSendMessage(const QJsonObject& reply, const QSharedPointer<Message>& m);
    void onEditMessage(const QJsonObject& reply, const QSharedPointer<Message>& m);
    void onMessageEvents(const QJsonObject& reply, quint32 chatId);
    // An edit of a stored message: applied only with its sender's signature.
    bool applyEdit(const QSharedPointer<Chat>& c, quint64 serverId, const QJsonObject& event);
    QString signingKeyOf(quint32 userId) const;
    void applyChatRecord(Chat& chat, const QJsonObject& record, const QMap<quint32, QSharedPointer<User>>& people);
    void send(QJsonObject request, ReplyCallback callback = {});
    EVP_PKEY* deviceKey() const { return m_deviceKey ? m_deviceKey() : nullptr; }

    // The push handlers.
    void onNewMessage(const QJsonObject& event);
    void onMessageEdited(const QJsonObject& event);
    void onMessagesRemoved(const QJsonObject& event);
    void onMessagesStatus(const QJsonObject& event, Message::Status status);
    void onHistoryCleared(const QJsonObject& event);
    void onDeviceKey(const QJsonObject& event);
    void onDeviceRemoved(const QJsonObject& event);
    void onUserEvent(const QJsonObject& push, PushEvent event);
    void onChatEvent(const QJsonObject& push, PushEvent event);

    Sender m_send;
    MessagingStore* m_store = nullptr;
    const SecureBuffer* m_signingSecret = nullptr;
    DeviceKey m_deviceKey;
    QHash<quint32, QWeakPointer<User>> m_users;
    QHash<quint32, QWeakPointer<Chat>> m_chats;
    ParticipantReader m_reader;
    MessageDecoder m_decoder;
};
