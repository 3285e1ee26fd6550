#include "model/Chat.h"

#include "core/GlobalSettings.h"
#include "core/Helpers.h"
#include "model/FileDescription.h"
#include "model/ModelServices.h"
#include "model/User.h"
#include "protocol/NetworkManager.h"

#include <QDateTime>
#include <QDebug>
#include <QMutexLocker>

#include <algorithm>
#include <limits>

std::atomic<int> Chat::s_totalUnreadCount{0};

namespace {

// Guards the total together with the epoch that clearTotalUnreadCount starts.
QMutex s_unreadMutex;
quint64 s_unreadEpoch = 0;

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

Chat::Chat(QSharedPointer<User> user, QObject* parent)
    : QObject(parent)
{
    if (user && user->getId() != User::getMyId())
        m_participants.insert(user->getId(), user);
    connectSignals();
}

Chat::Chat(QList<QSharedPointer<User>> members, QObject* parent)
    : QObject(parent)
{
    m_group.store(members.size() > 1);
    for (const QSharedPointer<User>& member : members)
        addParticipant(member);
    connectSignals();
}

Chat::~Chat()
{
    changeUnreadCount(0, false);
}

void Chat::connectSignals()
{
    // The calls into the protocol client and the file transfer that go out of
    // the chat are connected where those services live (see the wiring notes).
    if (NetworkManager::exists())
        connect(NetworkManager::instance(), &NetworkManager::connected, this, &Chat::reconnect,
                Qt::QueuedConnection);
}

QString Chat::getChatName() const
{
    QMutexLocker lock(&m_mutex);
    return m_name;
}

void Chat::setChatName(const QString& value)
{
    QMutexLocker lock(&m_mutex);
    m_name = value;
}

QString Chat::getCustomName() const
{
    QMutexLocker lock(&m_mutex);
    return m_customName;
}

void Chat::setCustomName(const QString& value)
{
    QMutexLocker lock(&m_mutex);
    m_customName = value;
}

void Chat::setMuted(bool value)
{
    if (m_muted.exchange(value) != value)
        emit dataUpdated();
}

void Chat::changeUnreadCount(int value, bool relative)
{
    QMutexLocker lock(&s_unreadMutex);
    const qint64 current = m_unreadCount.load();
    const qint64 counted = m_unreadEpoch == s_unreadEpoch ? current : 0;
    const qint64 target = std::clamp<qint64>(relative ? current + value : value, 0,
                                             std::numeric_limits<int>::max());
    const qint64 total = qint64(s_totalUnreadCount.load()) + target - counted;
    s_totalUnreadCount.store(int(std::clamp<qint64>(total, 0, std::numeric_limits<int>::max())));
    m_unreadCount.store(int(target));
    m_unreadEpoch = s_unreadEpoch;
}

void Chat::setUnreadCount(int n)
{
    changeUnreadCount(n, false);
    emit dataUpdated();
}

void Chat::clearTotalUnreadCount()
{
    QMutexLocker lock(&s_unreadMutex);
    s_totalUnreadCount.store(0);
    ++s_unreadEpoch;
}

void Chat::clearUnreadMessages()
{
    qDebug() << "void __thiscall Chat::clearUnreadMessages(void)" << getUnreadCount();
    changeUnreadCount(0, false);
    qDebug() << "chat unread" << getId() << getTotalUnreadCount();
    emit clearReadAlert();
    emit dataUpdated();
}

QMap<quint32, QSharedPointer<User>> Chat::getParticipants() const
{
    QMutexLocker lock(&m_mutex);
    return m_participants;
}

void Chat::setParticipants(const QMap<quint32, QSharedPointer<User>>& value)
{
    QMutexLocker lock(&m_mutex);
    m_participants = value;
}

QMap<quint32, QSharedPointer<User>> Chat::getFormerParticipants() const
{
    QMutexLocker lock(&m_mutex);
    return m_formerParticipants;
}

void Chat::setFormerParticipants(const QMap<quint32, QSharedPointer<User>>& value)
{
    QMutexLocker lock(&m_mutex);
    m_formerParticipants = value;
}

void Chat::addParticipant(const QSharedPointer<User>& user)
{
    if (!user)
        return;
    {
        QMutexLocker lock(&m_mutex);
        m_participants.insert(user->getId(), user);
    }
    connect(user.data(), &User::keysChanged, this, &Chat::clearKey, Qt::UniqueConnection);
}

void Chat::addFormerParticipant(const QSharedPointer<User>& user)
{
    if (!user)
        return;
    QMutexLocker lock(&m_mutex);
    m_formerParticipants.insert(user->getId(), user);
}

QSharedPointer<User> Chat::removeParticipant(uint id)
{
    QMutexLocker lock(&m_mutex);
    const QSharedPointer<User> user = m_participants.take(id);
    if (user)
        m_formerParticipants.insert(id, user);
    return user;
}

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

uint Chat::getUserId() const
{
    if (isGroup())
        return 0;
    const QSharedPointer<User> partner = firstParticipant();
    return partner ? partner->getId() : User::getMyId();
}

QString Chat::getName() const
{
    for (const QString& name : {getCustomName(), getChatName()}) {
        if (!name.isEmpty())
            return name;
    }
    const QSharedPointer<User> partner = firstParticipant();
    if (!partner)
        return User::getMyName();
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

bool Chat::isTrusted() const
{
    const QMap<quint32, QSharedPointer<User>> members = getParticipants();
    return std::all_of(members.cbegin(), members.cend(), [](const QSharedPointer<User>& user) {
        return user->isTrusted() || user->getSigningKey().isEmpty();
    });
}

void Chat::addReceivedMessage(QSharedPointer<Message> m)
{
    if (!m)
        return;
    const quint64 serverId = m->getServerId(true);
    raiseTo<quint64>(m_lastMessageId, serverId);
    if (m->getStatus() != Message::Read) {
        m_unreadIds.insert(serverId);
        if (!m->isMine())
            changeUnreadCount(1, true);
    }
    raiseTo<quint64>(m_lastActive, quint64(std::max<qint64>(0, m->getDate().toMSecsSinceEpoch())));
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
    const bool mine = fromId == User::getMyId();
    const qint64 date = QDateTime::currentMSecsSinceEpoch() - User::getTimeDifference();
    Message* created = store->createNewMessage(getId(), json, date, mine ? Message::Read : Message::Delivered,
                                               message_id, 0, 0.0f, fromId, QString(), true, false, true,
                                               false);
    if (!created)
        return;
    addReceivedMessage(QSharedPointer<Message>(created, deleteLaterDeleter));
}

void Chat::clearKey()
{
    m_key.clear();
}

void Chat::reconnect()
{
    m_unreadIds.clear();
    clearKey();
    m_historyRequests.clear();
    m_requestInProgress = false;
}

void Chat::updateData()
{
    emit dataUpdated();
}

void Chat::removeMessages(QList<quint64> ids)
{
    for (quint64 id : ids) {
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
    if (newestId == 0) {
        emit updateLastMessage(getId(), getLastMessageId());
        return;
    }
    if (store->getGaps(getId(), getLastMessageId(), newestId).isEmpty())
        setLastMessageId(newestId);
}

void Chat::updateMessageStatus(QMap<quint64, Message::Status> statusList)
{
    for (auto it = statusList.cbegin(); it != statusList.cend(); ++it)
        m_unreadIds.remove(it.key());
    emit messagesStatusChanged(statusList);
}

void Chat::setServerMsgId(qulonglong localId, qulonglong serverId)
{
    raiseTo<quint64>(m_lastMessageId, serverId);
    emit messageServerIdReceived(localId, serverId);
}

void Chat::setMessageErrorStatus(qulonglong localId)
{
    emit messageError(localId);
}

void Chat::setMessageEdited(QByteArray newText, qulonglong serverId)
{
    emit messageEditFinished(newText, serverId);
}

void Chat::setHistoryClearedUpTo(qulonglong serverId)
{
    emit historyCleared(serverId);
}

void Chat::cancleFileTransfer(qulonglong id)
{
    emit cancleTransfer(id);
}

void Chat::downloadFile(QSharedPointer<Message> message)
{
    if (!message || !message->isFile())
        return;
    const quint64 localId = message->getId();
    if (m_transferringMessages.contains(localId)) {
        qDebug() << "Already downloaded" << message->getServerId();
        return;
    }
    const FileDescription description = FileDescription::parse(message->getText());
    const QString error = description.downloadError();
    if (!error.isEmpty()) {
        qWarning() << "Chat::downloadFile: not downloading message" << localId << error;
        message->setFileTranserError(tr("The file cannot be downloaded: %0").arg(error));
        return;
    }
    m_transferringMessages.insert(localId, message);
    Message* m = message.data();
    connect(m, &Message::fileTransferFinished, this, &Chat::removeTransferingMessage, Qt::UniqueConnection);
    connect(m, &Message::fileTransferError, this, &Chat::removeTransferingMessage, Qt::UniqueConnection);
    emit downloadFileRequest(description.safeFileName(), description.id(), message,
                             qlonglong(description.size()), description.key(), description.iv());
}

void Chat::removeTransferingMessage(qulonglong id)
{
    m_transferringMessages.remove(id);
}
