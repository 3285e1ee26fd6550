#pragma once

#include "model/Chat.h"
#include "model/User.h"
#include "protocol/PushEvent.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSharedPointer>

#include <map>

class ChatSnapshot;
class ContactActions;
class Message;
class MessageReceiver;
class ParticipantReader;
class PushRouter;
struct MessagingContext;

// The contact list and the chats: the list fetched after a login, the chat
// records of replies and pushes, and the pushes that change a chat (added,
// removed, participants, name, mute, message lifetime).
class ContactSync : public QObject
{
    Q_OBJECT
public:
    ContactSync(MessagingContext& context, ParticipantReader& reader, ContactActions& actions,
                MessageReceiver& receiver, QObject* parent = nullptr);

    void registerPushes(PushRouter& router);

    void getContactList();
    void onContactList(const QJsonObject& reply, QList<quint32> offered);
    QMap<quint32, QSharedPointer<User>> parseParticipants(const QJsonObject& chatObject);
    // A chat record of a reply or push: registers and fills the chat.
    QSharedPointer<Chat> onChatReply(const QJsonObject& reply, QMap<quint32, QSharedPointer<User>> participants);
    // The reply of "add_participants_to_group_chat" and the participants-joined
    // push; the participants are read from the object as well.
    void onAddParticipants(const QJsonObject& reply, QMap<quint32, QSharedPointer<User>> participants);
    // The reply of "remove_contact" (removedByMe) and the contact-removed push.
    // A chat the own account removed goes from the registry and from storage.
    void onRemoveContact(const QJsonObject& reply, bool removedByMe);
    static ChatStatus chatStatus(const QString& status, bool removed, bool group);

signals:
    void contatListRecived(QList<QSharedPointer<Chat>> chats);
    void contactAdded(QSharedPointer<Chat> chat);

private:
    // The participant records of the list; true when the built-in account is to be trusted.
    bool readContacts(const QJsonObject& records, QMap<quint32, QSharedPointer<User>>& people,
                      QList<quint32>& offered);
    // The listed chats; `before` receives each known chat as it was.
    QMap<quint32, QSharedPointer<Chat>> readChats(const QJsonObject& records,
                                                  const QMap<quint32, QSharedPointer<User>>& people,
                                                  std::map<quint32, ChatSnapshot>& before);
    // Acknowledges what arrived while away and sends what was left unsent.
    void resumeChats();
    void applyChatRecord(Chat& chat, const QJsonObject& record, const QMap<quint32, QSharedPointer<User>>& people);
    void applyReplyRecord(Chat& chat, const QJsonObject& reply, const QMap<quint32, QSharedPointer<User>>& people);
    // The members of a chat reply: the users the caller knew, each read again
    // from the reply's participant records; the devices of a member that has
    // no verified device key are fetched.
    QMap<quint32, QSharedPointer<User>> withRecords(const QJsonObject& reply, QMap<quint32, QSharedPointer<User>> known);
    void fetchDevices(const QList<quint32>& userIds);
    void onDevicesFetched(const QJsonObject& reply, const QList<quint32>& userIds);
    // Stores a system message of the chat (a change of its members or
    // settings); null when nothing was stored. The chat shows it once added.
    QSharedPointer<Message> storeSystemMessage(const Chat& chat, const QByteArray& text, quint64 eventId,
                                               quint32 fromId);
    // Replays the chat's message events the client has not seen yet.
    void catchUpEvents(const QSharedPointer<Chat>& chat);

    void onChatEvent(const QJsonObject& push, PushEvent event);
    void onParticipantsLeft(const QSharedPointer<Chat>& c, const QJsonObject& push);

    MessagingContext& m_context;
    ParticipantReader& m_reader;
    ContactActions& m_actions;
    MessageReceiver& m_receiver;
};
