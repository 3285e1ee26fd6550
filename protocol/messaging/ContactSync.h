#pragma once

#include "model/Chat.h"
#include "model/User.h"
#include "protocol/PushEvent.h"
#include "storage/chats/ChatRow.h"
#include "storage/database/Database.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSharedPointer>

#include <optional>


struct ChatReplyRecord;
class ContactActions;
class Message;
class MessageReceiver;
class MessageSender;
class ParticipantReader;
class PushRouter;
struct MessagingContext;
struct ParticipantRecords;

// The contact list and the chats: the list fetched after a login, the chat
// records of replies and pushes, and the pushes that change a chat (added,
// removed, participants, name, mute, message lifetime).
class ContactSync : public QObject
{
    Q_OBJECT
public:
    ContactSync(MessagingContext& context, ParticipantReader& reader, ContactActions& actions,
                MessageReceiver& receiver, MessageSender& sender, QObject* parent = nullptr);

    void registerPushes(PushRouter& router);

    void getContactList();
    void onContactList(const QJsonObject& reply, QList<quint32> offered);
    // The members of a chat object, registered and read from their records.
    QMap<quint32, QSharedPointer<User>> parseParticipants(const ParticipantRecords& members);
    // A chat record of a reply or push: stored, then registered, filled and
    // announced once committed; nothing when the server or the database refused it.
    void onChatReply(const QJsonObject& reply, QMap<quint32, QSharedPointer<User>> participants);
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
    // A chat the contact list names (with its record) or leaves out (without
    // one), as the row to store; stored: the database took the row.
    struct ListedChat
    {
        ChatRow row;
        QJsonObject record;
        bool stored = true;
    };

    // The participant records of the list; true when the built-in account is
    // to be trusted, nothing when the contacts could not be stored.
    std::optional<bool> readContacts(const QJsonObject& records, QMap<quint32, QSharedPointer<User>>& people,
                                     QList<quint32>& offered);
    ChatRow listedRow(quint32 chatId, const QJsonObject& record) const;
    // The stored list taken by the model: each known chat changes and speaks once.
    void applyContactList(const QList<ListedChat>& listed, const QMap<quint32, QSharedPointer<User>>& people,
                          bool trustBuiltIn);
    // Acknowledges what arrived while away, resumes uploads and catches up.
    void resumeChats();
    // Sets a listed record on the chat, without a word from it.
    void applyChatRecord(Chat& chat, const QJsonObject& record, const QMap<quint32, QSharedPointer<User>>& people);
    // The steps of onChatReply. The row the chat has with the record on it
    // (known: the live chat, read only; null: a chat new to the client).
    ChatRow rowOf(const ChatReplyRecord& record, const Chat* known) const;
    // Sets the stored record on the live chat, without a word from it; true
    // when anything of the chat changed.
    bool applyReplyRecord(Chat& chat, const ChatReplyRecord& record, const ChatRow& row,
                          const QMap<quint32, QSharedPointer<User>>& participants);
    // A new chat joins the registry; a dialogue is linked to its partner.
    void registerChat(const QSharedPointer<Chat>& chat, bool isNew);
    // The windows hear of the chat: a new one is announced and caught up, a
    // known one redrawn when it changed.
    void announceChat(const QSharedPointer<Chat>& chat, bool isNew, bool changed,
                      const QSharedPointer<Message>& systemMessage);
    // The members of a chat reply: the users the caller knew, each read again
    // from the reply's participant records; the devices of a member that has
    // no verified device key are fetched.
    QMap<quint32, QSharedPointer<User>> withRecords(const ParticipantRecords& members,
                                                    QMap<quint32, QSharedPointer<User>> known);
    void fetchDevices(const QList<quint32>& userIds);
    void onDevicesFetched(const QJsonObject& reply, const QList<quint32>& userIds);
    // Stores a system message of the chat (a change of its members or
    // settings); null when nothing was stored. The chat shows it once added.
    QSharedPointer<Message> storeSystemMessage(quint32 chatId, const QByteArray& text, quint64 eventId,
                                               quint32 fromId);
    QSharedPointer<Message> storeSystemMessage(const Chat& chat, const QByteArray& text, quint64 eventId,
                                               quint32 fromId)
    {
        return storeSystemMessage(chat.getId(), text, eventId, fromId);
    }
    // Replays the chat's message events the client has not seen yet.
    void catchUpEvents(const QSharedPointer<Chat>& chat);

    void onChatEvent(const QJsonObject& push, PushEvent event);
    void onParticipantsLeft(const QSharedPointer<Chat>& c, const QJsonObject& push,
                            Database::Transaction& transaction);
    // Once committed, the chat shows its system message (when one was stored) and is redrawn.
    void showAfterCommit(const QSharedPointer<Chat>& c, const QSharedPointer<Message>& systemMessage,
                         Database::Transaction& transaction);

    MessagingContext& m_context;
    ParticipantReader& m_reader;
    ContactActions& m_actions;
    MessageReceiver& m_receiver;
    // Owns the queue of own messages: told when the list is asked for and when it came.
    MessageSender& m_sender;
};
