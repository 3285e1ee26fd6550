#include "protocol/messaging/ContactSync.h"

#include "core/Helpers.h"
#include "protocol/JsonNumbers.h"
#include "protocol/PushRouter.h"
#include "protocol/ServerError.h"
#include "protocol/history/HistoryPages.h"
#include "protocol/messaging/ChatReplyRecord.h"
#include "protocol/messaging/ContactActions.h"
#include "protocol/messaging/MessageReceiver.h"
#include "protocol/messaging/MessageSender.h"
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

#include <algorithm>
#include <limits>
#include <tuple>

namespace {

using JsonNumbers::u32;
using JsonNumbers::id;
using JsonNumbers::moment;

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
                         MessageReceiver& receiver, MessageSender& sender, QObject* parent)
    : QObject(parent)
    , m_context(context)
    , m_reader(reader)
    , m_actions(actions)
    , m_receiver(receiver)
    , m_sender(sender)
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
    // Until the new list is applied, the chats do not know how far the server's events go.
    m_context.contactListApplied = false;
    m_sender.contactListAsked();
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
    chat.history().takeNewest(ChatReplyRecord::newestOf(record.value(QLatin1String("last_message_id"))));
    // The server counts unread what the device has read but still owes the report of.
    const int owedRead = m_receiver.reports().readOwed(chat.getId());
    const qint64 unread = JsonNumbers::count(record, "unread_messages");
    chat.setUnreadCount(int(std::clamp<qint64>(unread - owedRead, 0, std::numeric_limits<int>::max())), false);
    chat.setLastActive(moment(record, "last_active"));
    chat.setMessagesLifetime(u32(record, "messages_lifetime"));
    chat.setLastMessageEventId(id(record, "last_message_event_id"));
    chat.setMuted(record.value(QLatin1String("muted")).toBool(), false);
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

// The row a listed record gives the chat, read before the chat changes.
ChatRow ContactSync::listedRow(quint32 chatId, const QJsonObject& record) const
{
    ChatRow row;
    if (const QSharedPointer<Chat> known = m_context.directory.chat(chatId))
        row = ChatRow::of(*known);
    row.chatId = chatId;
    row.group = record.value(QLatin1String("is_group")).toBool();
    row.customName = record.value(QLatin1String("name")).toString();
    row.messagesLifetime = u32(record, "messages_lifetime");
    row.muted = record.value(QLatin1String("muted")).toBool();
    row.lastActive = moment(record, "last_active");
    const bool removed = record.value(QLatin1String("removed")).toBool();
    row.status = chatStatus(record.value(QLatin1String("status")).toString(), removed, row.group);
    if (row.group)
        row.name = record.value(QLatin1String("chat_name")).toString();
    if (m_context.tables)
        row.newestMessagesEventId = m_context.tables.chats->lastMessagesEventId(chatId);
    return row;
}

void ContactSync::onContactList(const QJsonObject& reply, QList<quint32> offered)
{
    if (ServerError::isError(reply)) {
        m_sender.contactListArrived();
        return;
    }
    QElapsedTimer timer;
    timer.start();
    const MessagingTables& tables = m_context.tables;
    Database::Transaction transaction(tables.database, Database::Transaction::Nesting::Outermost);
    QMap<quint32, QSharedPointer<User>> people;
    const std::optional<bool> contactsRead
        = readContacts(reply.value(QLatin1String("chat_participants")).toObject(), people, offered);
    // The contacts not stored: the list is not stored or announced either.
    if (!contactsRead) {
        transaction.rollback();
        m_sender.contactListArrived();
        return;
    }
    const bool trustBuiltIn = *contactsRead;
    // Read into rows first: the chats change only once their rows are stored.
    QList<ListedChat> listed;
    const QJsonObject records = reply.value(QLatin1String("contacts")).toObject();
    for (auto it = records.constBegin(); it != records.constEnd(); ++it) {
        const QJsonObject record = it.value().toObject();
        listed.append({listedRow(it.key().toUInt(), record), record, true});
    }
    // The known chats the list leaves out are not in it any more.
    const QHash<quint32, QWeakPointer<Chat>> chats = m_context.directory.chats();
    for (auto it = chats.cbegin(); it != chats.cend(); ++it) {
        const QSharedPointer<Chat> c = it.value().toStrongRef();
        if (!c || records.contains(QString::number(it.key())))
            continue;
        ChatRow row = ChatRow::of(*c);
        row.status = ChatStatus::NotInList;
        listed.append({row, {}, true});
    }
    for (ListedChat& chat : listed) {
        if (tables && !tables.chats->add(chat.row)) {
            qWarning() << "The chat" << chat.row.chatId << "was not stored; it is left as it was";
            chat.stored = false;
        }
    }
    transaction.afterCommit([this, listed, people, trustBuiltIn, timer] {
        applyContactList(listed, people, trustBuiltIn);
        qDebug() << "Parse contact list time:" << timer.elapsed();
    });
    // Nothing is announced when the list is not stored; the next contact list brings the chats again.
    if (!m_context.accepted(transaction.commit(), "the contact list"))
        m_sender.contactListArrived();
}

void ContactSync::applyContactList(const QList<ListedChat>& listed, const QMap<quint32, QSharedPointer<User>>& people,
                                   bool trustBuiltIn)
{
    Chat::clearTotalUnreadCount();
    QList<QSharedPointer<Chat>> chats;
    QList<QSharedPointer<Chat>> caughtUp;
    for (const ListedChat& entry : listed) {
        QSharedPointer<Chat> c = m_context.directory.chat(entry.row.chatId);
        const bool isNew = !c;
        if (isNew && !entry.stored)
            continue;
        if (isNew)
            c = newChat(entry.row.chatId);
        if (entry.stored && entry.record.isEmpty()) {
            c->setStatus(ChatStatus::NotInList);
        } else if (entry.stored) {
            applyChatRecord(*c, entry.record, people);
            if (!c->isGroup() && !c->getParticipants().isEmpty())
                c->getParticipants().first()->setChat(c);
            caughtUp.append(c);
        }
        if (!c->isGroup() && c->getUserId() == User::getMyId())
            User::setSelfChatId(c->getId());
        if (isNew)
            m_context.directory.addChat(c);
        else if (entry.stored)
            c->updateData();
        chats.append(c);
    }
    // The chats know how far the server's events go: pushed events may move the cursors now.
    m_context.contactListApplied = true;
    for (const QSharedPointer<Chat>& c : caughtUp)
        catchUpEvents(c);
    emit contatListRecived(chats);
    if (trustBuiltIn)
        m_actions.trustUser(1);
    m_sender.contactListArrived();
    if (m_context.tables)
        resumeChats();
}

// The users, their device keys and the chats' keys change at once, as they
// are read, and not after the commit: a chat key must not go on without the
// own account's new devices, and the list's chats are applied with these
// users. The list is a reply, handled once the burst before it is
// committed: the list's own transaction around this one is the outermost
// (opened inside another it stores nothing and the list is not applied),
// and it is committed before anything else runs on the thread. When that
// commit fails, the live users hold what storage lacks: the key hashes
// offered with the next request for the list come from storage, so that
// list brings the keys again.
std::optional<bool> ContactSync::readContacts(const QJsonObject& records, QMap<quint32, QSharedPointer<User>>& people,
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
    if (!m_context.accepted(transaction.commit(), "the contacts of the list"))
        return std::nullopt;
    return trustBuiltIn;
}

void ContactSync::catchUpEvents(const QSharedPointer<Chat>& c)
{
    if (!m_context.tables)
        return;
    quint64 cursor = m_context.tables.chats->lastMessagesEventId(c->getId());
    // The cursor only moves to ids the server gave, and they only grow: one
    // past the newest the server names now came from no real event, and the
    // events after the real cursor were never applied. They are all replayed.
    if (cursor > c->getLastMessageEventId() && c->getLastMessageEventId() != 0) {
        qWarning() << "Message events: the cursor" << cursor << "of chat" << c->getId() << "is past the newest event"
                   << c->getLastMessageEventId() << "on the server; its events are replayed";
        Database::Transaction transaction(m_context.tables.database);
        m_context.tables.chats->rewindMessagesEventId(c->getId());
        if (!m_context.accepted(transaction.commit(), "an event cursor set back"))
            return;
        cursor = 0;
    }
    c->setNewestMessagesEventId(cursor);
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
            m_receiver.reports().reportDelivered(c->getId(), undelivered);
        // Uploads go on by themselves, except one the user canceled: that
        // waits for a click.
        for (const QSharedPointer<Message>& m : m_context.tables.messages->unfinishedUploads(c->getId())) {
            if (m->getLastError() != Upload::canceledText())
                c->resumeUpload(m);
        }
        c->checkNewHistory();
    }
    // What earlier connections left owed (refused or lost reports) goes now.
    m_receiver.reports().sendAll();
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

void ContactSync::onChatReply(const QJsonObject& reply, QMap<quint32, QSharedPointer<User>> participants)
{
    if (ServerError::isError(reply))
        return;
    // Read, stored, and only then taken by the model: a record the database
    // refuses leaves every user and chat as it was, and nothing is sent.
    const ChatReplyRecord record = ChatReplyRecord::read(reply);
    const ChatRow row = rowOf(record, m_context.directory.chat(record.chatId).data());
    Database::Transaction transaction(m_context.tables.database);
    if (m_context.tables && !m_context.tables.chats->add(row)) {
        qWarning() << "The chat" << row.chatId << "was not stored; it is left as it was";
        return;
    }
    const QSharedPointer<Message> joined
        = row.group ? storeSystemMessage(row.chatId, groupEventText(record), record.chatEventId, record.addedById)
                    : QSharedPointer<Message>();
    transaction.afterCommit([this, record, row, participants, joined] {
        const QMap<quint32, QSharedPointer<User>> members = withRecords(record.participants, participants);
        QSharedPointer<Chat> c = m_context.directory.chat(record.chatId);
        const bool isNew = !c;
        if (isNew)
            c = newChat(row);
        const bool changed = applyReplyRecord(*c, record, row, members);
        registerChat(c, isNew);
        announceChat(c, isNew, changed, joined);
    });
    m_context.accepted(transaction.commit(), "a chat record");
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

bool ContactSync::applyReplyRecord(Chat& c, const ChatReplyRecord& record, const ChatRow& row,
                                   const QMap<quint32, QSharedPointer<User>>& participants)
{
    const auto fields = [](const Chat& chat) {
        return std::make_tuple(chat.getLastActive(), chat.getMessagesLifetime(), chat.getLastMessageId(),
                               chat.getUnreadCount(), chat.getLastMessageEventId(), chat.getParticipants().keys(),
                               chat.getStatus(), chat.getChatName());
    };
    const auto before = fields(c);
    c.setLastActive(row.lastActive);
    c.setMessagesLifetime(row.messagesLifetime);
    if (record.lastMessageId)
        c.history().takeNewest(ChatReplyRecord::newestOf(*record.lastMessageId));
    if (record.unreadCount)
        c.setUnreadCount(*record.unreadCount, false);
    if (record.lastMessageEventId)
        c.setLastMessageEventId(*record.lastMessageEventId);
    addMembers(c, record.participants.ids, participants);
    c.setStatus(row.status);
    if (row.group)
        c.setChatName(row.name);
    return fields(c) != before;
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

void ContactSync::announceChat(const QSharedPointer<Chat>& c, bool isNew, bool changed,
                               const QSharedPointer<Message>& joined)
{
    if (joined)
        c->addReceivedMessage(joined);
    if (!c->isGroup() && !c->getParticipants().isEmpty())
        if (const QSharedPointer<User> partner = m_context.directory.user(c->getUserId()))
            partner->notifyChanged();
    if (!isNew) {
        if (changed || joined)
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
//
// Each stores what it changes (a system message) in one transaction and
// shows it after the commit, in the order the pushes came. The members and
// the chat key change at once: no message goes under the old key meanwhile.

void ContactSync::onChatEvent(const QJsonObject& push, PushEvent event)
{
    const quint32 chatId = u32(push, "chat_id");
    const QSharedPointer<Chat> c = m_context.directory.chat(chatId);
    if (!c) {
        if (event == PushEvent::ContactNameSet)
            m_context.directory.removeChat(chatId);
        return;
    }
    Database::Transaction transaction(m_context.tables.database);
    switch (event) {
    case PushEvent::GroupChatParticipantsLeft:
        onParticipantsLeft(c, push, transaction);
        break;
    case PushEvent::ContactNameSet:
        transaction.afterCommit([c, name = push.value(QLatin1String("name")).toString()] {
            c->setCustomName(name);
            c->updateData();
        });
        break;
    case PushEvent::ContactMuted:
    case PushEvent::ContactUnmuted:
        transaction.afterCommit([c, muted = event == PushEvent::ContactMuted] { c->setMuted(muted); });
        break;
    case PushEvent::MessagesLifetimeSet: {
        const QSharedPointer<Message> set = storeSystemMessage(
            *c, chatEventText(QStringLiteral("messages_lifetime_updated"), {},
                              push.value(QLatin1String("messages_lifetime"))),
            id(push, "chat_event_id"), u32(push, "by_id"));
        transaction.afterCommit([c, set, lifetime = u32(push, "messages_lifetime")] {
            c->setMessagesLifetime(lifetime);
            if (set)
                c->addReceivedMessage(set);
            c->updateData();
        });
        break;
    }
    default:
        break;
    }
    m_context.accepted(transaction.commit(), "a change of a chat");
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
    Database::Transaction transaction(m_context.tables.database);
    QSharedPointer<Message> left;
    if (mine && m_context.tables)
        m_context.tables.chats->remove(c->getId());
    else if (!mine && before == ChatStatus::Active && c->isGroup())
        left = storeSystemMessage(*c, chatEventText(QStringLiteral("participants_left"),
                                                    QJsonArray{qint64(User::getMyId())}),
                                  id(reply, "chat_event_id"), u32(reply, "removed_by_id"));
    transaction.afterCommit([this, c, mine, before, left] {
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
    });
    m_context.accepted(transaction.commit(), "a removed chat");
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
    addMembers(*c, members.ids, participants);
    c->clearKey();
    Database::Transaction transaction(m_context.tables.database);
    const QJsonArray ids = reply.value(QLatin1String("chat_participant_ids")).toArray();
    const QSharedPointer<Message> joined = storeSystemMessage(
        *c, chatEventText(QStringLiteral("participants_joined"), ids), id(reply, "chat_event_id"),
        u32(reply, "added_by_id"));
    showAfterCommit(c, joined, transaction);
    m_context.accepted(transaction.commit(), "members who joined");
}

void ContactSync::onParticipantsLeft(const QSharedPointer<Chat>& c, const QJsonObject& push,
                                     Database::Transaction& transaction)
{
    const QJsonArray ids = push.value(QLatin1String("chat_participant_ids")).toArray();
    if (!c->isGroup() || ids.isEmpty())
        return;
    for (const QJsonValue& v : ids)
        c->removeParticipant(u32(v));
    c->clearKey();
    const QSharedPointer<Message> left = storeSystemMessage(
        *c, chatEventText(QStringLiteral("participants_left"), ids), id(push, "chat_event_id"),
        u32(push, "removed_by_id"));
    showAfterCommit(c, left, transaction);
}

void ContactSync::showAfterCommit(const QSharedPointer<Chat>& c, const QSharedPointer<Message>& systemMessage,
                                  Database::Transaction& transaction)
{
    transaction.afterCommit([c, systemMessage] {
        if (systemMessage)
            c->addReceivedMessage(systemMessage);
        c->updateData();
    });
}
