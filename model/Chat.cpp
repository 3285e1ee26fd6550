/*
 * Moves one conversation's messages between the message store, the cipher and the signals the
 * links and windows connect to. An own text is stored, shown through messageReceived, then
 * encrypted by a queued sendMessage and passed on with messageCreated; an own file is uploaded
 * first and reaches sendMessage when its upload ends. While a member's devices are being fetched,
 * messages wait in m_held. m_outgoing keeps weak references to unanswered messages, so that a
 * resend can use the instance still in use. History requests go to the ChatHistory child, whose
 * signals the chat passes on.
 */
#include "model/Chat.h"

#include "core/Locked.h"

#include "core/GlobalSettings.h"
#include "core/Helpers.h"
#include "core/ThreadCall.h"
#include "model/ChatCipher.h"
#include "model/FileDescription.h"
#include "model/FileTransferLink.h"
#include "model/ModelServices.h"
#include "model/ServerLink.h"
#include "model/User.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QDebug>
#include <QFileInfo>
#include <QMutexLocker>
#include <QThread>

#include <sodium.h>

#include <algorithm>
#include <utility>

namespace {

constexpr std::size_t kFileKeySize = 32;
constexpr std::size_t kFileIvSize = 16;
constexpr int kFileIdLength = 32;

// Raises the field to value without a lock and never lowers it. A failed compare_exchange_weak
// reloads current, so the loop retries against what another thread stored and stops once that is
// as large. With 5 in the field, 9 is stored while 3 changes nothing, so messages handled out of
// order cannot move an id or a date backwards.
template <typename T>
void raiseTo(std::atomic<T>& field, T value)
{
    T current = field.load();
    while (value > current && !field.compare_exchange_weak(current, value)) {
    }
}

} // namespace

Chat::Chat(QObject* parent)
    : QObject(parent)
{
    connectSignals();
}

// The own user is left out of the participants, so the chat with oneself has an empty map.
// firstParticipant() is then null, which getUserId() and getName() take as the sign to answer with
// the own id and name.
Chat::Chat(QSharedPointer<User> user, QObject* parent)
    : QObject(parent)
{
    if (user && user->getId() != User::getMyId())
        m_participants.insert(user->getId(), user);
    connectSignals();
}

// A list of one member makes a dialogue, two or more make a group. Members go in through
// addParticipant, which also connects their key and device signals.
Chat::Chat(QList<QSharedPointer<User>> members, QObject* parent)
    : QObject(parent)
{
    m_group.store(members.size() > 1);
    for (const QSharedPointer<User>& member : members)
        addParticipant(member);
    connectSignals();
}

Chat::~Chat() = default;

void Chat::connectHistory()
{
    // Each constructor gets here through connectSignals. It comes before the links connect,
    // because the accessors and slots that use m_history dereference it without a null check.
    m_history = new ChatHistory(*this);
    connect(m_history, &ChatHistory::loadHistory, this, &Chat::loadHistory);
    connect(m_history, &ChatHistory::historyRequestFinished, this, &Chat::historyRequestFinished);
    connect(m_history, &ChatHistory::msgStatusRequest, this, &Chat::msgStatusRequest);
    connect(m_history, &ChatHistory::searchFinished, this, &Chat::searchFinished);
    connect(m_history, &ChatHistory::dateSearchFinished, this, &Chat::dateSearchFinished);
    connect(m_history, &ChatHistory::progressChanged, this, &Chat::progressChanged);
    connect(m_history, &ChatHistory::allHistoryDownloaded, this, &Chat::allHistoryDownloaded);
    connect(m_history, &ChatHistory::historyStored, this, &Chat::historyStored);
    connect(m_history, &ChatHistory::newerHistoryFailed, this, &Chat::newerHistoryFailed);
}

void Chat::noteUnreadIds(const QList<quint64>& ids)
{
    for (quint64 id : ids)
        m_unreadIds.insert(id);
}

void Chat::connectSignals()
{
    connectHistory();
    // The protocol client and the file transfer connect through the links the
    // application binds; without them the chat stays on its own.
    if (ServerLink* link = ModelServices::serverLink())
        link->connectChat(*this);
    if (FileTransferLink* link = ModelServices::fileTransferLink())
        link->connectChat(*this);
}

// --- sending -----------------------------------------------------------------

bool Chat::sendTextAsync(QByteArray plainText)
{
    return !sendTextAsyncTest(plainText).isNull();
}

// Stores the message in the chat's own thread and waits for that, so it has its local id before a
// window sees it; encryption is left to a queued call. On a null result nothing was stored and
// nothing is emitted.
QSharedPointer<Message> Chat::sendTextAsyncTest(QByteArray plainText)
{
    QSharedPointer<Message> m;
    // The lambda writes the local m by reference, so it has to be finished before m is tested
    // below.
    runAndWait(this, [&] { m = prepareMessage(plainText); });
    if (!m)
        return {};
    emit messageReceived(m);
    // After the window has the message: its outcome may come at once.
    QMetaObject::invokeMethod(this, [this, m] { sendMessage(m); }, Qt::QueuedConnection);
    return m;
}

// The difference is how far the local clock runs ahead of the server's, in milliseconds: with 3000
// and a local time of 10000 the result is 7000.
qint64 Chat::now()
{
    return QDateTime::currentMSecsSinceEpoch() - User::getTimeDifference();
}

QSharedPointer<Message> Chat::prepareMessage(const QByteArray& plainText)
{
    if (getStatus() != ChatStatus::Active)
        return {};
    MessageStore* store = ModelServices::messageStore();
    if (!store) {
        qWarning() << "Chat::prepareMessage: no message store";
        return {};
    }
    NewMessage row;
    row.chatId = getId();
    row.text = plainText;
    row.date = now();
    row.status = Message::Sending;
    row.lifetime = getMessagesLifetime();
    row.fromId = User::getMyId();
    row.verified = true;
    // The store hands over a raw pointer; the shared pointer owns it from here on and releases it
    // through deleteLaterDeleter, not a plain delete.
    Message* created = store->createNewMessage(row);
    return created ? QSharedPointer<Message>(created, deleteLaterDeleter) : QSharedPointer<Message>();
}

// A later insert replaces an earlier one for the same device id, so the own device's current
// public key wins over an entry for it in getMyKeys(). The own device is added only when both its
// id and its key are known.
QMap<quint32, QString> Chat::recipientDevices() const
{
    QMap<quint32, QString> devices;
    auto addAll = [&devices](const QHash<quint32, QString>& keys) {
        for (auto it = keys.cbegin(); it != keys.cend(); ++it)
            devices.insert(it.key(), it.value());
    };
    for (const QSharedPointer<User>& user : getParticipants())
        addAll(user->getKeys());
    addAll(User::getMyKeys());
    if (User::getMyDeviceId() && !User::getMyPublicKey().isEmpty())
        devices.insert(User::getMyDeviceId(), User::getMyPublicKey());
    return devices;
}

QMap<quint32, QString> Chat::encryptKeyForDevices()
{
    ChatCipher* cipher = ModelServices::chatCipher();
    if (!hasKey() || !cipher)
        return {};
    qDebug() << "Send key to id" << getId();
    return cipher->wrapKey(m_key, recipientDevices());
}

// Whether the key is new has to be noted before the cipher runs, because that call can fill m_key
// and hasKey() would then be true in either case. On failure a key made here is left in place;
// dropping it is up to the caller.
std::optional<SendFailure> Chat::encrypt(Message& m)
{
    ChatCipher* cipher = ModelServices::chatCipher();
    if (!cipher)
        return SendFailure::NoCipher;
    // The devices matter only to a new key.
    const bool newKey = !hasKey();
    const QMap<quint32, QString> devices = newKey ? recipientDevices() : QMap<quint32, QString>();
    // For example, the first message under a new key for two devices leaves its two wrapped copies
    // in m_undeliveredKeys, and the second message gets the same two. Once keyDelivered has
    // emptied the map, the third is given an empty one.
    switch (cipher->encrypt(m_key, devices, m)) {
    case ChatCipher::Result::Encrypted:
        // A message under a key no device is known to hold carries the key
        // too; one sent before under another key loses what it carried then.
        if (newKey)
            m_undeliveredKeys = m.getEncryptedKeys();
        else
            m.setEncryptedKeys(m_undeliveredKeys);
        return std::nullopt;
    case ChatCipher::Result::NoRecipient:
        return SendFailure::NoRecipient;
    case ChatCipher::Result::Failed:
        break;
    }
    return SendFailure::EncryptionFailed;
}

// Error is set on the live message first, then in the store, and announced last, so a receiver of
// messageError already finds the new status. setMessageErrorStatus also takes the message out of
// m_outgoing.
void Chat::failMessage(const QSharedPointer<Message>& m, SendFailure reason)
{
    qWarning().noquote() << "Chat: message" << m->getId() << "not sent:" << sendFailureText(reason);
    // A key that was made for this message never reached anyone.
    if (!m->getEncryptedKeys().isEmpty()) {
        // With the key gone, the next message finds hasKey() false and makes a new one for the
        // devices known then.
        clearKey();
        m->setEncryptedKeys({});
    }
    m->setStatus(Message::Error);
    if (MessageStore* store = ModelServices::messageStore())
        store->saveStatus(m->getId(), Message::Error);
    setMessageErrorStatus(m->getId());
}

// Works on a copy of the member map, so the mutex is not held while the users are asked. Without
// participants the answer is false: the chat with oneself does not wait.
bool Chat::awaitsDevices() const
{
    const QMap<quint32, QSharedPointer<User>> members = getParticipants();
    return std::any_of(members.cbegin(), members.cend(),
                       [](const QSharedPointer<User>& user) { return user && user->areDevicesPending(); });
}

void Chat::sendHeldMessages()
{
    if (awaitsDevices())
        return;
    // By local id: oldest first.
    const QList<QSharedPointer<Message>> held = std::exchange(m_held, {}).values();
    // m_held has to be empty before this loop, since sendMessage holds back whatever it gets while
    // anything is waiting there. If a member's devices become awaited again during the loop, the
    // remaining messages go back into m_held in the same order.
    for (const QSharedPointer<Message>& m : held)
        sendMessage(m);
}

void Chat::sendMessage(QSharedPointer<Message> m)
{
    if (!m)
        return;
    // A key made now would miss the awaited devices for good; later messages
    // wait behind the held ones to keep their order.
    if (!m_held.isEmpty() || awaitsDevices()) {
        // m_outgoing holds only a weak reference; the strong one in m_held keeps the message alive
        // while it waits.
        m_outgoing.insert(m->getId(), m);
        // The instance already waiting stays. A resend may bring another object with the same
        // local id, and insert would put it in place of the first.
        if (!m_held.contains(m->getId()))
            m_held.insert(m->getId(), m);
        return;
    }
    QElapsedTimer timer;
    timer.start();
    // Encryption comes before the message is announced, so messageCreated is emitted only for a
    // message the cipher accepted.
    if (const std::optional<SendFailure> failure = encrypt(*m)) {
        failMessage(m, *failure);
        return;
    }
    // The clamp to 0 matters because the field is unsigned: a date of -1 would turn into
    // 18446744073709551615, and raiseTo could never bring the field down from there.
    raiseTo<quint64>(m_lastActive, quint64(std::max<qint64>(0, m->getDate().toMSecsSinceEpoch())));
    // Entered before the signal: a directly connected receiver may report the outcome at once, and
    // its removal would otherwise come before the insert and leave a stale entry.
    m_outgoing.insert(m->getId(), m);
    emit messageCreated(m);
    qDebug() << "Chat::sendMessage" << "time: " << timer.elapsed();
}

// An id not in m_outgoing, or one whose message has since been destroyed, gives a null reference,
// and the stored instance is sent instead.
void Chat::resendMessage(QSharedPointer<Message> stored)
{
    if (!stored)
        return;
    const QSharedPointer<Message> shown = m_outgoing.value(stored->getId()).toStrongRef();
    sendMessage(shown ? shown : stored);
}

// The whole maps are compared, so a late answer to a message sent under a key that clearKey has
// since dropped leaves the current wraps alone, and messages go on carrying them.
void Chat::keyDelivered(const QMap<quint32, QString>& wrapped)
{
    if (!wrapped.isEmpty() && wrapped == m_undeliveredKeys)
        m_undeliveredKeys.clear();
}

void Chat::messageAlreadySent(quint64 localId)
{
    m_outgoing.remove(localId);
}

void Chat::editMessage(QByteArray plainText, QSharedPointer<Message> m)
{
    if (!m || plainText == m->getText())
        return;
    m->setText(plainText);
    // Noted before encrypt, which may fill m_key. On failure only a key made for this edit is
    // dropped; an older one may already be in use by the recipients' devices.
    const bool newKey = !hasKey();
    if (const std::optional<SendFailure> failure = encrypt(*m)) {
        qWarning().noquote() << "Chat: edit of message" << m->getId() << "not sent:" << sendFailureText(*failure);
        if (newKey)
            clearKey();   // nobody received it
        return;
    }
    m->setLinkChecked(false);
    emit messageEdited(m);
}

QString Chat::getChatName() const { return lockedRead(m_mutex, m_name); }
void Chat::setChatName(const QString& value) { lockedWrite(m_mutex, m_name, value); }
QString Chat::getCustomName() const { return lockedRead(m_mutex, m_customName); }
void Chat::setCustomName(const QString& value) { lockedWrite(m_mutex, m_customName, value); }

void Chat::setMuted(bool value, bool announce)
{
    if (m_muted.exchange(value) != value && announce)
        emit dataUpdated();
}

void Chat::setUnreadCount(int n, bool announce)
{
    m_unread.set(n);
    if (announce)
        emit dataUpdated();
}

void Chat::clearUnreadMessages()
{
    qDebug() << "void __thiscall Chat::clearUnreadMessages(void)" << getUnreadCount();
    m_unread.set(0);
    qDebug() << "chat unread" << getId() << getTotalUnreadCount();
    emit clearReadAlert();
    emit dataUpdated();
}

// Signals are sent only when the count really went down; ids it does not hold cause no update.
void Chat::forgetUnread(QList<quint64> serverIds, QList<quint64> events, quint64 eventId)
{
    const UnreadCount::From from = countedAfter(eventId) ? UnreadCount::From::Arrived : UnreadCount::From::Any;
    if (m_unread.forget(serverIds, events, from) != 0)
        unreadLost();
}

void Chat::forgetUnstoredUnread(int gone, QList<quint64> storedUnread, quint64 eventId)
{
    if (!countedAfter(eventId) && m_unread.forgetUnstored(gone, storedUnread) != 0)
        unreadLost();
}

// With the newest event of the chat record at 50, events 40 and 50 give true and 51 gives false.
// An unknown event (0) gives false, so the count may then lose messages from any of its parts.
bool Chat::countedAfter(quint64 eventId) const
{
    return eventId != 0 && eventId <= getLastMessageEventId();
}

void Chat::unreadLost()
{
    // The tray shows the new total.
    emit clearReadAlert();
    emit dataUpdated();
}

QMap<quint32, QSharedPointer<User>> Chat::getParticipants() const { return lockedRead(m_mutex, m_participants); }
void Chat::setParticipants(const QMap<quint32, QSharedPointer<User>>& value) { lockedWrite(m_mutex, m_participants, value); }
QMap<quint32, QSharedPointer<User>> Chat::getFormerParticipants() const { return lockedRead(m_mutex, m_formerParticipants); }
void Chat::setFormerParticipants(const QMap<quint32, QSharedPointer<User>>& value) { lockedWrite(m_mutex, m_formerParticipants, value); }

void Chat::addParticipant(const QSharedPointer<User>& user)
{
    if (!user)
        return;
    {
        QMutexLocker lock(&m_mutex);
        m_participants.insert(user->getId(), user);
    }
    // Changed device keys drop the chat key, so the next message makes one wrapped for the new set
    // of devices. UniqueConnection lets the same user be added twice without the slots running
    // twice, and the queued connection below runs sendHeldMessages only after the user's own code
    // has returned.
    connect(user.data(), &User::keysChanged, this, &Chat::clearKey, Qt::UniqueConnection);
    connect(user.data(), &User::devicesArrived, this, &Chat::sendHeldMessages,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
}

void Chat::addFormerParticipant(const QSharedPointer<User>& user)
{
    if (!user)
        return;
    QMutexLocker lock(&m_mutex);
    m_formerParticipants.insert(user->getId(), user);
}

// The user moves to the former participants, so getParticipant and getUserName still find the
// author of older messages; an unknown id returns null and changes nothing. sendHeldMessages has
// to be queued: the mutex is still locked here and is not recursive, and a direct call would lock
// it again in getParticipants and hang.
QSharedPointer<User> Chat::removeParticipant(uint id)
{
    QMutexLocker lock(&m_mutex);
    const QSharedPointer<User> user = m_participants.take(id);
    if (user)
        m_formerParticipants.insert(id, user);
    // Messages held for this member's devices no longer wait for them.
    if (user && user->areDevicesPending())
        QMetaObject::invokeMethod(this, &Chat::sendHeldMessages, Qt::QueuedConnection);
    return user;
}

// Current members come first, then former ones; null when the id is in neither map.
QSharedPointer<User> Chat::getParticipant(uint id) const
{
    QMutexLocker lock(&m_mutex);
    const QSharedPointer<User> user = m_participants.value(id);
    return user ? user : m_formerParticipants.value(id);
}

QSharedPointer<User> Chat::firstParticipant() const
{
    QMutexLocker lock(&m_mutex);
    return m_participants.isEmpty() ? QSharedPointer<User>() : m_participants.first();
}

// 0 for a group, which has no single partner; the own id for the chat with oneself.
uint Chat::getUserId() const
{
    if (isGroup())
        return 0;
    const QSharedPointer<User> partner = firstParticipant();
    return partner ? partner->getId() : User::getMyId();
}

// A custom name wins over the chat's own name; only when both are empty is a name derived from the
// members.
QString Chat::getName() const
{
    for (const QString& name : {getCustomName(), getChatName()}) {
        if (!name.isEmpty())
            return name;
    }
    const QSharedPointer<User> partner = firstParticipant();
    if (!partner)
        return User::getMyName();
    // The number stays between 0001 and 9999: id 7 gives 0008, id 12345 gives 2347 (12345 % 9999
    // is 2346, plus 1). Ids that are 9999 apart therefore share a name.
    if (isGroup())
        return tr("Group chat %0").arg(getId() % 9999 + 1, 4, 10, QLatin1Char('0'));
    return partner->getName();
}

QString Chat::getUserName(uint id) const
{
    const QSharedPointer<User> user = getParticipant(id);
    return user ? user->getName() : unknownUserName(id);
}

QString Chat::unknownUserName(uint id)
{
    return tr("User%0").arg(id);
}

bool Chat::isOnline() const
{
    if (isGroup())
        return true;
    const QSharedPointer<User> partner = firstParticipant();
    // The chat with oneself follows the connection to the server, which the
    // protocol client does not offer to the model yet.
    return partner ? partner->isOnline() : false;
}

// A member without a signing key does not count against the chat, and a chat without participants
// returns true, as all_of does for an empty range.
bool Chat::isTrusted() const
{
    const QMap<quint32, QSharedPointer<User>> members = getParticipants();
    return std::all_of(members.cbegin(), members.cend(), [](const QSharedPointer<User>& user) {
        return user->isTrusted() || user->getSigningKey().isEmpty();
    });
}

// Also takes system messages and own new uploads. The ids, counts and last activity are brought up
// to date before messageReceived, so its receivers read current values.
void Chat::addReceivedMessage(QSharedPointer<Message> m)
{
    if (!m)
        return;
    const quint64 serverId = m->getServerId(true);
    m_history->noteArrived(serverId);
    raiseTo<quint64>(m_lastMessageId, serverId);
    // Own messages that are not Read are noted by id as well, but only those of others raise the
    // count.
    if (m->getStatus() != Message::Read) {
        m_unreadIds.insert(serverId);
        if (!m->isMine())
            m_unread.arrived(serverId);
    }
    raiseTo<quint64>(m_lastActive, quint64(std::max<qint64>(0, m->getDate().toMSecsSinceEpoch())));
    // Uploading is excluded because sendFile passes its new message through here too, and that
    // file comes from this machine.
    if (m->isFile() && !m->isFileTransferFinished() && m->getStatus() != Message::Uploading
        && GlobalSettings::exists() && GlobalSettings::instance()->fFilesAutoload())
        downloadFile(m);
    emit messageReceived(m);
}

void Chat::addSystemMessage(QByteArray json, qulonglong message_id, uint fromId)
{
    MessageStore* store = ModelServices::messageStore();
    if (!store) {
        qWarning() << "Chat::addSystemMessage: no message store";
        return;
    }
    NewMessage row;
    row.chatId = getId();
    row.text = json;
    row.date = now();
    // An event caused by the own account is stored as Read, so addReceivedMessage does not count
    // it; one caused by someone else arrives as unread.
    row.status = fromId == User::getMyId() ? Message::Read : Message::Delivered;
    row.serverId = message_id;
    row.fromId = fromId;
    row.system = true;
    row.verified = true;
    Message* created = store->createNewMessage(row);
    if (!created)
        return;
    addReceivedMessage(QSharedPointer<Message>(created, deleteLaterDeleter));
}

// The wrapped copies belong to m_key alone, so both are cleared together.
void Chat::clearKey()
{
    m_key.clear();
    m_undeliveredKeys.clear();
}

// Held messages, unanswered ones and running transfers are kept. The next message to be encrypted
// makes a new key.
void Chat::reconnect()
{
    m_unreadIds.clear();
    clearKey();
    m_history->reset();
}

void Chat::updateMessageLifetimes(QMap<quint64, quint32> lifetimes) { emit messagesLifitimeUpdated(lifetimes); }

void Chat::updateData()
{
    emit dataUpdated();
}

void Chat::removeMessages(QList<quint64> ids)
{
    for (quint64 id : ids) {
        m_unreadIds.remove(id);
        if (m_transferringMessages.remove(id))
            emit cancleTransfer(id);
    }
    if (ids.contains(getLastMessageId()))
        updateLastMessageId();
    emit messagesRemoved(ids);
}

void Chat::updateLastMessageId()
{
    MessageStore* store = ModelServices::messageStore();
    if (!store) {
        qWarning() << "Chat::updateLastMessageId: no message store";
        return;
    }
    const QSharedPointer<Message> newest = store->getLastMessage(getId());
    const quint64 newestId = newest ? newest->getServerId(true) : 0;
    // No stored message has a server id: the last id stays as it is and updateLastMessage passes
    // it on to the receivers.
    if (newestId == 0) {
        emit updateLastMessage(getId(), getLastMessageId());
        return;
    }
    // Unlike raiseTo this can lower the id. If 120 was removed and the newest stored message is
    // 118, the id becomes 118 only when the store knows of no gap between them; otherwise it stays
    // 120.
    if (store->getGaps(getId(), getLastMessageId(), newestId).isEmpty())
        setLastMessageId(newestId);
}

void Chat::updateMessageStatus(QMap<quint64, Message::Status> statusList)
{
    for (auto it = statusList.cbegin(); it != statusList.cend(); ++it)
        m_unreadIds.remove(it.key());
    emit messagesStatusChanged(statusList);
}

// The server has accepted the message, so it no longer counts as unanswered. Replies may come out
// of order: 101 followed by 100 leaves the last id at 101.
void Chat::setServerMsgId(qulonglong localId, qulonglong serverId)
{
    m_outgoing.remove(localId);
    m_history->noteArrived(serverId);
    raiseTo<quint64>(m_lastMessageId, serverId);
    emit messageServerIdReceived(localId, serverId);
}

void Chat::setMessageErrorStatus(qulonglong localId)
{
    m_outgoing.remove(localId);
    emit messageError(localId);
}

void Chat::setMessageEdited(QByteArray newText, qulonglong serverId, bool verified)
{
    emit messageEditFinished(newText, serverId, verified);
}

void Chat::setHistoryClearedUpTo(qulonglong serverId)
{
    emit historyCleared(serverId);
}

void Chat::cancleFileTransfer(qulonglong id)
{
    emit cancleTransfer(id);
}

// Does nothing when the message is no file, is already being transferred or has its file on disk.
// A description that cannot be used puts the error on the message and starts no transfer.
void Chat::downloadFile(QSharedPointer<Message> message)
{
    if (!message || !message->isFile())
        return;
    const quint64 localId = message->getId();
    if (m_transferringMessages.contains(localId)) {
        qDebug() << "Already downloaded" << message->getServerId();
        return;
    }
    // A finished file is opened where it is, never fetched a second time.
    if (message->hasLocalFile()) {
        qDebug() << "File of message" << message->getServerId() << "is already on disk";
        return;
    }
    const FileDescription description = FileDescription::parse(message->getText());
    const QString error = description.downloadError();
    if (!error.isEmpty()) {
        qWarning() << "Chat::downloadFile: not downloading message" << localId << error;
        message->setFileTranserError(tr("The file cannot be downloaded: %0").arg(error));
        return;
    }
    // Entered before the request goes out: the entry keeps the message alive during the transfer
    // and makes a second call for it return early.
    m_transferringMessages.insert(localId, message);
    Message* m = message.data();
    // A finished download is not a finished upload: nothing is sent again.
    disconnect(m, &Message::fileTransferFinished, this, &Chat::onFileTranferFinished);
    // Either end of the download removes the table entry, so a failed one can be started again.
    // The unique connections keep such a retry from running the slot twice.
    connect(m, &Message::fileTransferFinished, this, &Chat::removeTransferingMessage, Qt::UniqueConnection);
    connect(m, &Message::fileTransferError, this, &Chat::removeTransferingMessage, Qt::UniqueConnection);
    emit downloadFileRequest(description.safeFileName(), description.id(), message,
                             qlonglong(description.size()), description.key(), description.iv());
}

void Chat::removeTransferingMessage(qulonglong id)
{
    m_transferringMessages.remove(id);
}

void Chat::sendFileAsync(QString filepath)
{
    QMetaObject::invokeMethod(this, [this, filepath] { sendFile(filepath); }, Qt::QueuedConnection);
}

// Each call draws a new key, IV and id, so sending the same file twice gives two independent
// uploads. The message text is the file's description, which resendFile later parses to get the
// same values back.
void Chat::sendFile(QString filepath)
{
    SecureBuffer key(kFileKeySize);
    SecureBuffer iv(kFileIvSize);
    randombytes_buf(key.data(), key.size());
    randombytes_buf(iv.data(), iv.size());
    const QString fileId = getRandomString(kFileIdLength);
    qDebug() << "Chat::sendFile" << QThread::currentThreadId();
    const QByteArray keyBytes(key.data(), int(key.size()));
    const QByteArray ivBytes(iv.data(), int(iv.size()));
    // Takes what follows the last slash and replaces colons: "/tmp/12:30.txt" becomes "12.30.txt".
    // Without a slash lastIndexOf gives -1, and mid(0) keeps the whole string.
    const QString name = filepath.mid(filepath.lastIndexOf(QLatin1Char('/')) + 1).replace(QLatin1Char(':'), QLatin1Char('.'));
    const QByteArray text = FileDescription::build(fileId, name, quint64(QFileInfo(filepath).size()), keyBytes, ivBytes);
    MessageStore* store = ModelServices::messageStore();
    // A missing store and a refused row both end as null, and the upload is not started.
    Message* created = store ? store->createNewMessage(ownFileRow(text, Message::Uploading, 0.0f, filepath)) : nullptr;
    if (!created) {
        qWarning() << "Chat::sendFile: no message row for" << filepath;
        return;
    }
    const QSharedPointer<Message> m(created, deleteLaterDeleter);
    m->setFilePath(filepath);
    m->setTransferring();
    addReceivedMessage(m);
    // Tracked before uploadFile is emitted, so that even an upload ending at once finds its
    // message in the table.
    trackUpload(m);
    emit uploadFile(filepath, fileId, m, keyBytes, ivBytes);
}

void Chat::sendExistingFileAsync(QString filepath, QByteArray text)
{
    QMetaObject::invokeMethod(this, [this, filepath, text] { sendExistingFile(filepath, text); },
                              Qt::QueuedConnection);
}

// Nothing has to be uploaded, so the row starts as Sending with full progress and goes straight to
// sendMessage. It is shown through messageReceived directly, without the counting and download
// checks of addReceivedMessage.
void Chat::sendExistingFile(QString filepath, QByteArray text)
{
    MessageStore* store = ModelServices::messageStore();
    Message* created = store ? store->createNewMessage(ownFileRow(text, Message::Sending, 1.0f, filepath)) : nullptr;
    if (!created)
        return;
    const QSharedPointer<Message> m(created, deleteLaterDeleter);
    m->setFilePath(filepath);
    emit messageReceived(m);
    sendMessage(m);
}

void Chat::resendFile(QSharedPointer<Message> message)
{
    if (!message)
        return;
    const FileDescription description = FileDescription::parse(message->getText());
    if (!description.isValid())
        return;
    trackUpload(message);
    emit uploadFile(message->getFilePath(), description.id(), message, description.key(), description.iv());
}

void Chat::resumeUpload(QSharedPointer<Message> stored)
{
    if (!stored || !stored->isFile() || m_transferringMessages.contains(stored->getId()))
        return;
    // The file is already on the service and only its message was left unsent, so no second upload
    // is started.
    if (stored->isFileTransferFinished()) {
        resendMessage(stored);
        return;
    }
    const QSharedPointer<Message> shown = m_outgoing.value(stored->getId()).toStrongRef();
    const QSharedPointer<Message> m = shown ? shown : stored;
    m->setFileTranserError(QString(), true);
    resendFile(m);
}

// The transfer table holds the strong reference for the length of the upload, m_outgoing a weak
// one by which resumeUpload and resendMessage find this instance. Unlike a download, a finished
// upload leads to onFileTranferFinished, which sends the message.
void Chat::trackUpload(const QSharedPointer<Message>& m)
{
    m_transferringMessages.insert(m->getId(), m);
    m_outgoing.insert(m->getId(), m);
    connect(m.data(), &Message::fileTransferFinished, this, &Chat::onFileTranferFinished, Qt::UniqueConnection);
    connect(m.data(), &Message::fileTransferError, this, &Chat::removeTransferingMessage, Qt::UniqueConnection);
}

// take() removes the entry as it reads it, so a repeated signal for the same id finds null and
// sends nothing. The queued lambda holds the shared pointer and keeps the message alive until
// sendMessage enters it in m_outgoing again.
void Chat::onFileTranferFinished(qulonglong oldId)
{
    const QSharedPointer<Message> m = m_transferringMessages.take(oldId);
    // The message goes on under its new id.
    m_outgoing.remove(oldId);
    if (m)
        QMetaObject::invokeMethod(this, [this, m] { sendMessage(m); }, Qt::QueuedConnection);
}

// The callers differ in status and progress: Uploading with 0.0 for a file still to be uploaded,
// Sending with 1.0 for one already on the service.
NewMessage Chat::ownFileRow(const QByteArray& text, Message::Status status, float progress,
                            const QString& filepath) const
{
    NewMessage row;
    row.chatId = getId();
    row.text = text;
    row.date = now();
    row.status = status;
    row.lifetime = getMessagesLifetime();
    row.fileProgress = progress;
    row.fromId = User::getMyId();
    row.filePath = filepath;
    row.verified = true;
    return row;
}
