#include "protocol/messaging/ContactSync.h"

#include "core/Helpers.h"
#include "protocol/JsonNumbers.h"
#include "protocol/PushRouter.h"
#include "protocol/ServerError.h"
#include "protocol/history/HistoryPages.h"
#include "protocol/messaging/ChatReplyRecord.h"
#include "protocol/messaging/ChatSnapshot.h"
#include "protocol/messaging/ContactActions.h"
#include "protocol/messaging/MessageReceiver.h"
#include "protocol/messaging/MessagingContext.h"
#include "protocol/messaging/ParticipantReader.h"
#include "storage/chats/ChatRow.h"
#include "storage/chats/ChatTable.h"
#include "storage/contacts/ContactTable.h"
#include "storage/database/Database.h"
#include "storage/messages/MessageTable.h"
#include "model/NewMessage.h"
#include "transport/files/Upload.h"

#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QSignalBlocker>

#include <map>

namespace {

using JsonNumbers::u32;
using JsonNumbers::u64;

QByteArray chatEventText(const QString& type, const QJsonArray& ids, const QJsonValue& lifetime = {})
{
    return HistoryPages::chatEventText(type, ids.toVariantList(), lifetime.toVariant()).toUtf8();
}

// A chat's members are the others: the own account is never one of them,
// though the server lists it among a group's members.
void addMembers(Chat& chat, const QList<quint32>& ids, const QMap<quint32, QSharedPointer<User>>& people)
{
    for (const quint32 id : ids)
        if (id != User::getMyId())
            chat.addParticipant(people.value(id));
}

QSharedPointer<Chat> newChat(quint32 id)
{
    QSharedPointer<Chat> chat(new Chat, deleteLaterDeleter);
    chat->setId(id);
    return chat;
}

// A chat new to the client, of the kind its stored row has.
QSharedPointer<Chat> newChat(const ChatRow& row)
{
    QSharedPointer<Chat> chat = newChat(row.chatId);
    chat->setGroup(row.group);
    chat->setNewestMessagesEventId(row.newestMessagesEventId);
    return chat;
}

// The system message of a group's record: the own account made the group,
// or somebody added the own account to it.
QByteArray groupEventText(const ChatReplyRecord& record)
{
    if (record.addedById != User::getMyId())
        return chatEventText(QStringLiteral("participants_joined"), QJsonArray{qint64(User::getMyId())});
    QJsonArray ids;
    for (const quint32 id : record.participants.ids)
        ids.append(qint64(id));
    return chatEventText(QStringLiteral("created"), ids);
}

} // namespace

ContactSync::ContactSync(MessagingContext& context, ParticipantReader& reader, ContactActions& actions,
                         MessageReceiver& receiver, QObject* parent)
    : QObject(parent)
    , m_context(context)
    , m_reader(reader)
    , m_actions(actions)
    , m_receiver(receiver)
{
}

void ContactSync::registerPushes(PushRouter& router)
{
    router.add(PushEvent::ContactAdded, [this](const QJsonObject& p) { onChatReply(p, {}); });
    router.add(PushEvent::ContactRemoved, [this](const QJsonObject& p) { onRemoveContact(p, false); });
    router.add(PushEvent::GroupChatParticipantsJoined, [this](const QJsonObject& p) { onAddParticipants(p, {}); });
    for (PushEvent event : {PushEvent::GroupChatParticipantsLeft, PushEvent::ContactNameSet, PushEvent::ContactMuted,
                            PushEvent::ContactUnmuted, PushEvent::MessagesLifetimeSet})
        router.add(event, [this, event](const QJsonObject& p) { onChatEvent(p, event); });
}

ChatStatus ContactSync::chatStatus(const QString& status, bool removed, bool group)
{
    ChatStatus result = ChatStatus::Active;
    if (status == QLatin1String("outgoing_request"))
        result = removed ? ChatStatus::RequestDeclined : ChatStatus::RequestSent;
    else if (status == QLatin1String("incoming_request"))
        result = ChatStatus::RequestReceived;
    else if (status == QLatin1String("active"))
        result = removed ? ChatStatus::Removed : ChatStatus::Active;
    if (group)
        result = removed ? ChatStatus::Removed : ChatStatus::Active;
    return result;
}

// --- the contact list --------------------------------------------------------------

void ContactSync::getContactList()
{
    const QMap<quint32, QString> hashes
        = m_context.tables ? m_context.tables.contacts->keyHashes() : QMap<quint32, QString>();
    QJsonObject offered;
    for (auto it = hashes.cbegin(); it != hashes.cend(); ++it) {
        if (!it.value().isEmpty())
            offered.insert(QString::number(it.key()), it.value());
    }
    const QList<quint32> ids = hashes.keys();
    m_context.send({{QStringLiteral("action"), QStringLiteral("get_contacts")},
                    {QStringLiteral("include_last_message_details"), false},
                    {QStringLiteral("devices_hashes_include_signatures"), true},
                    {QStringLiteral("devices_hashes"), offered}},
                   [this, ids](const QJsonObject& reply) { onContactList(reply, ids); });
}

void ContactSync::applyChatRecord(Chat& chat, const QJsonObject& record,
                                  const QMap<quint32, QSharedPointer<User>>& people)
{
    const bool group = record.value(QLatin1String("is_group")).toBool();
    chat.setGroup(group);
    chat.setCustomName(record.value(QLatin1String("name")).toString());
    chat.setLastMessageId(u64(record, "last_message_id"));
    chat.setUnreadCount(record.value(QLatin1String("unread_messages")).toInt());
    chat.setLastActive(u64(record, "last_active"));
    chat.setMessagesLifetime(u32(record, "messages_lifetime"));
    chat.setLastMessageEventId(u64(record, "last_message_event_id"));
    chat.setMuted(record.value(QLatin1String("muted")).toBool());
    addMembers(chat, ParticipantRecords::read(record).ids, people);
    // A former member the record brings no user for keeps the name of the
    // user the client knows from elsewhere (a dialogue, another group).
    for (const QJsonValue& id : record.value(QLatin1String("chat_former_participant_ids")).toArray()) {
        const QSharedPointer<User> former = people.value(u32(id));
        chat.addFormerParticipant(former ? former : m_context.directory.user(u32(id)));
    }
    const bool removed = record.value(QLatin1String("removed")).toBool();
    chat.setStatus(chatStatus(record.value(QLatin1String("status")).toString(), removed, false));
    if (group) {
        chat.setChatName(record.value(QLatin1String("chat_name")).toString());
        chat.setStatus(removed ? ChatStatus::Removed : ChatStatus::Active);
    }
}

void ContactSync::onContactList(const QJsonObject& reply, QList<quint32> offered)
{
    if (ServerError::isError(reply))
        return;
    QElapsedTimer timer;
    timer.start();
    Chat::clearTotalUnreadCount();
    const MessagingTables& tables = m_context.tables;
    QMap<quint32, QSharedPointer<User>> people;
    const bool trustBuiltIn
        = readContacts(reply.value(QLatin1String("chat_participants")).toObject(), people, offered);
    const QList<quint32> known = m_context.directory.chats().keys();
    Database::Transaction transaction(tables.database);
    std::map<quint32, ChatSnapshot> before;
    QMap<quint32, QSharedPointer<Chat>> listed
        = readChats(reply.value(QLatin1String("contacts")).toObject(), people, before);
    const QHash<quint32, QWeakPointer<Chat>> chats = m_context.directory.chats();
    for (auto it = chats.cbegin(); it != chats.cend(); ++it) {
        const QSharedPointer<Chat> c = it.value().toStrongRef();
        if (!c)
            continue;
        if (!listed.contains(it.key())) {
            before.emplace(it.key(), ChatSnapshot(*c));
            c->setStatus(ChatStatus::NotInList);
            listed.insert(it.key(), c);
        }
        if (!c->isGroup() && c->getUserId() == User::getMyId())
            User::setSelfChatId(c->getId());
        if (tables && !tables.chats->add(c)) {
            qWarning() << "The chat" << it.key() << "was not stored; it is left as it was";
            const auto taken = before.find(it.key());
            if (taken != before.end())
                taken->second.restore(*c);
        }
    }
    if (const Database::CommitResult stored = transaction.commit(); !stored.ok()) {
        // Nothing is announced; the next contact list brings the chats again.
        qWarning() << "The contact list was not stored; the chats are left as they were:" << stored.error;
        for (auto& [id, snapshot] : before)
            if (const QSharedPointer<Chat> c = listed.value(id))
                snapshot.restore(*c);
        return;
    }
    for (const QSharedPointer<Chat>& c : listed)
        if (known.contains(c->getId()))
            c->updateData();
    emit contatListRecived(listed.values());
    qDebug() << "Parse contact list time:" << timer.elapsed();
    if (trustBuiltIn)
        m_actions.trustUser(1);
    if (tables)
        resumeChats();
}

bool ContactSync::readContacts(const QJsonObject& records, QMap<quint32, QSharedPointer<User>>& people,
                               QList<quint32>& offered)
{
    const MessagingTables& tables = m_context.tables;
    bool trustBuiltIn = false;
    const QHash<quint32, QString> myKeys = User::getMyKeys();
    Database::Transaction transaction(tables.database);
    if (tables)
        tables.contacts->reserveKeyHashes(records.size());
    for (auto it = records.constBegin(); it != records.constEnd(); ++it) {
        const quint32 id = it.key().toUInt();
        offered.removeOne(id);
        QSharedPointer<User> u = m_context.directory.user(id);
        if (!u)
            u = ChatDirectory::newUser(id);
        u->setId(id);
        if (id != User::getMyId())
            m_context.directory.addUser(u);
        trustBuiltIn |= m_reader.readContact(it.value().toObject(), *u);
        // The list carries every device: a fetch lost with an earlier
        // connection is answered by it.
        u->setDevicesPending(false);
        people.insert(id, u);
        if (id == User::getMyId())
            User::setMyKeys(u->getKeys());
    }
    // The own devices changed while away: no chat key goes on without the new ones,
    // nor stays with the removed ones, as when a device key is pushed.
    if (User::getMyKeys() != myKeys)
        for (const QWeakPointer<Chat>& weak : m_context.directory.chats())
            if (const QSharedPointer<Chat> c = weak.toStrongRef())
                c->clearKey();
    if (tables) {
        tables.contacts->removeUsers(offered);
        tables.contacts->startKeyHashes();
    }
    return trustBuiltIn;
}

QMap<quint32, QSharedPointer<Chat>> ContactSync::readChats(const QJsonObject& records,
                                                           const QMap<quint32, QSharedPointer<User>>& people,
                                                           std::map<quint32, ChatSnapshot>& before)
{
    QMap<quint32, QSharedPointer<Chat>> listed;
    for (auto it = records.constBegin(); it != records.constEnd(); ++it) {
        const quint32 id = it.key().toUInt();
        QSharedPointer<Chat> c = m_context.directory.chat(id);
        const bool isNew = !c;
        if (isNew)
            c = newChat(id);
        else
            before.emplace(id, ChatSnapshot(*c));
        c->setId(id);
        {
            // A known chat speaks once the list is stored (onContactList).
            const QSignalBlocker quiet(c.data());
            applyChatRecord(*c, it.value().toObject(), people);
        }
        if (!c->isGroup() && !c->getParticipants().isEmpty())
            c->getParticipants().first()->setChat(c);
        listed.insert(id, c);
        m_context.directory.addChat(c);
        catchUpEvents(c);
    }
    return listed;
}

void ContactSync::catchUpEvents(const QSharedPointer<Chat>& c)
{
    if (!m_context.tables)
        return;
    c->setNewestMessagesEventId(m_context.tables.chats->lastMessagesEventId(c->getId()));
    if (c->getNewestMessagesEventId() < c->getLastMessageEventId())
        m_receiver.getMessagesEvent(c->getId(), c->getNewestMessagesEventId());
}

void ContactSync::resumeChats()
{
    const QHash<quint32, QWeakPointer<Chat>> chats = m_context.directory.chats();
    for (auto it = chats.cbegin(); it != chats.cend(); ++it) {
        const QSharedPointer<Chat> c = it.value().toStrongRef();
        if (!c)
            continue;
        const QList<quint64> undelivered = m_context.tables.messages->undeliveredIds(c->getId());
        if (!undelivered.isEmpty())
            m_receiver.setMessagesDelivered(c->getId(), undelivered);
        for (const QSharedPointer<Message>& m : m_context.tables.messages->unsent(c->getId()))
            c->resendMessage(m);
        // Uploads go on by themselves, except one the user canceled: that
        // waits for a click.
        for (const QSharedPointer<Message>& m : m_context.tables.messages->unfinishedUploads(c->getId())) {
            if (m->getLastError() != Upload::canceledText())
                c->resumeUpload(m);
        }
        c->checkNewHistory();
    }
}

// --- chat records of replies and pushes ---------------------------------------------

QMap<quint32, QSharedPointer<User>> ContactSync::parseParticipants(const ParticipantRecords& members)
{
    QMap<quint32, QSharedPointer<User>> result;
    bool trustBuiltIn = false;
    for (const quint32 id : members.ids) {
        const QSharedPointer<User> u = m_context.directory.userOrNew(id);
        trustBuiltIn |= m_reader.readChatParticipant(members.recordOf(id), *u);
        result.insert(id, u);
    }
    if (trustBuiltIn)
        m_actions.trustUser(1);
    return result;
}

QMap<quint32, QSharedPointer<User>> ContactSync::withRecords(const ParticipantRecords& members,
                                                            QMap<quint32, QSharedPointer<User>> known)
{
    // Every member, known before or not, is read from the reply: its record
    // carries the devices the chat's next key is wrapped for.
    const QMap<quint32, QSharedPointer<User>> read = parseParticipants(members);
    for (auto it = read.cbegin(); it != read.cend(); ++it)
        known.insert(it.key(), it.value());
    QList<quint32> withoutDevices;
    for (auto it = read.cbegin(); it != read.cend(); ++it) {
        if (it.key() != User::getMyId() && it.value()->getKeys().isEmpty()) {
            withoutDevices.append(it.key());
            it.value()->setDevicesPending(true);
        }
    }
    if (!withoutDevices.isEmpty())
        fetchDevices(withoutDevices);
    return known;
}

void ContactSync::fetchDevices(const QList<quint32>& userIds)
{
    // The contact list without hashes carries every chat member's devices.
    m_context.send({{QStringLiteral("action"), QStringLiteral("get_contacts")},
                    {QStringLiteral("include_last_message_details"), false},
                    {QStringLiteral("devices_hashes_include_signatures"), true},
                    {QStringLiteral("devices_hashes"), QJsonObject()}},
                   [this, userIds](const QJsonObject& reply) { onDevicesFetched(reply, userIds); });
}

void ContactSync::onDevicesFetched(const QJsonObject& reply, const QList<quint32>& userIds)
{
    // Refused, the fetch has nothing to wait for: the held messages go with
    // the devices known.
    const bool refused = ServerError::isError(reply);
    const QJsonObject records = reply.value(QLatin1String("chat_participants")).toObject();
    for (const quint32 id : userIds) {
        const QSharedPointer<User> u = m_context.directory.user(id);
        if (!u)
            continue;
        const QJsonObject record = records.value(QString::number(id)).toObject();
        // A verified key that arrives ends the chat keys made without it.
        if (!refused && !record.isEmpty())
            m_reader.readChatParticipant(record, *u);
        u->setDevicesPending(false);
    }
}

QSharedPointer<Chat> ContactSync::onChatReply(const QJsonObject& reply,
                                              QMap<quint32, QSharedPointer<User>> participants)
{
    if (ServerError::isError(reply))
        return {};
    // Read, stored, and only then taken by the model: a record the database
    // refuses leaves every user and chat as it was, and nothing is sent.
    const ChatReplyRecord record = ChatReplyRecord::read(reply);
    QSharedPointer<Chat> c = m_context.directory.chat(record.chatId);
    const bool isNew = !c;
    const ChatRow row = rowOf(record, c.data());
    QSharedPointer<Message> joined;
    if (!storeChatRecord(record, row, joined))
        return {};
    participants = withRecords(record.participants, participants);
    if (isNew)
        c = newChat(row);
    applyReplyRecord(*c, record, row, participants);
    registerChat(c, isNew);
    announceChat(c, isNew, joined);
    return c;
}

ChatRow ContactSync::rowOf(const ChatReplyRecord& record, const Chat* known) const
{
    ChatRow row;
    if (known) {
        row = ChatRow::of(*known);
    } else {
        row.chatId = record.chatId;
        row.group = record.group;
        if (m_context.tables)
            row.newestMessagesEventId = m_context.tables.chats->lastMessagesEventId(record.chatId);
    }
    row.lastActive = record.receivedAt;
    row.messagesLifetime = record.messagesLifetime.value_or(row.messagesLifetime);
    row.status = record.statusOf(row.group);
    if (row.group)
        row.name = record.chatName;
    return row;
}

bool ContactSync::storeChatRecord(const ChatReplyRecord& record, const ChatRow& row,
                                  QSharedPointer<Message>& systemMessage)
{
    Database::Transaction transaction(m_context.tables.database);
    if (m_context.tables && !m_context.tables.chats->add(row)) {
        qWarning() << "The chat" << row.chatId << "was not stored; it is left as it was";
        return false;
    }
    if (row.group)
        systemMessage = storeSystemMessage(row.chatId, groupEventText(record), record.chatEventId, record.addedById);
    // The commit is the last step that can refuse the record.
    return transaction.commit().ok();
}

void ContactSync::applyReplyRecord(Chat& c, const ChatReplyRecord& record, const ChatRow& row,
                                   const QMap<quint32, QSharedPointer<User>>& participants)
{
    // The chat speaks once, when all of the record is on it (announceChat).
    const QSignalBlocker quiet(&c);
    c.setLastActive(row.lastActive);
    c.setMessagesLifetime(row.messagesLifetime);
    if (record.lastMessageId)
        c.setLastMessageId(*record.lastMessageId);
    if (record.unreadCount)
        c.setUnreadCount(*record.unreadCount);
    if (record.lastMessageEventId)
        c.setLastMessageEventId(*record.lastMessageEventId);
    addMembers(c, record.participants.ids, participants);
    c.setStatus(row.status);
    if (row.group)
        c.setChatName(row.name);
}

void ContactSync::registerChat(const QSharedPointer<Chat>& c, bool isNew)
{
    if (isNew)
        m_context.directory.addChat(c);
    if (c->isGroup())
        return;
    const QMap<quint32, QSharedPointer<User>> members = c->getParticipants();
    if (!members.isEmpty())
        members.first()->setChat(c);
    if (c->getUserId() == User::getMyId())
        User::setSelfChatId(c->getId());
}

void ContactSync::announceChat(const QSharedPointer<Chat>& c, bool isNew, const QSharedPointer<Message>& joined)
{
    if (joined)
        c->addReceivedMessage(joined);
    if (!c->isGroup() && !c->getParticipants().isEmpty())
        if (const QSharedPointer<User> partner = m_context.directory.user(c->getUserId()))
            partner->notifyChanged();
    if (!isNew) {
        c->updateData();
        return;
    }
    emit contactAdded(c);
    catchUpEvents(c);
    // A chat that arrives after the contact list may already hold messages.
    c->checkNewHistory();
}

QSharedPointer<Message> ContactSync::storeSystemMessage(quint32 chatId, const QByteArray& text, quint64 eventId,
                                                        quint32 fromId)
{
    if (!m_context.tables)
        return {};
    const bool mine = fromId == User::getMyId();
    NewMessage row;
    row.chatId = chatId;
    row.text = text;
    row.date = QDateTime::currentMSecsSinceEpoch() - User::getTimeDifference();
    row.status = mine ? Message::Read : Message::Delivered;
    row.serverId = eventId;
    row.fromId = fromId;
    row.system = true;
    row.verified = true;
    Message* created = m_context.tables.messages->create(row);
    if (!created) {
        qWarning() << "A system message of the chat" << chatId << "was not stored";
        return {};
    }
    return QSharedPointer<Message>(created, deleteLaterDeleter);
}

// --- pushes that change a chat --------------------------------------------------------

void ContactSync::onChatEvent(const QJsonObject& push, PushEvent event)
{
    const quint32 chatId = u32(push, "chat_id");
    const QSharedPointer<Chat> c = m_context.directory.chat(chatId);
    if (!c) {
        if (event == PushEvent::ContactNameSet)
            m_context.directory.removeChat(chatId);
        return;
    }
    switch (event) {
    case PushEvent::GroupChatParticipantsLeft:
        onParticipantsLeft(c, push);
        break;
    case PushEvent::ContactNameSet:
        c->setCustomName(push.value(QLatin1String("name")).toString());
        c->updateData();
        break;
    case PushEvent::ContactMuted:
    case PushEvent::ContactUnmuted:
        c->setMuted(event == PushEvent::ContactMuted);
        break;
    case PushEvent::MessagesLifetimeSet: {
        const QSharedPointer<Message> set = storeSystemMessage(
            *c, chatEventText(QStringLiteral("messages_lifetime_updated"), {},
                              push.value(QLatin1String("messages_lifetime"))),
            u64(push, "chat_event_id"), u32(push, "by_id"));
        c->setMessagesLifetime(u32(push, "messages_lifetime"));
        if (set)
            c->addReceivedMessage(set);
        c->updateData();
        break;
    }
    default:
        break;
    }
}

void ContactSync::onRemoveContact(const QJsonObject& reply, bool removedByMe)
{
    if (ServerError::isError(reply))
        return;
    const QSharedPointer<Chat> c = m_context.directory.chat(u32(reply, "chat_id"));
    if (!c)
        return;
    const bool mine = removedByMe || u32(reply, "removed_by_id") == User::getMyId();
    const ChatStatus before = c->getStatus();
    QSharedPointer<Message> left;
    {
        Database::Transaction transaction(m_context.tables.database);
        if (mine && m_context.tables)
            m_context.tables.chats->remove(c->getId());
        else if (!mine && before == ChatStatus::Active && c->isGroup())
            left = storeSystemMessage(*c, chatEventText(QStringLiteral("participants_left"),
                                                        QJsonArray{qint64(User::getMyId())}),
                                      u64(reply, "chat_event_id"), u32(reply, "removed_by_id"));
    }
    if (mine) {
        c->setStatus(ChatStatus::NotInList);
        m_context.directory.removeChat(c->getId());
    } else if (before == ChatStatus::Active) {
        c->setStatus(ChatStatus::Removed);
    } else if (before == ChatStatus::RequestSent) {
        c->setStatus(ChatStatus::RequestDeclined);
    } else {
        c->setStatus(ChatStatus::NotInList);
        m_context.directory.removeChat(c->getId());
    }
    if (left)
        c->addReceivedMessage(left);
    if (!c->isGroup())
        if (const QSharedPointer<User> partner = m_context.directory.user(c->getUserId()))
            partner->notifyChanged();
    c->updateData();
}

void ContactSync::onAddParticipants(const QJsonObject& reply, QMap<quint32, QSharedPointer<User>> participants)
{
    if (ServerError::isError(reply))
        return;
    const ParticipantRecords members = ParticipantRecords::read(reply);
    participants = withRecords(members, participants);
    const QSharedPointer<Chat> c = m_context.directory.chat(u32(reply, "chat_id"));
    if (!c || !c->isGroup() || participants.isEmpty())
        return;
    const QJsonArray ids = reply.value(QLatin1String("chat_participant_ids")).toArray();
    const QSharedPointer<Message> joined = storeSystemMessage(
        *c, chatEventText(QStringLiteral("participants_joined"), ids), u64(reply, "chat_event_id"),
        u32(reply, "added_by_id"));
    addMembers(*c, members.ids, participants);
    c->clearKey();
    if (joined)
        c->addReceivedMessage(joined);
    c->updateData();
}

void ContactSync::onParticipantsLeft(const QSharedPointer<Chat>& c, const QJsonObject& push)
{
    const QJsonArray ids = push.value(QLatin1String("chat_participant_ids")).toArray();
    if (!c->isGroup() || ids.isEmpty())
        return;
    const QSharedPointer<Message> left = storeSystemMessage(
        *c, chatEventText(QStringLiteral("participants_left"), ids), u64(push, "chat_event_id"),
        u32(push, "removed_by_id"));
    for (const QJsonValue& v : ids)
        c->removeParticipant(u32(v));
    c->clearKey();
    if (left)
        c->addReceivedMessage(left);
    c->updateData();
}
