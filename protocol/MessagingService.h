#pragma once

#include "core/SecureBuffer.h"
#include "model/Chat.h"
#include "model/Message.h"
#include "model/User.h"
#include "protocol/messaging/ContactActions.h"
#include "protocol/messaging/ContactSync.h"
#include "protocol/messaging/MessageReceiver.h"
#include "protocol/messaging/MessageSender.h"
#include "protocol/messaging/MessagingContext.h"
#include "protocol/messaging/ParticipantReader.h"
#include "protocol/messaging/UserEvents.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QWeakPointer>

#include <functional>

class PushRouter;
typedef struct evp_pkey_st EVP_PKEY;

// The contacts and messages half of the protocol client, assembled: the
// live users and chats, the contact list (ContactSync), what the user asks
// of contacts (ContactActions), the pushes about people (UserEvents), and
// sending (MessageSender) and receiving (MessageReceiver) messages. Worker
// thread only. It sends through the client's request function and reaches
// storage through the tables it is handed.
class MessagingService : public QObject
{
    Q_OBJECT
public:
    using ReplyCallback = RequestChannel::ReplyCallback;
    using Sender = MessagingContext::Sender;
    using DeviceKey = MessagingContext::DeviceKey;

    explicit MessagingService(QObject* parent = nullptr);

    void setSender(Sender sender) { m_context.sender = std::move(sender); }
    void setBurstJoiner(MessagingContext::BurstJoiner joiner) { m_context.joinBurst = std::move(joiner); }
    // The tables it stores into (owned by the storage service); none: nothing is stored.
    void setTables(const MessagingTables& tables);
    void setPushBatch(PushBatch* batch) { m_context.batch = batch; }
    // The account's Ed25519 secret key (64 bytes; empty: messages go unsigned)
    // and the device's RSA private key, both owned by the protocol client.
    void setSigningSecret(const SecureBuffer* secret) { m_context.signingSecret = secret; }
    void setDeviceKey(DeviceKey key) { m_context.deviceKey = std::move(key); }
    // The pushes about contacts, keys, chats and messages.
    void registerPushes(PushRouter& router);

    QSharedPointer<User> user(quint32 id) const { return m_context.directory.user(id); }
    QSharedPointer<Chat> chat(quint32 id) const { return m_context.directory.chat(id); }
    QHash<quint32, QWeakPointer<User>> users() const { return m_context.directory.users(); }
    QHash<quint32, QWeakPointer<Chat>> chats() const { return m_context.directory.chats(); }
    void registerChat(const QSharedPointer<Chat>& chat) { m_context.directory.addChat(chat); }
    void registerUser(const QSharedPointer<User>& user) { m_context.directory.addUser(user); }
    ParticipantReader& participantReader() { return m_reader; }
    // What the history classes share with the messaging ones.
    MessagingContext& context() { return m_context; }
    ChatKeyCache& keyCache() { return m_receiver.keyCache(); }
    // Registries and cached chat keys go, and what was owed on the
    // connection (log-out): it belongs to the account that went.
    void clear();
    // The connection was lost: the answers owed on it never come. Own
    // messages wait for the next contact list, the reports go again, and the
    // event pages that were at the server are asked again after the next sign-in.
    void connectionLost();

    // --- contact list and participants ---
    void getContactList() { m_contacts.getContactList(); }
    void onContactList(const QJsonObject& reply, QList<quint32> offered) { m_contacts.onContactList(reply, offered); }
    static ChatStatus chatStatus(const QString& status, bool removed, bool group)
    {
        return ContactSync::chatStatus(status, removed, group);
    }
    // Contact and group-chat requests; the replies go through the contact list.
    ContactActions& actions() { return m_actions; }
    // The contact list's and the people pushes' own signals are what the
    // windows and the protocol client connect to.
    ContactSync& contacts() { return m_contacts; }
    UserEvents& userEvents() { return m_userEvents; }
    void trustUser(quint32 userId) { m_actions.trustUser(userId); }
    void addContact(quint32 userId) { m_actions.addContact(userId); }

    // --- messages ---
    void sendMessage(QSharedPointer<Message> m) { m_sender.sendMessage(m); }
    // A connection came or went: own messages wait for the next contact list.
    void connectionChanged() { m_sender.connectionChanged(); }
    void editMessage(QSharedPointer<Message> m) { m_sender.editMessage(m); }
    void removeMessages(const QList<quint64>& ids, bool forEveryone) { m_sender.removeMessages(ids, forEveryone); }
    void clearHistory(quint32 chatId, quint64 serverId) { m_sender.clearHistory(chatId, serverId); }
    // The delivered and read reports owed to the server.
    OwedReports& reports() { return m_receiver.reports(); }
    void getMessagesEvent(quint32 chatId, quint64 eventId) { m_receiver.getMessagesEvent(chatId, eventId); }
    MessageEvents& messageEvents() { return m_receiver.events(); }
    QSharedPointer<Message> decryptAndStore(const QJsonObject& object, quint32 chatId = 0)
    {
        return m_receiver.decryptAndStore(object, chatId);
    }
    QJsonObject messageRequest(const QSharedPointer<Message>& m, bool edit) const
    {
        return m_sender.messageRequest(m, edit);
    }

private:
    MessagingContext m_context;
    ParticipantReader m_reader;
    ContactActions m_actions;
    MessageSender m_sender;
    MessageReceiver m_receiver;
    ContactSync m_contacts;
    UserEvents m_userEvents;
};
