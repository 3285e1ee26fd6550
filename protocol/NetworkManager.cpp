/*
 * Builds the parts of the protocol client, connects them to one another and passes the
 * application's calls on to them. Text from the socket goes to the request channel; what no
 * request waits for is routed as a push, provided the account is authorised. The parts build on
 * each other: messaging takes the keys of the account's session, and history takes the context and
 * the owed reports of messaging. Storage is handed over separately by setStorage, which gives the
 * parts their tables or, with null, takes them away.
 */
#include "protocol/NetworkManager.h"

#include "core/GlobalSettings.h"
#include "core/SecureBuffer.h"
#include "model/StickerManager.h"
#include "protocol/JsonNumbers.h"
#include "protocol/LargeMessageUpkeep.h"
#include "protocol/StorageWatch.h"
#include "protocol/MessagingService.h"
#include "protocol/OversizeReply.h"
#include "protocol/PushRouter.h"
#include "protocol/RequestChannel.h"
#include "protocol/connection/ConnectionLifecycle.h"
#include "protocol/messaging/PushBatch.h"
#include "protocol/messaging/UserSearch.h"
#include "protocol/history/HistoryService.h"
#include "protocol/account/AccountSession.h"
#include "protocol/account/Devices.h"
#include "protocol/account/KeyUpdate.h"
#include "protocol/account/PasswordChange.h"
#include "protocol/account/PinCodes.h"
#include "protocol/stickers/StickerRequests.h"
#include "transport/files/FileTransferer.h"
#include "storage/SQLiteManager.h"
#include "transport/WebSocket.h"

#include <QAbstractSocket>
#include <QDateTime>
#include <QNetworkProxy>

#include <algorithm>
#include <thread>

// The order of the steps matters: the channel exists before the connection that works on it, the
// router and the batch before the setUp calls that use them, and setParts follows those calls
// because it takes the parts they create.
NetworkManager::NetworkManager(QObject* parent)
    : QObject(parent)
{
    // Queued connections copy their arguments into events, for which Qt must know these types by
    // name.
    qRegisterMetaType<QAbstractSocket::SocketState>("QAbstractSocket::SocketState");
    qRegisterMetaType<QNetworkProxy>("QNetworkProxy");
    // One hardware thread stays free for the rest of the program: 8 threads give a pool of 7.
    // hardware_concurrency may return 0 when it cannot tell; the pool is then 1.
    m_poolSize = std::max(1, int(std::thread::hardware_concurrency()) - 1);

    // The channel is built before the connection, so its sender looks the socket up through
    // m_connection at the time of each call instead of capturing it. Without a socket it answers
    // 0.
    m_channel = std::make_unique<RequestChannel>(
        [this](const QByteArray& frame, bool carriesSecrets, quint64 resendKey) -> quint64 {
            WebSocket* socket = m_connection->socket();
            return socket ? socket->sendTextMessage(frame, !carriesSecrets, resendKey) : 0;
        },
        [this](const QJsonObject& reply) { defaultReplyHandler(reply); });
    m_connection = new ConnectionLifecycle(*m_channel, this);
    WebSocket* socket = m_connection->socket();
    socket->setOversizeKeys(OversizeReply::scanKeys());
    m_router = std::make_unique<PushRouter>();
    // A reply costs its own commit: the burst of pushes before it is committed first.
    m_batch = new PushBatch(this);
    m_channel->setBeforeReply([this] { m_batch->commit(); });
    connect(this, &NetworkManager::serverAnswer, this, &NetworkManager::onServerAnswer);
    connect(socket, &WebSocket::textMessageReceived, this, &NetworkManager::replyReceived);
    connect(socket, &WebSocket::messageTooLarge, this, &NetworkManager::onMessageTooLarge);
    // After the handlers above: a large message is done when these run.
    m_upkeep = new LargeMessageUpkeep([this] {
        // Looked up when the release runs, not when it is set up: by then setStorage may have put
        // another database in place, or none.
        if (m_database)
            m_database->releaseCache();
    }, this);
    // Qt runs the slots of a signal in the order they were connected, so this one follows
    // replyReceived. The size counts UTF-16 units, which for plain ASCII JSON equals the bytes.
    connect(socket, &WebSocket::textMessageReceived, m_upkeep,
            [this](const QString& text) { m_upkeep->handled(text.size()); });
    // A dropped message has no text to measure; its size is taken from the summary, and one
    // without "bytes" counts as 0 and starts no wait.
    connect(socket, &WebSocket::messageTooLarge, m_upkeep, [this](const QJsonObject& summary) {
        m_upkeep->handled(summary.value(QLatin1String("bytes")).toVariant().toLongLong());
    });
    connect(socket, &WebSocket::sent, this, [this](quint64 first, quint64 last) { m_channel->uploadEnded(first, last); });
    // The socket is told by the same resendKey it was given along with the frame. As in the sender
    // above, it is looked up anew and may be gone.
    m_channel->setSettled([this](quint64 resendKey) {
        if (WebSocket* current = m_connection->socket())
            current->messageSettled(resendKey);
    });
    ConnectionLifecycle* life = m_connection;
    connect(life, &ConnectionLifecycle::reconnecting, this, &NetworkManager::reconnecting);
    connect(life, &ConnectionLifecycle::connected, this, &NetworkManager::connected);
    connect(life, &ConnectionLifecycle::disconnected, this, &NetworkManager::disconnected);
    connect(life, &ConnectionLifecycle::closed, this, &NetworkManager::closed);
    connect(life, &ConnectionLifecycle::serverAnswer, this, &NetworkManager::serverAnswer);
    // The manager listens to its own signal, which the session's loginComplete feeds, so its own
    // follow-up and the outside receivers start from the same event.
    connect(this, &NetworkManager::loginComplete, this, &NetworkManager::onloginComplete);

    setUpAccount();
    setUpMessaging();
    setUpHistory();
    setUpStorageWatch();
    // The session, messaging and history exist from here on; setting the parts any earlier would
    // hand over pointers not yet filled.
    m_connection->setParts({m_session, m_messaging, m_history, m_batch});

    // The sticker manager, on its own thread, takes the configurations the server sends.
    if (StickerManager* stickers = StickerManager::instance()) {
        // Because the receiver lives on another thread, Qt queues these calls and the sticker
        // manager handles them in its own event loop.
        connect(this, &NetworkManager::stickersConfigReceived, stickers, &StickerManager::onConfigReceived);
        connect(this, &NetworkManager::stickersConfigured, stickers, &StickerManager::onStickersConfigured);
    }
    GlobalSettings* settings = GlobalSettings::instance();
    if (settings) {
        // Queued, so that a proxy set from another thread is applied on the socket's thread. The
        // signal tells of later changes only, hence the direct call with the present proxy after
        // it.
        connect(settings, &GlobalSettings::proxySet, socket,
                qOverload<const QNetworkProxy&, bool>(&WebSocket::setProxy), Qt::QueuedConnection);
        socket->setProxy(settings->proxy(), false);
    }
}

// The commit listener holds a plain pointer to m_storageWatch, which is a child of this object and
// goes with it. The database belongs to the storage and can live longer, so the listener is taken
// out before a later commit could call a destroyed watch.
NetworkManager::~NetworkManager()
{
    if (m_database)
        m_database->setCommitListener({});
}

// Creates the account's parts in the order they need one another: the session takes the devices,
// and the password change takes the session's keys. Their signals are joined to signals of the
// manager, so that windows can connect to the manager without knowing the parts.
void NetworkManager::setUpAccount()
{
    m_devices = new Devices(*m_channel, this);
    m_pinCodes = new PinCodes(*m_channel, this);
    m_session = new AccountSession(*m_channel, *m_devices, this);
    m_passwordChange = new PasswordChange(*m_channel, m_session->keys(), this);
    StickerManager* stickers = StickerManager::instance();
    // Callbacks instead of two numbers, so that each use reads the sticker manager's present
    // values. Without a sticker manager both answer 0.
    m_stickers = new StickerRequests(
        *m_channel,
        {[stickers] { return stickers ? stickers->getLastUpdated() : 0u; },
         [stickers] { return stickers ? stickers->getLastConfigured() : 0u; }},
        this);
    // The parts name the pushes they handle themselves, which is why defaultReplyHandler needs no
    // list of events.
    m_devices->registerPushes(*m_router);
    m_pinCodes->registerPushes(*m_router);
    m_session->registerPushes(*m_router);
    m_stickers->registerPushes(*m_router);

    connect(m_devices, &Devices::devicesUpdated, this, &NetworkManager::devicesUpdated);
    PasswordChange* change = m_passwordChange;
    connect(change, &PasswordChange::eddsaGenerationStart, this, &NetworkManager::eddsaGenerationStart);
    connect(change, &PasswordChange::eddsaGenerationFinished, this, &NetworkManager::eddsaGenerationFinished);
    connect(change, &PasswordChange::passwordReplaced, m_session, &AccountSession::dropPassword);
    // A changed signing key goes out through the session as a key update with this one field set;
    // the other fields keep their defaults.
    connect(change, &PasswordChange::signingKeyChanged, m_session,
            [this] {
                KeyUpdate update;
                update.sendSigningKey = true;
                m_session->updateKeys(update);
            });
    connect(m_stickers, &StickerRequests::stickersConfigured, this, &NetworkManager::stickersConfigured);
    connect(m_stickers, &StickerRequests::stickersConfigReceived, this, &NetworkManager::stickersConfigReceived);
    AccountSession* s = m_session;
    connect(s, &AccountSession::serverAnswer, this, &NetworkManager::serverAnswer);
    connect(s, &AccountSession::loginComplete, this, &NetworkManager::loginComplete);
    connect(s, &AccountSession::eddsaGenerationStart, this, &NetworkManager::eddsaGenerationStart);
    connect(s, &AccountSession::eddsaGenerationFinished, this, &NetworkManager::eddsaGenerationFinished);
    // The session is built without the connection, so what it wants of it goes out as signals, and
    // the lifecycle decides when to connect.
    connect(s, &AccountSession::retryWanted, m_connection, &ConnectionLifecycle::retryLater);
    connect(s, &AccountSession::reconnectWanted, m_connection, &ConnectionLifecycle::reconnectAfterLogOut);
    connect(s, &AccountSession::accountDataCleared, m_connection, &ConnectionLifecycle::allowReconnect);
    // The parts' own signals that the front declares.
    connect(s, &AccountSession::loggedin, this, &NetworkManager::loggedin);
    connect(s, &AccountSession::loggedout, this, &NetworkManager::loggedout);
    connect(s, &AccountSession::logouted, this, &NetworkManager::logouted);
    connect(s, &AccountSession::needPinCode, this, &NetworkManager::needPinCode);
    connect(s, &AccountSession::loginAvailable, this, &NetworkManager::loginAvailable);
    connect(change, &PasswordChange::passwordChanged, this, &NetworkManager::passwordChanged);
    connect(m_pinCodes, &PinCodes::pinCodeChanged, this, &NetworkManager::pinCodeChanged);
    connect(m_pinCodes, &PinCodes::pinSettingsUpdated, this, &NetworkManager::pinSettingsUpdated);
    connect(m_devices, &Devices::errorDeviceUpdated, this, &NetworkManager::errorDeviceUpdated);
    connect(m_devices, &Devices::deviceActivityChanged, this, &NetworkManager::deviceActivityChanged);
    connect(m_devices, &Devices::deviceSessionChanged, this, &NetworkManager::deviceSessionChanged);
}

void NetworkManager::setGuid(const QByteArray& guid) { m_session->setGuid(guid); }
void NetworkManager::setOldGuid(const QByteArray& guid) { m_session->setOldGuid(guid); }

void NetworkManager::setHardwareDeviceInfo(const QString& computerName, const QString& description)
{
    m_devices->setHardwareInfo(computerName, description);
}

bool NetworkManager::isAuthorised() const { return m_session->isAuthorised(); }
// Authorisation alone is not enough: without an open database the account counts as not signed in,
// even while the session still says it is authorised.
bool NetworkManager::isSignedIn() const { return isAuthorised() && m_database && m_database->isOpen(); }
bool NetworkManager::holdsPassword() const { return m_session->holdsPassword(); }
bool NetworkManager::holdsSigningKey() const { return !m_session->keys().signingSecret().isEmpty(); }
bool NetworkManager::holdsDeviceKey() const { return m_session->keys().deviceKey() != nullptr; }
int NetworkManager::pendingReplies() const { return m_channel->pending(); }

// --- framing ---------------------------------------------------------------

quint64 NetworkManager::sendRequest(QJsonObject& request, ReplyCallback callback)
{
    // The request is passed on by reference, so whatever the channel adds to it shows in the
    // caller's object too.
    return m_channel->send(request, std::move(callback));
}

// Two ways into the channel: this one takes the text as it came from the socket, the next an
// object that is already parsed.
void NetworkManager::replyReceived(const QString& text) { m_channel->receive(text); }
void NetworkManager::processServerReply(const QJsonObject& reply) { m_channel->dispatch(reply); }

void NetworkManager::secureLog(const QJsonObject& object, const QString& prefix)
{
    RequestChannel::secureLog(object, prefix);
}

void NetworkManager::hideString(QJsonObject& object) { RequestChannel::hideString(object); }
void NetworkManager::hideString(QJsonArray& array) { RequestChannel::hideString(array); }

void NetworkManager::onServerAnswer(const QString& text, bool ok)
{
    qDebug() << "Answer" << text << ok;
}

// A push, or a reply nobody waits for; an event no class registered for
// changes nothing, and none is applied without a signed-in account (after a
// log-out its database is closed).
void NetworkManager::defaultReplyHandler(const QJsonObject& reply)
{
    if (!m_session->isAuthorised())
        return;
    // The batch hears of the push before its handler runs, so that what the handler stores can
    // join the burst. The hook set with setBeforeReply commits that burst when a reply comes.
    m_batch->nextPush();
    m_router->route(reply);
}

// A message too large for the connection was dropped where it arrived: its
// request hears of it, or the handler of its push.
void NetworkManager::onMessageTooLarge(const QJsonObject& summary)
{
    // The channel is asked first, since a waiting request must hear of its lost reply even before
    // sign-in; true means that it took the summary. The authorisation check then covers the
    // pushes, as in defaultReplyHandler.
    if (m_channel->receiveTooLarge(summary) || !m_session->isAuthorised())
        return;
    // A reply no request waits for is no push.
    if (const quint64 requestId = JsonNumbers::id(summary, "request_id")) {
        // The event name comes from the server and may be long; 64 characters of it are enough for
        // the log.
        qWarning().noquote() << QStringLiteral("A reply to request %1 (event \"%2\") of %3 bytes was larger than the "
                                               "connection carries and no request waits for it; it is dropped")
                                    .arg(requestId)
                                    .arg(summary.value(QLatin1String("event")).toString().left(64))
                                    .arg(summary.value(QLatin1String("bytes")).toVariant().toLongLong());
        return;
    }
    // Cut short before its request_id: the answer of the pages that asked for what it named.
    if (m_messaging->context().pagesOut.answerCutShort(summary))
        return;
    // The same order as for a push of ordinary size: first the batch, then the handler.
    m_batch->pushArriving();
    m_router->routeTooLarge(summary);
}

// --- connection lifecycle (ConnectionLifecycle does the work) -----------------

void NetworkManager::open(const QUrl& url) { m_connection->open(url); }
int NetworkManager::endpointPort(const QUrl& url) { return ConnectionLifecycle::endpointPort(url); }
void NetworkManager::connectToServer() { m_connection->connectToServer(); }
void NetworkManager::reconnectToServer() { m_connection->reconnectToServer(); }
void NetworkManager::disconnectFromServer() { m_connection->disconnectFromServer(); }
void NetworkManager::close() { m_connection->close(); }
WebSocket* NetworkManager::webSocket() const { return m_connection->socket(); }
QUrl NetworkManager::endpoint() const { return m_connection->endpoint(); }
void NetworkManager::setCloseTimeoutForTesting(int ms) { m_connection->setCloseTimeoutForTesting(ms); }
void NetworkManager::setReplyDeadlineForTesting(int ms) { m_connection->setReplyDeadlineForTesting(ms); }

void NetworkManager::startLoop()
{
    QJsonObject request{{QStringLiteral("action"), QStringLiteral("start_while_true")}};
    sendRequest(request);
}

void NetworkManager::syncTime()
{
    QJsonObject request{{QStringLiteral("action"), QStringLiteral("get_time_difference")},
                        {QStringLiteral("client_time"), QDateTime::currentMSecsSinceEpoch()}};
    // The reply replaces the stored difference; one that lacks the value sets it to 0.
    sendRequest(request, [](const QJsonObject& reply) {
        User::setTimeDifference(qint64(reply.value(QLatin1String("time_difference")).toVariant().toULongLong()));
    });
}

// --- contacts and group chats ---------------------------------------------------

void NetworkManager::search(const QString& text) { m_userSearch->search(text); }
void NetworkManager::addContact(uint id) { m_messaging->addContact(id); }
void NetworkManager::createGroupChat(QList<quint32> ids, const QString& name)
{
    m_messaging->actions().createGroupChat(ids, name);
}
// A chat without a name goes through the overload above with a null string, so that there is one
// path for both.
void NetworkManager::createGroupChat(QList<quint32> ids) { createGroupChat(ids, QString()); }
void NetworkManager::addUsersToGroupChat(QList<quint32> ids, uint chatId)
{
    m_messaging->actions().addUsersToGroupChat(ids, chatId);
}
void NetworkManager::deleteUsersFromChat(QList<qint64> ids, qlonglong chatId)
{
    m_messaging->actions().deleteUsersFromChat(ids, chatId);
}
void NetworkManager::deleteContact(uint id) { m_messaging->actions().deleteContact(id); }
void NetworkManager::changeMute(uint chatId, bool newMuteState) { m_messaging->actions().changeMute(chatId, newMuteState); }
void NetworkManager::sendCustomNickname(qlonglong chatId, const QString& name)
{
    m_messaging->actions().sendCustomNickname(chatId, name);
}
void NetworkManager::sendDeleteTimerValue(uint chatId, uint seconds)
{
    m_messaging->actions().sendDeleteTimerValue(chatId, seconds);
}
void NetworkManager::setNickname(const QString& name) { m_messaging->actions().setNickname(name); }
void NetworkManager::setUsersForbiddenToDisplayImagesFrom() { m_messaging->actions().sendUsersAllowedToDisplayImages(); }
// The list is emitted, not returned, on the same signal that carries the answers to the user-list
// pushes. Its values are weak pointers, so a receiver has to check that a user still exists before
// using it.
void NetworkManager::getUserListAsync() { emit replyUserList(m_messaging->users()); }

// --- password, PIN codes and devices ---------------------------------------------
// The windows hand their secret buffers over; they are adopted at once, so
// that every path wipes them.

namespace {
// Takes over a raw buffer from the caller, who must not use or free it afterwards. A size of 0 or
// less gives an empty buffer, but the memory is still freed, with no bytes named for wiping
// because the length is unknown. The test comes before the cast, as -1 would turn into a huge
// std::size_t.
SecureBuffer adoptSecret(char* data, int size)
{
    if (size <= 0) {
        SecureBuffer::wipeAndFree(data, 0);
        return {};
    }
    return SecureBuffer::adopt(data, std::size_t(size));
}
} // namespace

void NetworkManager::changePassword(char* oldpass, int oldpass_len, char* newpass, int newpass_len)
{
    m_passwordChange->change(adoptSecret(oldpass, oldpass_len), adoptSecret(newpass, newpass_len));
}

// Differs from setdPinCode in the Kind alone. Both buffers are given up whether the code is
// switched on or off, so the caller has nothing to free in either case.
void NetworkManager::setPinCode(bool enable, char* pass, int passlen, char* pin, int pinlen)
{
    m_pinCodes->change(PinCodes::Kind::Pin, enable, adoptSecret(pass, passlen), adoptSecret(pin, pinlen));
}

void NetworkManager::setdPinCode(bool enable, char* pass, int passlen, char* dpin, int dpinlen)
{
    m_pinCodes->change(PinCodes::Kind::DestructionPin, enable, adoptSecret(pass, passlen),
                       adoptSecret(dpin, dpinlen));
}

void NetworkManager::getDeviceList() { m_devices->requestList(); }
void NetworkManager::deleteDevice(uint id, char* passkey, int passkey_len)
{
    m_devices->deleteDevice(id, adoptSecret(passkey, passkey_len));
}
void NetworkManager::lockDevice(uint id, char* passkey, int passkey_len)
{
    m_devices->lockDevice(id, adoptSecret(passkey, passkey_len));
}
void NetworkManager::lockNewDevices(bool disallow, char* passkey, int passkey_len)
{
    m_devices->lockNewDevices(disallow, adoptSecret(passkey, passkey_len));
}
// Unlocking a device or logging it out takes no passkey, unlike deleting or locking one.
void NetworkManager::unlockDevice(uint id) { m_devices->unlockDevice(id); }
void NetworkManager::closeSessionDevice(uint id) { m_devices->logDeviceOut(id); }

// --- contacts, keys and messages -------------------------------------------------

void NetworkManager::setUpMessaging()
{
    // Relies on m_batch and on m_session from setUpAccount. The service gets its sender and its
    // keys before it registers its pushes, so that a handler finds them in place.
    m_messaging = new MessagingService(this);
    m_messaging->setPushBatch(m_batch);
    // Messaging requests take the same way as those of the manager itself, through one channel
    // that matches the replies.
    m_messaging->setSender([this](QJsonObject& request, ReplyCallback callback) {
        return sendRequest(request, std::move(callback));
    });
    m_messaging->setBurstJoiner([this](quint64 requestId) { m_channel->joinBurst(requestId); });
    AccountKeys& keys = m_session->keys();
    // A pointer into the session's AccountKeys, not a copy: a signing key set or wiped later is
    // seen by messaging without another call.
    m_messaging->setSigningSecret(&keys.signingSecret());
    // The device key is asked for at each use, since a kept pointer could outlive a key that gets
    // replaced. The lambda's reference is bound to the AccountKeys object itself, not to the local
    // name, so it stays valid after this function returns, as long as the session lives.
    m_messaging->setDeviceKey([&keys] { return keys.deviceKey(); });
    m_messaging->registerPushes(*m_router);
    // Two degrees of clearing: the end of the session data drops the cached chat keys, while the
    // end of the account data clears the whole service, its users and chats included.
    connect(m_session, &AccountSession::sessionDataCleared, m_messaging, [this] { m_messaging->keyCache().clear(); });
    connect(m_session, &AccountSession::accountDataCleared, m_messaging, &MessagingService::clear);
    m_userSearch = new UserSearch(
        [this](QJsonObject& request, ReplyCallback callback) { return sendRequest(request, std::move(callback)); },
        [this](quint32 userId) {
            // Tells the search whether a person is already among the contacts. The user refers to
            // the chat weakly, so a strong reference is taken to keep it alive while its status is
            // read. An unknown user, a user without a living chat and a chat that is Initial or
            // NotInList all give false.
            const QSharedPointer<User> user = m_messaging->user(userId);
            const QSharedPointer<Chat> chat = user ? user->getChat().toStrongRef() : QSharedPointer<Chat>();
            return chat && chat->getStatus() != ChatStatus::Initial && chat->getStatus() != ChatStatus::NotInList;
        },
        this);
    ContactSync* contacts = &m_messaging->contacts();
    UserEvents* people = &m_messaging->userEvents();
    // Connected before the forwarding of the same signal further down, so the dumps are asked for
    // before the outside receivers hear of the contact list.
    connect(contacts, &ContactSync::contatListRecived, this, &NetworkManager::sendPendingCrashDumps);
    // Both the device pushes and the key pushes rebuild the device list; both
    // the pushes and the settings' request answer with the user list.
    connect(people, &UserEvents::devicesUpdated, this, &NetworkManager::devicesUpdated);
    connect(people, &UserEvents::replyUserList, this, &NetworkManager::replyUserList);
    connect(people, &UserEvents::myKeysUpdated, this, &NetworkManager::myKeysUpdated);
    connect(people, &UserEvents::nicknameUpdated, this, &NetworkManager::nicknameUpdated);
    connect(people, &UserEvents::activityChanged, this, &NetworkManager::activityChanged);
    connect(contacts, &ContactSync::contatListRecived, this, &NetworkManager::contatListRecived);
    connect(contacts, &ContactSync::contactAdded, this, &NetworkManager::contactAdded);
    connect(m_userSearch, &UserSearch::found, this, &NetworkManager::searchComplete);
}

void NetworkManager::setUpStorageWatch()
{
    // The watch learns of commits through the listener that setStorage installs. It must exist
    // before the first setStorage call, because the listener captures its pointer by value.
    m_storageWatch = new StorageWatch(this);
    connect(m_storageWatch, &StorageWatch::storageNotice, this, &NetworkManager::storageNotice);
    connect(m_session, &AccountSession::accountDataCleared, m_storageWatch, &StorageWatch::reset);
    // After the commit that found space: the reports owed meanwhile are in storage.
    connect(m_storageWatch, &StorageWatch::diskWritable, this, [this] {
        // The call is queued, so the account may have been logged out between the commit and this
        // point; its reports must not go out then.
        if (m_session->isAuthorised())
            m_messaging->reports().sendAll();
    }, Qt::QueuedConnection);
}

// Moves the connection, session, messaging, history and push batch to one storage together, so
// that none of them goes on with tables of the former one. With null they get default-built tables
// and no database, and isSignedIn turns false. Call it with null before the storage is destroyed,
// as the parts hold plain pointers into it.
void NetworkManager::setStorage(SQLiteManager* storage)
{
    // The former database must stop reporting first; its commits would otherwise still count for
    // the watch, mixed with those of the new one.
    if (m_database)
        m_database->setCommitListener({});
    m_database = storage ? &storage->database() : nullptr;
    if (m_database)
        m_database->setCommitListener(
            [watch = m_storageWatch](bool stored, bool diskFailed) { watch->commitEnded(stored, diskFailed); });
    m_connection->setDatabase(m_database);
    // The three table sets are default-built and filled only when there is a storage, since the
    // addresses of its members cannot be taken through null.
    AccountTables account;
    if (storage)
        account = {&storage->database(), &storage->account(), &storage->sessionKeyFile(), &storage->contacts(),
                   &storage->messages()};
    m_session->setTables(account);
    MessagingTables tables;
    if (storage)
        tables = {&storage->database(), &storage->messages(), &storage->chats(), &storage->contacts()};
    m_messaging->setTables(tables);
    HistoryTables history;
    if (storage)
        history = {&storage->database(), &storage->messages(), &storage->gaps(), &storage->history()};
    m_history->setTables(history);
    m_batch->setDatabase(storage ? &storage->database() : nullptr);
}

void NetworkManager::setUpHistory()
{
    // History works on the context and the owed reports of the messaging service, so
    // setUpMessaging has to come first. The pool size is the one worked out in the constructor.
    m_history = new HistoryService(m_messaging->context(), m_messaging->reports(), m_poolSize, this);
    m_history->registerPushes(*m_router);
    connect(m_session, &AccountSession::accountDataCleared, &m_history->pages(), &HistoryPages::clear);
    // Runs after MessagingService::clear, which was connected to this signal earlier. That call
    // treats the open event pages like those of a lost connection, to be asked again after the
    // next sign-in; here they are dropped, as they belong to the account that went.
    connect(m_session, &AccountSession::accountDataCleared, &m_messaging->messageEvents(), &MessageEvents::clear);
    FullHistoryDownload* download = &m_history->fullDownload();
    MessageStatuses* statuses = &m_history->statuses();
    connect(download, &FullHistoryDownload::historyDownloadFinished, this, &NetworkManager::historyDownloadFinished);
    connect(download, &FullHistoryDownload::historyDownloadFailed, this, &NetworkManager::historyDownloadFailed);
    connect(download, &FullHistoryDownload::deletingLocalHistoryFinished, this, &NetworkManager::deletingLocalHistoryFinished);
    connect(statuses, &MessageStatuses::messagesStatsReceived, this, &NetworkManager::messagesStatsReceived);
    connect(statuses, &MessageStatuses::messagesStatsFailed, this, &NetworkManager::messagesStatsFailed);
}

void NetworkManager::getHistory(HistoryRequest hr) { m_history->pages().getHistory(hr); }
void NetworkManager::updateLastMessage(uint cId, qulonglong oldNewestId) { m_history->pages().updateLastMessage(cId, oldNewestId); }
void NetworkManager::getMessagesEvent(uint chatId, qulonglong eventId) { m_messaging->getMessagesEvent(chatId, eventId); }
void NetworkManager::getMessagesStatus(QList<quint64> ids, uint chatId) { m_history->statuses().getMessagesStatus(ids, chatId); }
// History is built without the session, so the sign-in state is passed along with the call.
void NetworkManager::getMessagesStats() { m_history->statuses().getMessagesStats(isAuthorised()); }
void NetworkManager::setMessagesRead(QList<quint64> ids, uint chatId) { m_history->receipts().setMessagesRead(ids, chatId); }
void NetworkManager::initDownloadAllHistory() { m_history->fullDownload().init(); }
void NetworkManager::downloadAllHistory(bool force) { m_history->fullDownload().download(force); }
void NetworkManager::stopDownloadingAllHistory() { m_history->fullDownload().stop(); }
void NetworkManager::clearLocalHistory(uint chatId, qulonglong serverMsgId) { m_history->fullDownload().clearLocalHistory(chatId, serverMsgId); }
void NetworkManager::clearAllLocalHistory() { m_history->fullDownload().clearAllLocalHistory(); }

// Sets the session's state alone; isSignedIn still needs an open database.
void NetworkManager::setAuthorisedForTesting(bool authorised) { m_session->setAuthorised(authorised); }

void NetworkManager::setAccountKeysForTesting(SecureBuffer signingSecret, EvpPkeyPtr deviceKey)
{
    // Both keys move into the session's AccountKeys. Messaging needs no notice of it: it reads the
    // signing secret through its pointer and asks for the device key when it needs one.
    m_session->keys().setSigningSecret(std::move(signingSecret));
    m_session->keys().setDeviceKey(std::move(deviceKey));
}

// The message is stored as well as decrypted, so a call has a lasting effect beyond the object it
// returns.
QSharedPointer<Message> NetworkManager::decryptMessage(const QJsonObject& object, uint chatId)
{
    return m_messaging->decryptAndStore(object, chatId);
}

void NetworkManager::getContactList() { m_messaging->getContactList(); }
void NetworkManager::sendMessage(QSharedPointer<Message> m) { m_messaging->sendMessage(m); }
void NetworkManager::editMessage(QSharedPointer<Message> m) { m_messaging->editMessage(m); }
void NetworkManager::removeMessages(QList<quint64> ids, bool froEveryone) { m_messaging->removeMessages(ids, froEveryone); }
void NetworkManager::clearHistory(uint chatId, qulonglong serverId) { m_messaging->clearHistory(chatId, serverId); }
// Delivered reports go straight to the owed reports of messaging, while setMessagesRead goes
// through the receipts of history, which is built over the same reports.
void NetworkManager::setMessagesDelivered(uint chatId, QList<quint64> ids) { m_messaging->reports().reportDelivered(chatId, ids); }
void NetworkManager::trustUser(uint userId) { m_messaging->trustUser(userId); }

// --- the account ------------------------------------------------------------------

void NetworkManager::signUp(const QString& login, char* pass, size_t passlen) { m_session->signUp(login, pass, passlen); }
// Here, as in signUp, the password goes on as a raw pointer and length; adoptSecret is not applied
// to it in this class.
void NetworkManager::signIn(const QString& login, char* pass, size_t passlen) { m_session->signIn(login, pass, passlen); }

// The same as authorize with 0 for the device id, a value that no id of the protocol has.
void NetworkManager::authorize2(const SecureBuffer& sessionKey, const char* pin, int pinlen)
{
    m_session->authorize(0, sessionKey, pin, pinlen);
}

void NetworkManager::authorize(qulonglong deviceId, const SecureBuffer& sessionKey, const char* pin, int pinlen)
{
    m_session->authorize(deviceId, sessionKey, pin, pinlen);
}

void NetworkManager::checkloginAvailability(const QString& login) { m_session->checkLoginAvailability(login); }

void NetworkManager::sendPendingCrashDumps()
{
    // Without a file transferer the dumps are left for a later contact list. The call is queued,
    // with the login copied into the event, so it does not hold up this thread. Qt looks the
    // method up by its name at run time: renaming it there would still compile here, but the call
    // would no longer reach it.
    if (FileTransferer::exists())
        QMetaObject::invokeMethod(FileTransferer::instance(), "sendCrushDump", Qt::QueuedConnection,
                                  Q_ARG(QString, User::getMyLogin()));
}

void NetworkManager::getStickers() { m_stickers->getStickers(); }
void NetworkManager::configureStickers(QList<quint32> ids) { m_stickers->configureStickers(ids); }

void NetworkManager::onloginComplete(bool result)
{
    // A failed login starts nothing here; other receivers of the signal still hear of it.
    if (!result)
        return;
    // The contact list is asked for first because own messages wait for it before they are sent.
    // The stickers and the resumed history pages follow, and the session's own follow-up comes
    // last.
    getContactList();
    getStickers();
    m_history->pages().resume();
    m_session->onLoginComplete(result);
}

void NetworkManager::sendPinCode(char* pin, int pinlen) { m_session->sendPinCode(pin, pinlen); }
void NetworkManager::checkPinCode(char* pin, int pinlen) { adoptSecret(pin, pinlen); }
void NetworkManager::clearPin() { m_session->clearPin(); }

// Turns the row of flags into a KeyUpdate with named fields, the same form in which setUpAccount
// announces a new signing key. A new option has to be copied here as well, or it keeps its
// default.
void NetworkManager::updateKeys(bool withHomeKey, const QString& pubkey, bool resetMsgId, bool sendEddsa,
                                bool sendDeviceInfo)
{
    KeyUpdate update;
    update.withHomeKey = withHomeKey;
    update.publicKey = pubkey;
    update.resetMessageCounter = resetMsgId;
    update.sendSigningKey = sendEddsa;
    update.sendDeviceInfo = sendDeviceInfo;
    m_session->updateKeys(update);
}

void NetworkManager::sendDeviceInfo(const QString& name, const QString& description, uint deviceId)
{
    m_devices->sendInfo(name, description, deviceId);
}

// Describes this device itself. Its id is read from User at the time of the call, so it has to be
// known by then.
void NetworkManager::sendDeviceInfo(const QString& name, const QString& description)
{
    m_devices->sendInfo(name, description, User::getMyDeviceId());
}

void NetworkManager::setDeviceName(qulonglong devid, const QString& name) { m_devices->setName(devid, name); }
void NetworkManager::setDeviceLocale(const QString& locale) { m_devices->setLocale(locale); }

void NetworkManager::generateEddsaKeys() { m_session->generateSigningKey(); }
void NetworkManager::generateRsaKeys() { m_session->generateDeviceKey(); }
QString NetworkManager::rsaPublicKeyPem(EVP_PKEY* key) { return AccountKeys::publicKeyPem(key); }
void NetworkManager::signPublicKey() { m_session->keys().signPublicKey(); }

void NetworkManager::clearSessionData() { m_session->clearSessionData(); }
// The session does not know the other parts. They follow its accountDataCleared signal: messaging,
// the history pages, the message events and the storage watch reset themselves, and the connection
// may reconnect again.
void NetworkManager::clearAccountData() { m_session->clearAccountData(); }
void NetworkManager::logOut(const QString& message, bool success) { m_session->logOut(message, success); }
