#pragma once

#include "model/User.h"
#include "protocol/RequestChannel.h"

#include <QList>
#include <QMap>
#include <QSharedPointer>
#include <QString>

#include <functional>

struct MessagingContext;

// What the user asks of contacts and group chats: adding a contact, creating
// a group chat, adding and removing participants, removing a contact, muting,
// naming a chat, the messages lifetime of a chat, trusting a contact's
// signing key, the own nickname and whose image links load by themselves.
// Replies that change chats go to the handlers the contact list sets; the
// others come back as pushes.
class ContactActions
{
public:
    using Participants = QMap<quint32, QSharedPointer<User>>;
    using ChatHandler = std::function<void(const QJsonObject& reply, const Participants& participants)>;
    using RemovalHandler = std::function<void(const QJsonObject& reply, bool removedByMe)>;

    explicit ContactActions(MessagingContext& context);

    // Where the chat records of "add_contact" and "create_group_chat" go,
    // where the reply of "add_participants_to_group_chat" goes, and where
    // the reply of "remove_contact" goes.
    void setChatHandler(ChatHandler handler) { m_onChat = std::move(handler); }
    void setParticipantsHandler(ChatHandler handler) { m_onParticipants = std::move(handler); }
    void setRemovalHandler(RemovalHandler handler) { m_onRemoval = std::move(handler); }

    void addContact(quint32 userId);
    // An empty name sends none.
    void createGroupChat(const QList<quint32>& userIds, const QString& name);
    void addUsersToGroupChat(const QList<quint32>& userIds, quint32 chatId);
    void deleteUsersFromChat(const QList<qint64>& userIds, qint64 chatId);
    // Removes the dialogue or leaves the group chat with that id.
    void deleteContact(quint32 chatId);
    void changeMute(quint32 chatId, bool muted);
    // An empty name (0 seconds) clears the custom name (the lifetime).
    void sendCustomNickname(qint64 chatId, const QString& name);
    void sendDeleteTimerValue(quint32 chatId, quint32 seconds);
    void setNickname(const QString& name);
    // Sends every known user whose image links may load.
    void sendUsersAllowedToDisplayImages();
    // Signs the user's signing key with the own one and tells the server.
    void trustUser(quint32 userId);

    // The live users among ids; expired entries of the others are dropped.
    Participants participantsOf(const QList<quint32>& ids);

private:
    MessagingContext& m_context;
    ChatHandler m_onChat;
    ChatHandler m_onParticipants;
    RemovalHandler m_onRemoval;
};
