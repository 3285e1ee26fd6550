#include "protocol/MessagingService.h"

#include "core/Helpers.h"
#include "model/Device.h"
#include "protocol/PushRouter.h"
#include "protocol/MessagingStore.h"
#include "protocol/Signatures.h"

#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

namespace {

const QLatin1String kChatId("chat_id");
const QLatin1String kEvent("event");

quint32 u32(const QJsonObject& o, const char* key)
{
    return quint32(o.value(QLatin1String(key)).toVariant().toUInt());
}

quint64 u64(const QJsonObject& o, const char* key)
{
    return o.value(QLatin1String(key)).toVariant().toULongLong();
}

bool isError(const QJsonObject& reply)
{
    return reply.value(kEvent).toString() == QLatin1String("error");
}

QList<quint64> ids64(const QJsonValue& value)
{
    QList<quint64> ids;
    for (const QJsonValue& v : value.toArray())
        ids.append(v.toVariant().toULongLong());
    return ids;
}

QByteArray chatEventText(const QString& type, const QJsonArray& ids, const QJsonValue& lifetime = {})
{
    QJsonObject text{{QStringLiteral("type"), type}};
    if (!ids.isEmpty())
        text.insert(QStringLiteral("participant_ids"), ids);
    if (!lifetime.isUndefined())
        text.insert(QStringLiteral("messages_lifetime"), lifetime);
    return QJsonDocument(text).toJson(QJsonDocument::Indented);
}

QSharedPointer<User> newUser(quint32 id)
{
    QSharedPointer<User> user(new User, deleteLaterDeleter);
    user->setId(id);
    return user;
}

} // namespace

MessagingService::MessagingService(QObject* parent)
    : QObject(parent)
{
}

void MessagingService::setStore(MessagingStore* store)
{
    m_store = store;
    m_reader = ParticipantReader(store);
}

void MessagingService::registerChat(const QSharedPointer<Chat>& chat)
{
    if (chat)
        m_chats.insert(chat->getId(), chat);
}

void MessagingService::registerUser(const QSharedPointer<User>& user)
{
    if (user)
        m_users.insert(user->getId(), user);
}

void MessagingService::clear()
{
    m_users.clear();
    m_chats.clear();
    m_decoder.cache().clear();
}

void MessagingService::send(QJsonObject request, ReplyCallback callback)
{
    if (m_send)
        m_send(request, std::move(callback));
}

QString MessagingService::signingKeyOf(quint32 userId) const
{
    if (userId == User::getMyId())
        return User::getMySigningKey();
    const QSharedPointer<User> u = user(userId);
    return u ? u->getSigningKey() : QString();
}

// --- contact list --------------------------------------------------------------

ChatStatus MessagingService::chatStatus(const QString& status, bool removed, bool group)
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

void MessagingService::getContactList()
{
    const QMap<quint32, QString> hashes = m_store ? m_store->getContactsKeyHashes() : QMap<quint32, QString>();
    QJsonObject offered;
    for (auto it = hashes.cbegin(); it != hashes.cend(); ++it) {
        if (!it.value().isEmpty())
            offered.insert(QString::number(it.key()), it.value());
    }
    const QList<quint32> ids = hashes.keys();
    send({{QStringLiteral("action"), QStringLiteral("get_contacts")},
          {QStringLiteral("include_last_message_details"), false},
          {QStringLiteral("devices_hashes_include_signatures"), true},
          {QStringLiteral("devices_hashes"), offered}},
         [this, ids](const QJsonObject& reply) { onContactList(reply, ids); });
}

void MessagingService::applyChatRecord(Chat& chat, const QJsonObject& record,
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
    for (const QJsonValue& id : record.value(QLatin1String("chat_participant_ids")).toArray())
        chat.addParticipant(people.value(quint32(id.toVariant().toUInt())));
    for (const QJsonValue& id : record.value(QLatin1String("chat_former_participant_ids")).toArray())
        chat.addFormerParticipant(people.value(quint32(id.toVariant().toUInt())));
    const bool removed = record.value(QLatin1String("removed")).toBool();
    chat.setStatus(chatStatus(record.value(QLatin1String("status")).toString(), removed, false));
    if (group) {
        chat.setChatName(record.value(QLatin1String("chat_name")).toString());
        chat.setStatus(removed ? ChatStatus::Removed : ChatStatus::Active);
    }
}

void MessagingService::onContactList(const QJsonObject& reply, QList<quint32> offered)
{
    if (isError(reply))
        return;
    QElapsedTimer timer;
    timer.start();
    Chat::clearTotalUnreadCount();
    bool trustBuiltIn = false;

    const QJsonObject participants = reply.value(QLatin1String("chat_participants")).toObject();
    QMap<quint32, QSharedPointer<User>> people;
    if (m_store) {
        m_store->beginTransaction();
        m_store->reserveKeyHashes(participants.size());
    }
    for (auto it = participants.constBegin(); it != participants.constEnd(); ++it) {
        const quint32 id = it.key().toUInt();
        offered.removeOne(id);
        QSharedPointer<User> u = user(id);
        if (!u)
            u = newUser(id);
        u->setId(id);
        if (id != User::getMyId())
            m_users.insert(id, u);
        trustBuiltIn |= m_reader.readContact(it.value().toObject(), *u);
        people.insert(id, u);
        if (id == User::getMyId())
            User::setMyKeys(u->getKeys());
    }
    if (m_store) {
        m_store->removeFromConstatsKeyHashes(offered);
        m_store->startHashCalculation();
        m_store->endTransaction();
        m_store->beginTransaction();
    }

    QMap<quint32, QSharedPointer<Chat>> listed;
    const QJsonObject contacts = reply.value(QLatin1String("contacts")).toObject();
    for (auto it = contacts.constBegin(); it != contacts.constEnd(); ++it) {
        const quint32 id = it.key().toUInt();
        QSharedPointer<Chat> c = chat(id);
        const bool isNew = !c;
        if (isNew)
            c = QSharedPointer<Chat>(new Chat, deleteLaterDeleter);
        c->setId(id);
        applyChatRecord(*c, it.value().toObject(), people);
        if (!c->isGroup() && !c->getParticipants().isEmpty())
            c->getParticipants().first()->setChat(c);
        listed.insert(id, c);
        m_chats.insert(id, c);
        if (!isNew)
            c->updateData();
        if (m_store) {
            c->setNewestMessagesEventId(m_store->getLastMessagesEventId(id));
            if (c->getNewestMessagesEventId() < c->getLastMessageEventId())
                getMessagesEvent(id, c->getNewestMessagesEventId());
        }
    }
    for (auto it = m_chats.cbegin(); it != m_chats.cend(); ++it) {
        const QSharedPointer<Chat> c = it.value().toStrongRef();
        if (!c)
            continue;
        if (!listed.contains(it.key())) {
            c->setStatus(ChatStatus::NotInList);
            listed.insert(it.key(), c);
        }
        if (!c->isGroup() && c->getUserId() == User::getMyId())
            User::setSelfChatId(c->getId());
        if (m_store)
            m_store->addChat(c);
    }
    if (m_store)
        m_store->endTransaction();
    emit contatListRecived(listed.values());
    qDebug() << "Parse contact list time:" << timer.elapsed();
    if (trustBuiltIn)
        trustUser(1);

    if (!m_store)
        return;
    for (auto it = m_chats.cbegin(); it != m_chats.cend(); ++it) {
        const QSharedPointer<Chat> c = it.value().toStrongRef();
        if (!c)
            continue;
        const QList<quint64> undelivered = m_store->getUndeliveredIds(c->getId());
        if (!undelivered.isEmpty())
            setMessagesDelivered(c->getId(), undelivered);
        for (const QSharedPointer<Message>& m : m_store->getNonSendingHistory(c->getId()))
            c->sendMessage(m);
    }
}

QMap<quint32, QSharedPointer<User>> MessagingService::parseParticipants(const QJsonObject& chatObject)
{
    QMap<quint32, QSharedPointer<User>> result;
    const QJsonObject records = chatObject.value(QLatin1String("chat_participants")).toObject();
    bool trustBuiltIn = false;
    for (const QJsonValue& value : chatObject.value(QLatin1String("chat_participant_ids")).toArray()) {
        const quint32 id = quint32(value.toVariant().toUInt());
        QSharedPointer<User> u = user(id);
        if (!u) {
            u = newUser(id);
            m_users.insert(id, u);
        }
        trustBuiltIn |= m_reader.readChatParticipant(records.value(QString::number(id)).toObject(), *u);
        result.insert(id, u);
    }
    if (trustBuiltIn)
        trustUser(1);
    return result;
}

QSharedPointer<Chat> MessagingService::onChatReply(const QJsonObject& reply,
                                                   QMap<quint32, QSharedPointer<User>> participants)
{
    if (isError(reply))
        return {};
    if (participants.isEmpty())
        participants = parseParticipants(reply);
    const quint32 id = u32(reply, "chat_id");
    QSharedPointer<Chat> c = chat(id);
    const bool isNew = !c;
    if (isNew) {
        c = QSharedPointer<Chat>(new Chat, deleteLaterDeleter);
        c->setId(id);
        c->setGroup(reply.value(QLatin1String("is_group")).toBool());
        m_chats.insert(id, c);
    }
    c->setLastActive(quint64(QDateTime::currentMSecsSinceEpoch()));
    if (reply.contains(QLatin1String("messages_lifetime")))
        c->setMessagesLifetime(u32(reply, "messages_lifetime"));
    if (reply.contains(QLatin1String("last_message_id")))
        c->setLastMessageId(u64(reply, "last_message_id"));
    if (reply.contains(QLatin1String("unread_messages")))
        c->setUnreadCount(reply.value(QLatin1String("unread_messages")).toInt());
    if (reply.contains(QLatin1String("last_message_event_id")))
        c->setLastMessageEventId(u64(reply, "last_message_event_id"));
    const QJsonArray ids = reply.value(QLatin1String("chat_participant_ids")).toArray();
    for (const QJsonValue& v : ids)
        c->addParticipant(participants.value(quint32(v.toVariant().toUInt())));
    c->setStatus(chatStatus(reply.value(QLatin1String("status")).toString(),
                            reply.value(QLatin1String("removed")).toBool(), false));
    if (c->isGroup()) {
        c->setChatName(reply.value(QLatin1String("chat_name")).toString());
        c->setStatus(ChatStatus::Active);
        const bool mine = u32(reply, "added_by_id") == User::getMyId();
        c->addSystemMessage(mine ? chatEventText(QStringLiteral("created"), ids)
                                 : chatEventText(QStringLiteral("participants_joined"),
                                                 QJsonArray{qint64(User::getMyId())}),
                            u64(reply, "chat_event_id"), u32(reply, "added_by_id"));
    } else if (!c->getParticipants().isEmpty()) {
        c->getParticipants().first()->setChat(c);
        if (const QSharedPointer<User> partner = user(c->getUserId()))
            emit partner->dataChanged();
    }
    if (isNew) {
        emit contactAdded(c);
        if (m_store) {
            c->setNewestMessagesEventId(m_store->getLastMessagesEventId(id));
            if (c->getNewestMessagesEventId() < c->getLastMessageEventId())
                getMessagesEvent(id, c->getNewestMessagesEventId());
        }
    } else {
        c->updateData();
    }
    if (!c->isGroup() && c->getUserId() == User::getMyId())
        User::setSelfChatId(id);
    if (m_store)
        m_store->addChat(c);
    return c;
}

void MessagingService::trustUser(quint32 userId)
{
    const QSharedPointer<User> u = user(userId);
    if (!u || !m_signingSecret || m_signingSecret->isEmpty())
        return;
    const QString signature = Signatures::sign(Signatures::fromHex(u->getSigningKey()), *m_signingSecret);
    if (signature.isEmpty())
        return;
    send({{QStringLiteral("action"), QStringLiteral("trust_user")},
          {QStringLiteral("user_id"), qint64(userId)},
          {QStringLiteral("trust_signature"), signature}});
}

void MessagingService::addContact(quint32 userId)
{
    send({{QStringLiteral("action"), QStringLiteral("add_contact")}, {QStringLiteral("user_id"), qint64(userId)}},
         [this](const QJsonObject& reply) { onChatReply(reply, {}); });
}

// --- sending -----------------------------------------------------------------

QJsonObject MessagingService::messageRequest(const QSharedPointer<Message>& m, bool edit) const
{
    QJsonObject request;
    if (edit) {
        request.insert(QStringLiteral("action"), QStringLiteral("edit_message"));
        request.insert(QStringLiteral("id"), qint64(m->getServerId(true)));
    } else {
        request.insert(QStringLiteral("action"), QStringLiteral("send_message"));
        request.insert(QStringLiteral("client_message_id"), qint64(m->getId()));
    }
    request.insert(kChatId, qint64(m->getChatId()));
    const QString text = m->getEncryptedText();
    request.insert(QStringLiteral("text"), text);
    if (m_signingSecret && !m_signingSecret->isEmpty()) {
        const QString signature = Signatures::sign(Signatures::fromBase64(text), *m_signingSecret);
        if (!signature.isEmpty())
            request.insert(QStringLiteral("signature"), signature);
    }
    const QMap<quint32, QString> keys = m->getEncryptedKeys();
    if (!keys.isEmpty()) {
        QJsonObject wrapped;
        for (auto it = keys.cbegin(); it != keys.cend(); ++it)
            wrapped.insert(QString::number(it.key()), it.value());
        request.insert(QStringLiteral("keys"), wrapped);
    }
    return request;
}

void MessagingService::sendMessage(QSharedPointer<Message> m)
{
    if (!m)
        return;
    QElapsedTimer timer;
    timer.start();
    QJsonObject request = messageRequest(m, false);
    qDebug() << "Signing time" << timer.restart();
    send(request, [this, m](const QJsonObject& reply) { onSendMessage(reply, m); });
    qDebug() << "Sending time" << timer.elapsed();
}

void MessagingService::onSendMessage(const QJsonObject& reply, const QSharedPointer<Message>& m)
{
    const quint64 localId = m->getId();
    const QSharedPointer<Chat> c = chat(m->getChatId());
    if (!isError(reply)) {
        const quint64 serverId = u64(reply, "id");
        if (m_store)
            m_store->setMessageServerId(localId, serverId);
        m->setServerId(serverId);
        m->setStatus(Message::Sent);
        if (!c)
            return;
        c->setServerMsgId(localId, serverId);
        if (c->getId() == User::getSelfChatId() && m_store) {
            m_store->updateMessageStatus(serverId, Message::Read);
            m->setStatus(Message::Read);
        }
        const quint32 lifetime = u32(reply, "lifetime");
        if (lifetime != m->getDeathTime()) {
            m->setDeathTime(lifetime);
            if (m_store)
                m_store->updateMessageLifetime(serverId, lifetime);
        }
        return;
    }
    if (reply.value(QLatin1String("type")).toString().contains(QLatin1String("message_already_sent"))) {
        if (m_store)
            m_store->removeMessageByLocalId(localId);
        QMetaObject::invokeMethod(m.data(), "deleteMe", Qt::QueuedConnection);
        return;
    }
    if (!c)
        return;
    if (!m->getEncryptedKeys().isEmpty())
        c->clearKey();
    if (m_store)
        m_store->updateMessageStatusByLocalId(localId, Message::Error);
    m->setStatus(Message::Error);
    c->setMessageErrorStatus(localId);
}

void MessagingService::editMessage(QSharedPointer<Message> m)
{
    if (!m || !m->getServerId(true))
        return;
    send(messageRequest(m, true), [this, m](const QJsonObject& reply) { onEditMessage(reply, m); });
}

void MessagingService::onEditMessage(const QJsonObject& reply, const QSharedPointer<Message>& m)
{
    const QSharedPointer<Chat> c = chat(m->getChatId());
    if (isError(reply)) {
        if (c && !m->getEncryptedKeys().isEmpty())
            c->clearKey();
        return;
    }
    const quint64 serverId = m->getServerId(true);
    if (m_store)
        m_store->updateMessageText(serverId, m->getText());
    m->setEdited(true);
    if (!c)
        return;
    c->setMessageEdited(m->getText(), serverId);
    if (m_store)
        m_store->updateLastMessagesEventId(c->getId(), u64(reply, "message_event_id"));
}

void MessagingService::removeMessages(const QList<quint64>& ids, bool forEveryone)
{
    QJsonArray array;
    for (quint64 id : ids)
        array.append(qint64(id));
    send({{QStringLiteral("action"), QStringLiteral("delete_messages")},
          {QStringLiteral("for_everyone"), forEveryone},
          {QStringLiteral("ids"), array}});
}

void MessagingService::clearHistory(quint32 chatId, quint64 serverId)
{
    send({{QStringLiteral("action"), QStringLiteral("clear_history")},
          {kChatId, qint64(chatId)},
          {QStringLiteral("up_to_id"), qint64(serverId ? serverId : 9007199254740991ULL)}});
}

void MessagingService::setMessagesDelivered(quint32 chatId, const QList<quint64>& ids)
{
    Q_UNUSED(chatId)
    QJsonArray array;
    for (quint64 id : ids)
        array.append(qint64(id));
    send({{QStringLiteral("action"), QStringLiteral("set_messages_delivered")}, {QStringLiteral("ids"), array}});
}

// --- receiving -----------------------------------------------------------------

QSharedPointer<Message> MessagingService::decryptMessage(const QJsonObject& object, quint32 chatId)
{
    EVP_PKEY* key = deviceKey();
    if (!key)
        return {};
    const quint32 fromId = u32(object, "from_id");
    const DecodedMessage d = m_decoder.decode(object, chatId, fromId, signingKeyOf(fromId), key);
    const Message::Status status = d.chatId == User::getSelfChatId() ? Message::Read : Message::Sent;
    if (!d.decrypted) {
        QSharedPointer<Message> placeholder(new Message(0), deleteLaterDeleter);
        placeholder->setStatus(status, true);
        placeholder->setFromId(d.fromId);
        placeholder->setServerId(d.serverId);
        placeholder->setDate(QDateTime::fromMSecsSinceEpoch(d.time));
        placeholder->setChatId(d.chatId);
        placeholder->setEdited(d.edited);
        placeholder->setText(tr("[Decryption error. Msg id: %0]").arg(d.serverId).toUtf8());
        return placeholder;
    }
    Message* stored = m_store ? m_store->createNewMessage(d.chatId, d.text, d.time, status, d.serverId,
                                                          d.lifetime, d.fromId, d.edited, d.verified)
                              : nullptr;
    if (!stored)
        return {};
    // The windows show an unverified message as such.
    stored->setVerified(d.verified);
    return QSharedPointer<Message>(stored, deleteLaterDeleter);
}

void MessagingService::registerPushes(PushRouter& router)
{
    const auto on = [&router](PushEvent event, auto handler) { router.add(event, handler); };
    on(PushEvent::MessageSent, [this](const QJsonObject& e) { onNewMessage(e); });
    on(PushEvent::MessageEdited, [this](const QJsonObject& e) { onMessageEdited(e); });
    on(PushEvent::MessagesDeleted, [this](const QJsonObject& e) { onMessagesRemoved(e); });
    on(PushEvent::MessagesDelivered, [this](const QJsonObject& e) { onMessagesStatus(e, Message::Delivered); });
    on(PushEvent::MessagesRead, [this](const QJsonObject& e) { onMessagesStatus(e, Message::Read); });
    on(PushEvent::HistoryCleared, [this](const QJsonObject& e) { onHistoryCleared(e); });
    on(PushEvent::DeviceUpdated, [this](const QJsonObject& e) { onDeviceKey(e); });
    on(PushEvent::DeviceDeleted, [this](const QJsonObject& e) { onDeviceRemoved(e); });
    for (PushEvent event : {PushEvent::NicknameSet, PushEvent::UserOnline, PushEvent::UserOffline,
                            PushEvent::UserTrusted, PushEvent::SigningKeyUpdated,
                            PushEvent::UsersAllowedToDisplayImagesFromSet})
        on(event, [this, event](const QJsonObject& e) { onUserEvent(e, event); });
    for (PushEvent event : {PushEvent::ContactAdded, PushEvent::ContactRemoved, PushEvent::GroupChatParticipantsJoined,
                            PushEvent::GroupChatParticipantsLeft, PushEvent::ContactNameSet, PushEvent::ContactMuted,
                            PushEvent::ContactUnmuted, PushEvent::MessagesLifetimeSet})
        on(event, [this, event](const QJsonObject& e) { onChatEvent(e, event); });
}

void MessagingService::onNewMessage(const QJsonObject& event)
{
    const QSharedPointer<Chat> c = chat(u32(event, "chat_id"));
    if (!c)
        return;
    const QSharedPointer<Message> m = decryptMessage(event, 0);
    if (!m)
        return;
    c->addReceivedMessage(m);
    if (!m->isMine() && m->getId() != 0)
        setMessagesDelivered(c->getId(), {m->getServerId(true)});
}

void MessagingService::onMessageEdited(const QJsonObject& event)
{
    const QSharedPointer<Chat> c = chat(u32(event, "chat_id"));
    if (c && applyEdit(c, u64(event, "id"), event) && m_store)
        m_store->updateLastMessagesEventId(c->getId(), u64(event, "message_event_id"));
}

bool MessagingService::applyEdit(const QSharedPointer<Chat>& c, quint64 serverId, const QJsonObject& event)
{
    EVP_PKEY* key = deviceKey();
    if (!key)
        return false;
    // Only the sender of a message may change it: the edit must carry the
    // sender's signature over the new text.
    const quint32 sender = m_store ? m_store->messageSender(serverId) : 0;
    if (!sender) {
        qDebug() << "Edited message is not stored:" << serverId;
        return false;
    }
    const DecodedMessage d = m_decoder.decode(event, c->getId(), sender, signingKeyOf(sender), key);
    if (!d.decrypted) {
        qDebug() << "Can not decrypt edited message" << serverId << d.error;
        return false;
    }
    if (!d.verified) {
        qWarning() << "Edit of message" << serverId << "without a valid signature of its sender; text kept";
        return false;
    }
    m_store->updateMessageText(serverId, d.text);
    c->setMessageEdited(d.text, serverId);
    return true;
}

void MessagingService::getMessagesEvent(quint32 chatId, quint64 eventId)
{
    if (const QSharedPointer<Chat> c = chat(chatId))
        c->startSyncMessageEvents();
    send({{QStringLiteral("action"), QStringLiteral("get_message_events")},
          {kChatId, qint64(chatId)},
          {QStringLiteral("relative_to"), qint64(eventId)},
          {QStringLiteral("position"), QStringLiteral("below")},
          {QStringLiteral("amount"), 300},
          {QStringLiteral("order"), QStringLiteral("older_first")}},
         [this, chatId](const QJsonObject& reply) { onMessageEvents(reply, chatId); });
}

void MessagingService::onMessageEvents(const QJsonObject& reply, quint32 chatId)
{
    QElapsedTimer timer;
    timer.start();
    const QSharedPointer<Chat> c = chat(chatId);
    if (c) {
        if (m_store)
            m_store->beginTransaction();
        quint64 newest = 0;
        // An error reply reads as an empty page.
        const QJsonArray events = isError(reply) ? QJsonArray() : reply.value(QLatin1String("events")).toArray();
        for (const QJsonValue& value : events) {
            const QJsonObject event = value.toObject();
            newest = std::max(newest, u64(event, "id"));
            const QString type = event.value(kEvent).toString();
            const quint64 messageId = u64(event, "message_id");
            if (type == QLatin1String("edited")) {
                applyEdit(c, messageId, event);
            } else if (type == QLatin1String("deleted")) {
                if (m_store)
                    m_store->removeMessageByServerId(messageId);
                c->removeMessages({messageId});
            } else if (type == QLatin1String("history_cleared_up_to")) {
                c->setHistoryClearedUpTo(messageId);
                if (m_store)
                    m_store->deleteHistory(chatId, messageId);
                if (messageId >= c->getLastMessageId())
                    c->setLastMessageId(0);
            }
        }
        if (newest != 0 && newest < c->getLastMessageEventId())
            getMessagesEvent(chatId, newest);
        else
            c->stopSyncMessageEvents();
        if (m_store) {
            m_store->updateLastMessagesEventId(chatId, newest ? newest : c->getLastMessageEventId());
            m_store->endTransaction();
        }
    }
    qDebug() << "event parse time" << timer.elapsed();
}

void MessagingService::onMessagesRemoved(const QJsonObject& event)
{
    const quint32 chatId = u32(event, "chat_id");
    const QSharedPointer<Chat> c = chat(chatId);
    const QList<quint64> ids = ids64(event.value(QLatin1String("ids")));
    if (m_store) {
        m_store->beginTransaction();
        for (quint64 id : ids)
            m_store->removeMessageByServerId(id);
        if (c)
            m_store->updateLastMessagesEventId(chatId, u64(event, "message_event_id"));
        m_store->endTransaction();
    }
    if (c)
        c->removeMessages(ids);
}

void MessagingService::onMessagesStatus(const QJsonObject& event, Message::Status status)
{
    const QSharedPointer<Chat> c = chat(u32(event, "chat_id"));
    QMap<quint64, Message::Status> changed;
    if (m_store)
        m_store->beginTransaction();
    for (quint64 id : ids64(event.value(QLatin1String("ids")))) {
        if (m_store && m_store->updateMessageStatus(id, status))
            changed.insert(id, status);
    }
    if (m_store)
        m_store->endTransaction();
    if (c && !changed.isEmpty())
        c->updateMessageStatus(changed);
}

void MessagingService::onHistoryCleared(const QJsonObject& event)
{
    const quint32 chatId = u32(event, "chat_id");
    const quint64 upTo = u64(event, "up_to_id");
    const QSharedPointer<Chat> c = chat(chatId);
    if (c)
        c->setHistoryClearedUpTo(upTo);
    if (m_store) {
        m_store->deleteHistory(chatId, upTo);
        m_store->updateLastMessagesEventId(chatId, u64(event, "message_event_id"));
    }
    if (c && upTo >= c->getLastMessageId())
        c->setLastMessageId(0);
}

void MessagingService::onDeviceKey(const QJsonObject& event)
{
    const QString pem = event.value(QLatin1String("public_key")).toString();
    const QString signature = event.value(QLatin1String("public_key_signature")).toString();
    if (signature.isEmpty())
        return;
    const quint32 userId = u32(event, "user_id");
    const quint32 deviceId = u32(event, "device_id");
    if (userId == User::getMyId()) {
        if (!Signatures::verify(pem.toUtf8(), signature, User::getMySigningKey()))
            return;
        User::addMyKey(deviceId, pem);
        emit myKeysUpdated();
        if (!User::getMyDevices().contains(deviceId)) {
            QSharedPointer<Device> device(new Device, deleteLaterDeleter);
            device->setId(deviceId);
            device->setOnline(true);
            device->setLoggedIn(true);
            device->setLocked(false);
            device->setIp(event.value(QLatin1String("ip")).toString());
            device->setTimeCreated(u64(event, "time_created"));
            device->setTimeLastAuthorized(u64(event, "time_last_authorized"));
            User::addMyDevice(device);
            emit devicesUpdated();
        }
        return;
    }
    const QSharedPointer<User> u = user(userId);
    if (u && Signatures::verify(pem.toUtf8(), signature, u->getSigningKey()))
        u->addKey(deviceId, pem);
    else
        qDebug() << "incorrect or missing signature" << deviceId << signature;
}

void MessagingService::onDeviceRemoved(const QJsonObject& event)
{
    const quint32 deviceId = u32(event, "device_id");
    if (u32(event, "user_id") == User::getMyId()) {
        User::removeMyKey(deviceId);
        User::removeMyDevice(deviceId);
        emit devicesUpdated();
    } else if (const QSharedPointer<User> u = user(u32(event, "user_id"))) {
        u->removeKey(deviceId);
    }
}

void MessagingService::onUserEvent(const QJsonObject& push, PushEvent event)
{
    const quint32 userId = u32(push, "user_id");
    if (event == PushEvent::NicknameSet && userId == User::getMyId()) {
        User::setMyNickname(push.value(QLatin1String("nickname")).toString());
        emit nicknameUpdated();
        return;
    }
    if (event == PushEvent::UsersAllowedToDisplayImagesFromSet) {
        QSet<quint32> allowed;
        for (const QJsonValue& v : push.value(QLatin1String("user_ids")).toArray())
            allowed.insert(quint32(v.toVariant().toUInt()));
        for (auto it = m_users.cbegin(); it != m_users.cend(); ++it) {
            const QSharedPointer<User> u = it.value().toStrongRef();
            if (u && allowed.contains(it.key()))
                u->setAllowImages(true);
        }
        emit replyUserList(m_users);
        return;
    }
    const QSharedPointer<User> u = user(userId);
    if (!u) {
        if (event == PushEvent::NicknameSet || event == PushEvent::UserOnline || event == PushEvent::UserOffline)
            m_users.remove(userId);
        return;
    }
    switch (event) {
    case PushEvent::NicknameSet:
        u->setNickname(push.value(QLatin1String("nickname")).toString());
        break;
    case PushEvent::UserOnline:
    case PushEvent::UserOffline:
        u->setOnline(event == PushEvent::UserOnline);
        if (u->getChat().toStrongRef())
            emit activityChanged();
        break;
    case PushEvent::UserTrusted:
        m_reader.applyTrustSignature(*u, push.value(QLatin1String("trust_signature")).toString());
        break;
    case PushEvent::SigningKeyUpdated:
        u->setTrusted(false);
        if (m_store)
            m_store->saveSigningKey(userId, {}, {});
        u->setSigningKey(push.value(QLatin1String("signing_key")).toString());
        break;
    default:
        break;
    }
}

void MessagingService::onChatEvent(const QJsonObject& push, PushEvent event)
{
    if (event == PushEvent::ContactAdded) {
        onChatReply(push, {});
        return;
    }
    const quint32 chatId = u32(push, "chat_id");
    const QSharedPointer<Chat> c = chat(chatId);
    if (!c) {
        if (event == PushEvent::ContactNameSet)
            m_chats.remove(chatId);
        return;
    }
    const QJsonArray ids = push.value(QLatin1String("chat_participant_ids")).toArray();
    switch (event) {
    case PushEvent::ContactRemoved: {
        if (!c->isGroup())
            if (const QSharedPointer<User> partner = user(c->getUserId()))
                emit partner->dataChanged();
        if (u32(push, "removed_by_id") == User::getMyId()) {
            c->setStatus(ChatStatus::NotInList);
            m_chats.remove(chatId);
        } else if (c->getStatus() == ChatStatus::Active) {
            c->setStatus(ChatStatus::Removed);
            if (c->isGroup())
                c->addSystemMessage(chatEventText(QStringLiteral("participants_left"),
                                                  QJsonArray{qint64(User::getMyId())}),
                                    u64(push, "chat_event_id"), u32(push, "removed_by_id"));
        } else if (c->getStatus() == ChatStatus::RequestSent) {
            c->setStatus(ChatStatus::RequestDeclined);
        } else {
            c->setStatus(ChatStatus::NotInList);
            m_chats.remove(chatId);
        }
        c->updateData();
        break;
    }
    case PushEvent::GroupChatParticipantsJoined: {
        if (!c->isGroup())
            break;
        const QMap<quint32, QSharedPointer<User>> people = parseParticipants(push);
        for (const QJsonValue& v : ids)
            c->addParticipant(people.value(quint32(v.toVariant().toUInt())));
        c->addSystemMessage(chatEventText(QStringLiteral("participants_joined"), ids),
                            u64(push, "chat_event_id"), u32(push, "added_by_id"));
        c->updateData();
        c->clearKey();
        break;
    }
    case PushEvent::GroupChatParticipantsLeft:
        if (!c->isGroup() || ids.isEmpty())
            break;
        for (const QJsonValue& v : ids)
            c->removeParticipant(quint32(v.toVariant().toUInt()));
        c->addSystemMessage(chatEventText(QStringLiteral("participants_left"), ids),
                            u64(push, "chat_event_id"), u32(push, "removed_by_id"));
        c->clearKey();
        c->updateData();
        break;
    case PushEvent::ContactNameSet:
        c->setCustomName(push.value(QLatin1String("name")).toString());
        c->updateData();
        break;
    case PushEvent::ContactMuted:
    case PushEvent::ContactUnmuted:
        c->setMuted(event == PushEvent::ContactMuted);
        break;
    case PushEvent::MessagesLifetimeSet:
        c->setMessagesLifetime(u32(push, "messages_lifetime"));
        c->addSystemMessage(chatEventText(QStringLiteral("messages_lifetime_updated"), {},
                                          push.value(QLatin1String("messages_lifetime"))),
                            u64(push, "chat_event_id"), u32(push, "by_id"));
        c->updateData();
        break;
    default:
        break;
    }
}
