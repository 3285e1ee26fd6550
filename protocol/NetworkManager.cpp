#include "protocol/NetworkManager.h"

#include "core/Crypto.h"
#include "core/Deployment.h"
#include "core/GlobalSettings.h"
#include "core/SecureBuffer.h"
#include "model/Device.h"
#include "model/StickerManager.h"
#include "protocol/EventHash.h"
#include "protocol/MessagingService.h"
#include "protocol/SqliteMessagingStore.h"
#include "protocol/PasswordKeys.h"
#include "protocol/ServerError.h"
#include "storage/SQLiteManager.h"
#include "transport/WebSocket.h"

#include <QAbstractSocket>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QSet>
#include <QTimer>

#include <openssl/err.h>
#include <openssl/rand.h>
#include <sodium.h>

#include <algorithm>
#include <thread>

namespace {

const QSet<QString>& maskedKeys()
{
    static const QSet<QString> keys = {
        QStringLiteral("home_key"), QStringLiteral("session_key"), QStringLiteral("pin"),
        QStringLiteral("destruction_pin"), QStringLiteral("guid"), QStringLiteral("passkey"),
        QStringLiteral("old_passkey"), QStringLiteral("new_passkey"), QStringLiteral("login"),
        QStringLiteral("nickname"), QStringLiteral("chat_name"), QStringLiteral("name")};
    return keys;
}

// Own user ids up to this one may carry a device over from the previous GUID.
constexpr quint32 kLastGuidMoveUserId = 2743;

QString hexText(const void* data, std::size_t size)
{
    return QString::fromLatin1(QByteArray::fromRawData(static_cast<const char*>(data), int(size)).toHex());
}

QString hexText(const SecureBuffer& buffer)
{
    return hexText(buffer.data(), buffer.size());
}

QString hexText(const QByteArray& bytes)
{
    return hexText(bytes.constData(), std::size_t(bytes.size()));
}

// A key the server hands out: usable only as hex text of exactly 32 bytes.
bool decodeKey(const QJsonValue& value, SecureBuffer& key)
{
    if (!value.isString())
        return false;
    QByteArray text = value.toString().toLatin1();
    SecureBuffer decoded(kAesKeySize);
    std::size_t size = 0;
    const char* end = nullptr;
    const bool ok = sodium_hex2bin(decoded.bytes(), decoded.size(), text.constData(), std::size_t(text.size()),
                                   nullptr, &size, &end) == 0
        && end == text.constData() + text.size() && size == decoded.size();
    sodium_memzero(text.data(), std::size_t(text.size()));
    if (ok)
        key = std::move(decoded);
    return ok;
}

bool isNumber(const QJsonObject& reply, const char* member)
{
    return reply.value(QLatin1String(member)).isDouble();
}

quint64 unsignedValue(const QJsonObject& reply, const char* member)
{
    return reply.value(QLatin1String(member)).toVariant().toULongLong();
}

} // namespace

NetworkManager::NetworkManager(QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<QAbstractSocket::SocketState>("QAbstractSocket::SocketState");
    qRegisterMetaType<QNetworkProxy>("QNetworkProxy");
    m_poolSize = std::max(1, int(std::thread::hardware_concurrency()) - 1);

    m_reconnectTimer = new QTimer(this);
    m_reconnectTimer->setInterval(5000);
    m_reconnectTimer->setSingleShot(true);

    m_webSocket = new WebSocket(QString::fromLatin1(Deployment::caCertificatePem()), this);
    connect(m_webSocket, &WebSocket::connected, this, &NetworkManager::onConnected);
    connect(this, &NetworkManager::serverAnswer, this, &NetworkManager::onServerAnswer);
    connect(m_webSocket, &WebSocket::error, this, &NetworkManager::onSocketError);
    connect(m_webSocket, &WebSocket::textMessageReceived, this, &NetworkManager::replyReceived);
    connect(m_webSocket, &WebSocket::disconnected, this, &NetworkManager::onDisconnected);
    connect(m_reconnectTimer, &QTimer::timeout, m_webSocket, &WebSocket::reconnect);
    connect(this, &NetworkManager::loginComplete, this, &NetworkManager::onloginComplete);

    setUpMessaging();

    StickerManager::instance(); // builds the sticker manager and, with it, the storage service
    SQLiteManager::instance();
    GlobalSettings* settings = GlobalSettings::instance();
    if (settings) {
        connect(settings, &GlobalSettings::proxySet, m_webSocket,
                qOverload<const QNetworkProxy&, bool>(&WebSocket::setProxy), Qt::QueuedConnection);
        m_webSocket->setProxy(settings->proxy(), false);
    }
}

NetworkManager::~NetworkManager() = default;

void NetworkManager::setGuid(const QByteArray& guid) { m_guid = guid; }
void NetworkManager::setOldGuid(const QByteArray& guid) { m_oldGuid = guid; }

void NetworkManager::setHardwareDeviceInfo(const QString& computerName, const QString& description)
{
    m_computerName = computerName;
    m_deviceDescription = description;
}

// --- framing ---------------------------------------------------------------

quint64 NetworkManager::sendRequest(QJsonObject& request, ReplyCallback callback)
{
    const quint64 id = ++m_requestCounter;
    request.insert(QStringLiteral("request_id"), qint64(id));
    if (!callback)
        callback = [this](const QJsonObject& reply) { defaultReplyHandler(reply); };
    m_callbacks.insert(id, std::move(callback));
    if (m_webSocket)
        m_webSocket->sendTextMessage(QJsonDocument(request).toJson(QJsonDocument::Indented));
    secureLog(request, QStringLiteral("Sent:"));
    return id;
}

void NetworkManager::replyReceived(const QString& text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (!doc.isObject()) {
        const QString reason = error.error == QJsonParseError::NoError
            ? QStringLiteral("not a JSON object") : error.errorString();
        qInfo().noquote() << "Json parse error:" << reason << error.offset;
        return;
    }
    processServerReply(doc.object());
}

void NetworkManager::processServerReply(const QJsonObject& reply)
{
    secureLog(reply, QStringLiteral("Received:"));
    if (!reply.contains(QLatin1String("request_id"))) {
        defaultReplyHandler(reply);
        return;
    }
    const quint64 id = quint64(reply.value(QLatin1String("request_id")).toVariant().toLongLong());
    const auto it = m_callbacks.find(id);
    if (it == m_callbacks.end())
        return;
    const ReplyCallback callback = std::move(it.value());
    m_callbacks.erase(it);
    callback(reply);
}

void NetworkManager::secureLog(const QJsonObject& object, const QString& prefix)
{
    QJsonObject copy = object;
    hideString(copy);
    qDebug().noquote() << prefix << QString::fromUtf8(QJsonDocument(copy).toJson(QJsonDocument::Indented)) << "\n";
}

void NetworkManager::hideString(QJsonObject& object)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (maskedKeys().contains(it.key())) {
            it.value() = QStringLiteral("<hidden>");
        } else if (it.value().isObject()) {
            QJsonObject inner = it.value().toObject();
            hideString(inner);
            it.value() = inner;
        } else if (it.value().isArray()) {
            QJsonArray inner = it.value().toArray();
            hideString(inner);
            it.value() = inner;
        }
    }
}

void NetworkManager::hideString(QJsonArray& array)
{
    for (auto it = array.begin(); it != array.end(); ++it) {
        if ((*it).isObject()) {
            QJsonObject inner = (*it).toObject();
            hideString(inner);
            *it = inner;
        } else if ((*it).isArray()) {
            QJsonArray inner = (*it).toArray();
            hideString(inner);
            *it = inner;
        }
    }
}

void NetworkManager::onServerAnswer(const QString& text, bool ok)
{
    qDebug() << "Answer" << text << ok;
}

void NetworkManager::defaultReplyHandler(const QJsonObject& reply)
{
    if (m_messaging->handlePush(reply))
        return;
    const QSharedPointer<Device> device
        = User::getMyDevices().value(quint32(reply.value(QLatin1String("device_id")).toVariant().toUInt()));
    // A device event for a device this account does not list changes nothing.
    auto onDevice = [&](const std::function<void(Device&)>& change) {
        if (!device)
            return;
        change(*device);
        emit devicesUpdated();
    };
    switch (eventHash(reply.value(QLatin1String("event")).toString())) {
    case eventHash("pin_set"):
        User::setPinSet(true);
        emit pinSettingsUpdated();
        break;
    case eventHash("destruction_pin_set"):
        User::setDestructionPinSet(true);
        emit pinSettingsUpdated();
        break;
    case 0x548FBE01u:   // destruction PIN deleted
        User::setDestructionPinSet(false);
        emit pinSettingsUpdated();
        break;
    case 0x80ADAC06u:   // PIN deleted, and with it the destruction PIN
        User::setPinSet(false);
        User::setDestructionPinSet(false);
        emit pinSettingsUpdated();
        break;
    case eventHash("new_devices_allowed"):
    case 0xB3ED1036u:   // new devices disallowed
        User::setNewDevicesAllowed(eventHash(reply.value(QLatin1String("event")).toString())
                                   == eventHash("new_devices_allowed"));
        emit devicesUpdated();
        break;
    case 0x0FE44A33u:   // device offline
        onDevice([](Device& d) { d.setOnline(false); });
        break;
    case 0xA2864B3Fu:   // device online
        onDevice([](Device& d) { d.setOnline(true); });
        break;
    case 0x186F1CCCu:   // device logged in
        onDevice([](Device& d) { d.setLoggedIn(true); d.setOnline(true); });
        break;
    case 0x977506B9u:   // device logged out
        onDevice([](Device& d) { d.setLoggedIn(false); d.setOnline(false); });
        break;
    case eventHash("device_locked"):
        onDevice([](Device& d) { d.setLocked(true); d.setLoggedIn(false); d.setOnline(false); });
        break;
    case 0x877B7541u:   // device unlocked
        onDevice([](Device& d) { d.setLocked(false); });
        break;
    case 0xB94E2503u:   // device name and description
        onDevice([&reply](Device& d) {
            d.setName(reply.value(QLatin1String("name")).toString());
            d.setDescription(reply.value(QLatin1String("description")).toString());
        });
        break;
    case 0xD37AF6DEu:   // sticker configuration
        emit stickersConfigReceived(reply);
        break;
    case 0xE29F1186u: { // sticker packs configured
        QList<quint32> ids;
        for (const QJsonValue& id : reply.value(QLatin1String("enabled_pack_ids")).toArray())
            ids.append(quint32(id.toVariant().toUInt()));
        emit stickersConfigured(ids, uint(reply.value(QLatin1String("time")).toVariant().toUInt()));
        break;
    }
    case 0xE825A488u:   // forced log-out
        m_authorised = false;
        emit serverAnswer(tr("Successfully logged out"), true, false);
        emit logouted();
        clearSessionData();
        clearAccountData();
        break;
    default:
        break; // an event this client does not know
    }
}

// --- connection lifecycle ----------------------------------------------------

void NetworkManager::open(const QUrl& url)
{
    m_endpoint = url;
    if (m_webSocket)
        m_webSocket->open(url.host(QUrl::FullyDecoded), QString::number(endpointPort(url)));
}

int NetworkManager::endpointPort(const QUrl& url)
{
    // A secure websocket address without a port means the standard port.
    return url.port(url.scheme() == QLatin1String("wss") ? 443 : -1);
}

void NetworkManager::connectToServer()
{
    m_manualDisconnect = false;
    if (m_webSocket && !m_webSocket->isOpen())
        m_webSocket->reconnect();
}

void NetworkManager::reconnectToServer()
{
    qDebug("NetworkManager::reconnectToServer()");
    m_manualDisconnect = false;
    if (m_webSocket)
        m_webSocket->reconnect();
    qDebug("end of NetworkManager::reconnectToServer()");
}

void NetworkManager::disconnectFromServer()
{
    if (m_reconnectTimer)
        m_reconnectTimer->stop();
    m_manualDisconnect = true;
    if (m_webSocket)
        m_webSocket->disconnectFromServer();
    emit disconnected();
}

void NetworkManager::onConnected()
{
    m_authorised = false;
    emit connected();
    if (m_reconnectTimer)
        m_reconnectTimer->stop();
    emit serverAnswer(tr("Connected to server"), true, false);
    const SecureBuffer sessionKey = SQLiteManager::instance()->getSessionPass();
    if (!sessionKey.isEmpty()) {
        authorize2(sessionKey, m_pin.isEmpty() ? nullptr : m_pin.data(), int(m_pin.size()));
        return;
    }
    emit loginComplete(false);
    User::clearMyData();
}

void NetworkManager::onDisconnected()
{
    qDebug("NetworkManager::onDisconnected()");
    if (m_closing) {
        finishClose();
        return;
    }
    emit disconnected();
    emit serverAnswer(tr("disconnected \n will reconnect in 5 sec"), false, false);
    if (!m_manualDisconnect && m_reconnectTimer) {
        m_reconnectTimer->start();
        emit reconnecting();
    }
    m_authorised = false;
    clearSessionData();
    // Replies to requests of the lost connection will never come, and the
    // password held for one of them is of no further use.
    m_callbacks.clear();
    m_password.clear();
}

void NetworkManager::onSocketError(const QString& message)
{
    qDebug("NetworkManager::onSocketError(QString)");
    emit serverAnswer(message + QStringLiteral("\n will reconnect in 5 sec"), false, false);
    onDisconnected();
    qInfo().noquote() << "Socket error:" << message;
}

void NetworkManager::close()
{
    if (m_closing)
        return;
    m_closing = true;
    delete m_reconnectTimer;
    m_reconnectTimer = nullptr;
    if (m_webSocket)
        m_webSocket->disconnectFromServer();
    if (SQLiteManager::exists())
        QMetaObject::invokeMethod(SQLiteManager::instance(), "close", Qt::DirectConnection);
    if (m_webSocket && m_webSocket->isOpen()) {
        // Wait for the server to see the close, but not forever: a dead
        // server must not keep the program from quitting.
        m_closeTimer = new QTimer(this);
        m_closeTimer->setSingleShot(true);
        connect(m_closeTimer, &QTimer::timeout, this, &NetworkManager::finishClose);
        m_closeTimer->start(m_closeTimeoutMs);
        return;
    }
    finishClose();
}

void NetworkManager::finishClose()
{
    if (m_closedEmitted)
        return;
    m_closedEmitted = true;
    delete m_closeTimer;
    m_closeTimer = nullptr;
    delete m_webSocket;
    m_webSocket = nullptr;
    m_callbacks.clear();
    emit closed();
}

void NetworkManager::startLoop()
{
    QJsonObject request{{QStringLiteral("action"), QStringLiteral("start_while_true")}};
    sendRequest(request);
}

void NetworkManager::syncTime()
{
    QJsonObject request{{QStringLiteral("action"), QStringLiteral("get_time_difference")},
                        {QStringLiteral("client_time"), QDateTime::currentMSecsSinceEpoch()}};
    sendRequest(request, [this](const QJsonObject& reply) {
        User::setTimeDifference(qint64(unsignedValue(reply, "time_difference")));
    });
}

// --- operations that come with the account and messaging work ----------------

void NetworkManager::search(const QString&) {}
void NetworkManager::deleteContact(uint) {}
void NetworkManager::clearLocalHistory(uint, qulonglong) {}
void NetworkManager::clearAllLocalHistory() {}
void NetworkManager::checkPinCode(const QString&) {}

namespace {
// Secret buffers handed over by the windows become ours to wipe.
void wipeSecret(char* data, int size)
{
    SecureBuffer::wipeAndFree(data, size > 0 ? std::size_t(size) : 0);
}
}

void NetworkManager::createGroupChat(const QList<quint32>&, const QString&) {}
void NetworkManager::addUsersToGroupChat(const QList<quint32>&, uint) {}
void NetworkManager::setNickname(const QString&) {}
void NetworkManager::sendCustomNickname(qlonglong, const QString&) {}
void NetworkManager::changeMute(uint, bool) {}
void NetworkManager::initDownloadAllHistory() {}
void NetworkManager::getMessagesStats() {}

void NetworkManager::changePassword(char* oldpass, int oldpass_len, char* newpass, int newpass_len)
{
    wipeSecret(oldpass, oldpass_len);
    wipeSecret(newpass, newpass_len);
}

void NetworkManager::setPinCode(bool, char* pass, int passlen, const QString&) { wipeSecret(pass, passlen); }
void NetworkManager::setdPinCode(bool, char* pass, int passlen, const QString&) { wipeSecret(pass, passlen); }
void NetworkManager::getDeviceList() {}
void NetworkManager::deleteDevice(uint, char* passkey, int passkey_len) { wipeSecret(passkey, passkey_len); }
void NetworkManager::lockDevice(uint, char* passkey, int passkey_len) { wipeSecret(passkey, passkey_len); }
void NetworkManager::lockNewDevices(bool, char* passkey, int passkey_len) { wipeSecret(passkey, passkey_len); }
void NetworkManager::unlockDevice(uint) {}
void NetworkManager::closeSessionDevice(uint) {}
void NetworkManager::downloadAllHistory(bool) {}
void NetworkManager::stopDownloadingAllHistory() {}
void NetworkManager::configureStickers(const QList<quint32>&) {}

// --- contacts, keys and messages -------------------------------------------------

void NetworkManager::setUpMessaging()
{
    m_messaging = new MessagingService(this);
    m_messagingStore = std::make_unique<SqliteMessagingStore>();
    m_messaging->setStore(m_messagingStore.get());
    m_messaging->setSender([this](QJsonObject& request, ReplyCallback callback) {
        return sendRequest(request, std::move(callback));
    });
    m_messaging->setSigningSecret(&m_ed25519Secret);
    m_messaging->setDeviceKey([this] { return m_rsaKey.get(); });
    connect(m_messaging, &MessagingService::contatListRecived, this, &NetworkManager::contatListRecived);
    connect(m_messaging, &MessagingService::contactAdded, this, &NetworkManager::contactAdded);
    connect(m_messaging, &MessagingService::myKeysUpdated, this, &NetworkManager::myKeysUpdated);
    connect(m_messaging, &MessagingService::devicesUpdated, this, &NetworkManager::devicesUpdated);
    connect(m_messaging, &MessagingService::nicknameUpdated, this, &NetworkManager::nicknameUpdated);
    connect(m_messaging, &MessagingService::activityChanged, this, &NetworkManager::activityChanged);
    connect(m_messaging, &MessagingService::replyUserList, this, &NetworkManager::replyUserList);
}

void NetworkManager::setAccountKeysForTesting(SecureBuffer signingSecret, EvpPkeyPtr deviceKey)
{
    m_ed25519Secret = std::move(signingSecret);
    m_rsaKey = std::move(deviceKey);
}

QSharedPointer<Message> NetworkManager::decryptMessage(const QJsonObject& object, uint chatId)
{
    return m_messaging->decryptMessage(object, chatId);
}

void NetworkManager::getContactList() { m_messaging->getContactList(); }
void NetworkManager::sendMessage(QSharedPointer<Message> m) { m_messaging->sendMessage(m); }
void NetworkManager::editMessage(QSharedPointer<Message> m) { m_messaging->editMessage(m); }
void NetworkManager::removeMessages(QList<quint64> ids, bool froEveryone) { m_messaging->removeMessages(ids, froEveryone); }
void NetworkManager::clearHistory(uint chatId, qulonglong serverId) { m_messaging->clearHistory(chatId, serverId); }
void NetworkManager::setMessagesDelivered(uint chatId, QList<quint64> ids) { m_messaging->setMessagesDelivered(chatId, ids); }
void NetworkManager::trustUser(uint userId) { m_messaging->trustUser(userId); }
// --- sign-up, sign-in and session resumption -----------------------------------

QJsonObject NetworkManager::identityRequest(const QString& action, bool signUp) const
{
    const QString app = signUp ? QStringLiteral("Varno PC %0") : QStringLiteral("Varno PC WIN %0");
    QJsonObject request{{QStringLiteral("action"), action},
                        {QStringLiteral("protocol"), 10},
                        {QStringLiteral("app"), app.arg(QCoreApplication::applicationVersion())},
                        {QStringLiteral("platform"), QStringLiteral("windows")},
                        {QStringLiteral("client_time"), QDateTime::currentMSecsSinceEpoch()}};
    if (!signUp)
        request.insert(QStringLiteral("guid"), hexText(m_guid));
    return request;
}

// Sign-up and sign-in send the passkey derived from the password; the
// password itself is kept (wiped later) for the keys made after the reply.
void NetworkManager::sendLoginRequest(bool signUp, const QString& login, char* pass, size_t passlen)
{
    SecureBuffer password = SecureBuffer::adopt(pass, passlen);
    const SecureBuffer passkey = PasswordKeys::hashPasskey(login, password.data(), password.size());
    if (passkey.isEmpty()) {
        emit serverAnswer(tr("Not enough memory to derive the keys from the password."), false, false);
        return;
    }
    QJsonObject request = identityRequest(signUp ? QStringLiteral("sign_up") : QStringLiteral("sign_in"), signUp);
    request.insert(QStringLiteral("login"), login);
    request.insert(QStringLiteral("passkey"), hexText(passkey));
    m_password = std::move(password);
    User::setMyLogin(login);
    if (signUp)
        sendRequest(request, [this](const QJsonObject& reply) { onSignUp(reply); });
    else
        sendRequest(request, [this](const QJsonObject& reply) { onSignIn(reply, true); });
}

void NetworkManager::signUp(const QString& login, char* pass, size_t passlen)
{
    sendLoginRequest(true, login, pass, passlen);
}

void NetworkManager::signIn(const QString& login, char* pass, size_t passlen)
{
    m_rsaKey.reset();
    sendLoginRequest(false, login, pass, passlen);
}

// A new database key and the account's signing and device keys (seconds of
// Argon2 and RSA work on this thread). False, with the login abandoned, when
// they cannot be made.
bool NetworkManager::makeAccountKeys()
{
    m_homeKey = SecureBuffer(kAesKeySize);
    RAND_bytes(m_homeKey.bytes(), int(m_homeKey.size()));
    emit eddsaGenerationStart();
    generateEddsaKeys();
    if (!m_ed25519Secret.isEmpty())
        generateRsaKeys();
    emit eddsaGenerationFinished();
    if (m_ed25519Secret.isEmpty() || !m_rsaKey) {
        abandonLogin(tr("The account keys could not be generated."));
        return false;
    }
    return true;
}

void NetworkManager::onIrrelevantRequest()
{
    if (m_authorised) {
        logOut(tr("Successfully logged out"), true);
        return;
    }
    // Reconnecting at once would repeat the refused request in a tight loop.
    m_manualDisconnect = false;
    if (m_reconnectTimer) {
        m_reconnectTimer->start();
        emit reconnecting();
    }
}

void NetworkManager::abandonLogin(const QString& text)
{
    m_authorised = false;
    // A session whose login could not be completed is not kept for the next start.
    SQLiteManager::instance()->closeSession();
    clearSessionData();
    emit serverAnswer(text, false, false);
    emit loginComplete(false);
}

void NetworkManager::requireRelogin()
{
    const QString text = tr("Please authorize with your password to generate signing-key");
    logOut(text, true);
    emit serverAnswer(text, true, false);
}

// An error or malformed reply to sign-up or sign-in, dealt with; false for a
// reply that carries the account's ids.
bool NetworkManager::loginReplyFailed(ServerError::Operation operation, const QJsonObject& reply)
{
    if (ServerError::isError(reply)) {
        const ServerError error = ServerError::classify(operation, reply);
        if (error.reaction == ServerError::Reaction::IrrelevantRequest)
            onIrrelevantRequest();
        else
            emit serverAnswer(error.text, false, false);
        return true;
    }
    if (!isNumber(reply, "user_id") || !isNumber(reply, "device_id")) {
        abandonLogin(tr("The server sent a malformed reply."));
        return true;
    }
    return false;
}

void NetworkManager::onSignUp(const QJsonObject& reply)
{
    SecureBuffer sessionKey;
    if (loginReplyFailed(ServerError::Operation::SignUp, reply)) {
        m_password.clear();
        return;
    }
    if (!decodeKey(reply.value(QLatin1String("session_key")), sessionKey)) {
        abandonLogin(tr("The server sent an invalid session key."));
    } else {
        m_authorised = true;
        User::setMyId(quint32(unsignedValue(reply, "user_id")));
        User::setMyDeviceId(quint32(unsignedValue(reply, "device_id")));
        User::setTimeDifference(qint64(unsignedValue(reply, "time_difference")));
        SQLiteManager::instance()->saveSessionPass(sessionKey);
        if (makeAccountKeys()) {
            updateKeys(true, User::getMyPublicKey(), true, true, true);
            m_sendDeviceInfo = true;
        }
    }
    m_password.clear();
}

void NetworkManager::onSignIn(const QJsonObject& reply, bool firstAttempt)
{
    SecureBuffer sessionKey;
    const quint64 deviceId = unsignedValue(reply, "device_id");
    if (loginReplyFailed(ServerError::Operation::SignIn, reply)) {
        m_password.clear();
        return;
    }
    if (deviceId != 0 && !decodeKey(reply.value(QLatin1String("session_key")), sessionKey)) {
        abandonLogin(tr("The server sent an invalid session key."));
    } else {
        m_authorised = true;
        User::setMyId(quint32(unsignedValue(reply, "user_id")));
        m_sendDeviceInfo = true;
        if (deviceId != 0) {
            m_sendDeviceInfo = false;
            User::setMyDeviceId(quint32(deviceId));
            SQLiteManager::instance()->saveSessionPass(sessionKey);
            applyLoginData(reply, false);
        } else if (!reply.value(QLatin1String("new_devices_allowed")).toBool()) {
            logOut(tr("New device is not allowed."), false);
        } else if (User::getMyId() <= kLastGuidMoveUserId && firstAttempt && !m_oldGuid.isEmpty()) {
            // The device may be known under its previous GUID: log out and sign
            // in again with both; the password stays held for that.
            QJsonObject request{{QStringLiteral("action"), QStringLiteral("log_out")}};
            sendRequest(request, [this](const QJsonObject&) { signInWithNewGuid(); });
            return;
        } else {
            applyLoginData(reply, true);
        }
    }
    m_password.clear();
}

void NetworkManager::signInWithNewGuid()
{
    const QString login = User::getMyLogin();
    const SecureBuffer passkey = PasswordKeys::hashPasskey(login, m_password.data(), m_password.size());
    if (passkey.isEmpty()) {
        m_password.clear();
        emit serverAnswer(tr("Not enough memory to derive the keys from the password."), false, false);
        return;
    }
    QJsonObject request = identityRequest(QStringLiteral("sign_in"), false);
    request.remove(QStringLiteral("platform"));
    request.insert(QStringLiteral("login"), login);
    request.insert(QStringLiteral("passkey"), hexText(passkey));
    request.insert(QStringLiteral("guid"), hexText(m_oldGuid));
    request.insert(QStringLiteral("new_guid"), hexText(m_guid));
    sendRequest(request, [this](const QJsonObject& reply) { onSignIn(reply, false); });
}

void NetworkManager::authorize2(const SecureBuffer& sessionKey, const char* pin, int pinlen)
{
    authorize(0, sessionKey, pin, pinlen);
}

void NetworkManager::authorize(qulonglong deviceId, const SecureBuffer& sessionKey, const char* pin, int pinlen)
{
    m_rsaKey.reset();
    QJsonObject request = identityRequest(QStringLiteral("authorize"), false);
    request.insert(QStringLiteral("session_key"),
                   QString::fromLatin1(sessionKey.data(), int(sessionKey.size())));
    if (pin)
        request.insert(QStringLiteral("pin"), QString::fromUtf8(pin, std::max(0, pinlen)));
    if (deviceId)
        request.insert(QStringLiteral("device_id"), qint64(deviceId));
    const bool pinSent = pin != nullptr;
    sendRequest(request, [this, pinSent](const QJsonObject& reply) { onAuthorize(reply, pinSent); });
}

void NetworkManager::onAuthorize(const QJsonObject& reply, bool pinSent)
{
    if (!ServerError::isError(reply)) {
        applyLoginData(reply, false);
        return;
    }
    const ServerError error = ServerError::classify(ServerError::Operation::Authorize, reply);
    switch (error.reaction) {
    case ServerError::Reaction::IrrelevantRequest:
        onIrrelevantRequest();
        emit serverAnswer(error.text, false, false);
        emit loginComplete(false);
        return;
    case ServerError::Reaction::WrongPin:
        m_pin.clear();
        emit serverAnswer(error.text, false, false);
        break;
    case ServerError::Reaction::NeedPin:
        // Asked for the PIN: send the stored one, but only once, so that a
        // server that keeps asking cannot start a loop.
        if (error.informative && !m_pin.isEmpty() && !pinSent) {
            SecureBuffer sessionKey = SQLiteManager::instance()->getSessionPass();
            if (!sessionKey.isEmpty())
                authorize2(sessionKey, m_pin.data(), int(m_pin.size()));
        } else {
            emit serverAnswer(error.text, error.informative, false);
        }
        break;
    case ServerError::Reaction::ShowText:
        emit serverAnswer(error.text, error.informative, false);
        emit loginComplete(false);
        return;
    }
    emit loginComplete(false);
    emit needPinCode();
}

void NetworkManager::checkloginAvailability(const QString& login)
{
    QJsonObject request{{QStringLiteral("action"), QStringLiteral("check_login_availability")},
                        {QStringLiteral("login"), login}};
    sendRequest(request, [this](const QJsonObject& reply) {
        emit loginAvailable(!ServerError::isError(reply)
                            && reply.value(QLatin1String("available")).toBool());
    });
}

void NetworkManager::onloginComplete(bool result)
{
    if (!result)
        return;
    getContactList();
    if (m_sendDeviceInfo)
        sendDeviceInfo(m_computerName, m_deviceDescription, User::getMyDeviceId());
}

void NetworkManager::sendPinCode(char* pin, int pinlen)
{
    m_pin = SecureBuffer::adopt(pin, pinlen > 0 ? std::size_t(pinlen) : 0);
    if (pinlen <= 0)
        m_pin.clear();
    const SecureBuffer sessionKey = SQLiteManager::instance()->getSessionPass();
    qDebug("Try sess auth:");
    if (sessionKey.isEmpty()) {
        emit loginComplete(false);
        emit serverAnswer(QStringLiteral("Connected to server"), true, false);
        return;
    }
    authorize2(sessionKey, m_pin.isEmpty() ? nullptr : m_pin.data(), int(m_pin.size()));
    emit serverAnswer(tr("Please wait"), true, true);
}

void NetworkManager::clearPin()
{
    m_pin.clear();
}

// --- post-login set-up and key publication -------------------------------------

void NetworkManager::completeAccountFromStorage()
{
    SQLiteManager* db = SQLiteManager::instance();
    if (User::getMyLogin().isEmpty())
        User::setMyLogin(db->getMyLogin());
    if (!User::getMyDeviceId())
        User::setMyDeviceId(db->getMyDeviceId());
    if (!User::getMyId())
        User::setMyId(db->getMyId());
}

void NetworkManager::applyLoginData(const QJsonObject& reply, bool newDevice)
{
    const QJsonValue homeValue = reply.value(QLatin1String("home_key"));
    const QJsonValue signingValue = reply.value(QLatin1String("signing_key"));
    if (!(homeValue.isString() || homeValue.isUndefined() || homeValue.isNull())
        || !(signingValue.isString() || signingValue.isUndefined() || signingValue.isNull())) {
        abandonLogin(tr("The server sent a malformed reply."));
        return;
    }
    m_authorised = true;
    User::setMyNickname(reply.value(QLatin1String("nickname")).toString());
    User::setTimeDifference(qint64(unsignedValue(reply, "time_difference")));
    User::setNewDevicesAllowed(reply.value(QLatin1String("new_devices_allowed")).toBool());
    User::setPinSet(reply.value(QLatin1String("pin_set")).toBool());
    User::setDestructionPinSet(reply.value(QLatin1String("destruction_pin_set")).toBool());
    const QString language = GlobalSettings::exists() ? GlobalSettings::instance()->language() : QString();
    if (!newDevice && reply.value(QLatin1String("device_locale")).toString().left(2) != language)
        setDeviceLocale(language);
    m_ed25519Secret.clear();

    const QString serverSigningKey = signingValue.toString();
    bool sendSigningKey = reply.contains(QLatin1String("signing_key_updated")) || serverSigningKey.isEmpty();

    if (homeValue.toString().isEmpty()) {
        // The account has no database key yet; making one needs the password.
        if (m_password.isEmpty()) {
            requireRelogin();
            return;
        }
        if (!makeAccountKeys())
            return;
        updateKeys(true, User::getMyPublicKey(), true, sendSigningKey, newDevice);
        return;
    }

    SecureBuffer homeKey;
    if (!decodeKey(homeValue, homeKey)) {
        abandonLogin(tr("The server sent an invalid database key."));
        return;
    }
    SQLiteManager* db = SQLiteManager::instance();
    bool newDatabase = false;
    // The storage wipes what it is given; the held key stays usable.
    SecureBuffer forStorage = homeKey.copy();
    if (!db->initDatabase(User::getMyLogin(), forStorage.data(), newDatabase)) {
        abandonLogin(db->getErrorString());
        return;
    }

    db->beginTransaction();
    completeAccountFromStorage();
    emit loggedin(User::getMyLogin());
    db->saveAccount(User::getMyLogin(), User::getMyId(), User::getMyDeviceId());
    db->updateAutoincrementValue(unsignedValue(reply, "client_message_id"));
    m_homeKey = std::move(homeKey);
    m_rsaKey.reset(db->getKeys());
    m_ed25519Secret = db->getEd25519Private();
    User::setMySigningKey(db->getEd25519Public());
    db->endTransaction();

    const auto differs = [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) != 0;
    };
    bool generatedNow = false;
    if (m_ed25519Secret.isEmpty() || differs(User::getMySigningKey(), serverSigningKey) || sendSigningKey) {
        if (m_password.isEmpty()) {
            requireRelogin();
            return;
        }
        emit eddsaGenerationStart();
        generateEddsaKeys();
        emit eddsaGenerationFinished();
        if (m_ed25519Secret.isEmpty()) {
            abandonLogin(tr("The account keys could not be generated."));
            return;
        }
        generatedNow = true;
        sendSigningKey = sendSigningKey || differs(User::getMySigningKey(), serverSigningKey);
    }

    if (!newDatabase && m_rsaKey) {
        User::setMyPublicKey(rsaPublicKeyPem(m_rsaKey.get()));
        signPublicKey();
        if (differs(User::getMyPublicKeyHash(), reply.value(QLatin1String("public_key_hash")).toString())
            || sendSigningKey) {
            updateKeys(false, User::getMyPublicKey(), false, sendSigningKey, newDevice);
        } else if (reply.value(QLatin1String("public_key_signed")).toBool()) {
            if (generatedNow) {
                db->saveEd25519Private(m_ed25519Secret);
                db->saveEd25519Public(User::getMySigningKey());
            }
            emit loginComplete(true);
            emit loggedin(User::getMyLogin());
        } else {
            updateKeys(false, QString(), false, newDevice, false);
        }
        return;
    }
    generateRsaKeys();
    updateKeys(true, User::getMyPublicKey(), true, sendSigningKey, newDevice);
    m_sendDeviceInfo = true;
}

QString NetworkManager::sign(const QByteArray& message) const
{
    if (m_ed25519Secret.size() != crypto_sign_SECRETKEYBYTES)
        return {};
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.constData()),
                         std::size_t(message.size()), m_ed25519Secret.bytes());
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(signature), crypto_sign_BYTES).toBase64());
}

void NetworkManager::updateKeys(bool withHomeKey, const QString& pubkey, bool resetMsgId, bool sendEddsa,
                                bool sendDeviceInfo)
{
    QJsonObject request{{QStringLiteral("action"), QStringLiteral("update_keys")},
                        {QStringLiteral("guid"), hexText(m_guid)}};
    if (withHomeKey && m_homeKey.size() == std::size_t(kAesKeySize))
        request.insert(QStringLiteral("home_key"), hexText(m_homeKey));
    if (!pubkey.isEmpty())
        request.insert(QStringLiteral("public_key"), pubkey);
    if (resetMsgId)
        request.insert(QStringLiteral("reset_client_message_id"), true);
    const QString signature = User::getMyPublicKeySignature();
    if (!signature.isEmpty())
        request.insert(QStringLiteral("public_key_signature"), signature);
    if (sendDeviceInfo) {
        request.insert(QStringLiteral("device_name"), m_computerName);
        request.insert(QStringLiteral("device_description"), m_deviceDescription);
        request.insert(QStringLiteral("device_locale"),
                       GlobalSettings::exists() ? GlobalSettings::instance()->language() : QString());
    }
    if (sendEddsa) {
        if (!User::getMySigningKey().isEmpty())
            request.insert(QStringLiteral("signing_key"), User::getMySigningKey());
        SQLiteManager* db = SQLiteManager::instance();
        QJsonObject deviceSignatures;
        const QMap<quint32, QString> ownKeys = db->getUserKeys(User::getMyId());
        for (auto it = ownKeys.cbegin(); it != ownKeys.cend(); ++it) {
            const QString s = sign(it.value().toUtf8());
            if (!s.isEmpty())
                deviceSignatures.insert(QString::number(it.key()), s);
        }
        if (!deviceSignatures.isEmpty())
            request.insert(QStringLiteral("public_key_signatures"), deviceSignatures);
        QJsonObject trustSignatures;
        const auto signingKeys = db->getSigningKeys();
        for (auto it = signingKeys.cbegin(); it != signingKeys.cend(); ++it) {
            const QByteArray& key = it.value().first;
            if (key.isEmpty())
                continue;
            qDebug() << "trust" << it.key() << hexText(key) << hexText(it.value().second);
            const QString s = sign(key);
            if (s.isEmpty())
                continue;
            trustSignatures.insert(QString::number(it.key()), s);
            db->saveSigningKey(it.key(), key, QByteArray::fromBase64(s.toLatin1()));
        }
        if (!trustSignatures.isEmpty())
            request.insert(QStringLiteral("trust_signatures"), trustSignatures);
    }
    sendRequest(request, [this](const QJsonObject& reply) { onUpdateKeys(reply); });
}

void NetworkManager::onUpdateKeys(const QJsonObject& reply)
{
    if (ServerError::isError(reply)) {
        emit serverAnswer(ServerError::classify(ServerError::Operation::UpdateKeys, reply).text, false, false);
        return;
    }
    if (const quint64 deviceId = unsignedValue(reply, "device_id")) {
        User::setMyDeviceId(quint32(deviceId));
        const QJsonValue sessionValue = reply.value(QLatin1String("session_key"));
        if (!sessionValue.toString().isEmpty()) {
            SecureBuffer sessionKey;
            if (!decodeKey(sessionValue, sessionKey)) {
                abandonLogin(tr("The server sent an invalid session key."));
                return;
            }
            SQLiteManager::instance()->saveSessionPass(sessionKey);
        }
    }
    SQLiteManager* db = SQLiteManager::instance();
    bool newDatabase = false;
    SecureBuffer forStorage = m_homeKey.copy();
    if (forStorage.size() != std::size_t(kAesKeySize) || !db->initDatabase(QString(), forStorage.data(), newDatabase)) {
        abandonLogin(db->getErrorString());
        return;
    }
    db->beginTransaction();
    completeAccountFromStorage();
    db->saveAccount(User::getMyLogin(), User::getMyId(), User::getMyDeviceId());
    db->saveKeys(m_rsaKey.get());
    db->saveEd25519Public(User::getMySigningKey());
    if (!m_ed25519Secret.isEmpty())
        db->saveEd25519Private(m_ed25519Secret);
    db->endTransaction();
    emit loginComplete(true);
    emit loggedin(User::getMyLogin());
}

void NetworkManager::sendDeviceInfo(const QString& name, const QString& description, uint deviceId)
{
    QJsonObject request{{QStringLiteral("action"), QStringLiteral("set_device_info")},
                        {QStringLiteral("device_id"), qint64(deviceId)}};
    if (!name.isEmpty())
        request.insert(QStringLiteral("name"), name);
    if (!description.isEmpty())
        request.insert(QStringLiteral("description"), description);
    sendRequest(request);
}

void NetworkManager::sendDeviceInfo(const QString& name, const QString& description)
{
    sendDeviceInfo(name, description, User::getMyDeviceId());
}

void NetworkManager::setDeviceName(qulonglong devid, const QString& name)
{
    QJsonObject request{{QStringLiteral("action"), QStringLiteral("set_device_info")},
                        {QStringLiteral("device_id"), qint64(devid)},
                        {QStringLiteral("name"), name.isEmpty() ? QJsonValue() : QJsonValue(name)}};
    sendRequest(request);
}

void NetworkManager::setDeviceLocale(const QString& locale)
{
    QJsonObject request{{QStringLiteral("action"), QStringLiteral("set_device_locale")},
                        {QStringLiteral("locale"), locale}};
    sendRequest(request);
}

// --- keys from the password and the device key ---------------------------------

void NetworkManager::generateEddsaKeys()
{
    const SecureBuffer seed = PasswordKeys::signingSeed(User::getMyLogin(), m_password.data(), m_password.size());
    m_ed25519Secret.clear();
    if (seed.isEmpty())
        return;
    SecureBuffer secret(crypto_sign_SECRETKEYBYTES);
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    crypto_sign_seed_keypair(publicKey, secret.bytes(), seed.bytes());
    m_ed25519Secret = std::move(secret);
    User::setMySigningKey(hexText(publicKey, sizeof publicKey));
    signPublicKey();
}

void NetworkManager::generateRsaKeys()
{
    emit serverAnswer(tr("Authorization completed. Generating RSA keys, please wait"), true, true);
    m_rsaKey = createRsaKeyPair();
    if (m_rsaKey)
        User::setMyPublicKey(rsaPublicKeyPem(m_rsaKey.get()));
    signPublicKey();
}

QString NetworkManager::rsaPublicKeyPem(EVP_PKEY* key)
{
    return key ? QString::fromLatin1(::rsaPublicKeyPem(key)) : QString();
}

void NetworkManager::signPublicKey()
{
    const QString pem = User::getMyPublicKey();
    if (m_ed25519Secret.isEmpty() || pem.isEmpty())
        return;
    User::setMyPublicKeySignature(sign(pem.toUtf8()));
}

// --- log-out and clearing --------------------------------------------------------

void NetworkManager::clearSessionData()
{
    m_rsaKey.reset();
    m_ed25519Secret.clear();
    m_messaging->keyCache().clear();
    if (SQLiteManager::exists())
        SQLiteManager::instance()->close();
    Chat::clearTotalUnreadCount();
    User::clearMyDevices();
    ERR_clear_error();
}

void NetworkManager::clearAccountData()
{
    emit loggedout();
    m_messaging->clear();
    User::clearMyData();
    m_pin.clear();
    m_manualDisconnect = false;
}

void NetworkManager::logOut(const QString& message, bool success)
{
    SQLiteManager::instance()->closeSession();
    clearSessionData();
    clearAccountData();
    QJsonObject request{{QStringLiteral("action"), QStringLiteral("log_out")}};
    sendRequest(request, [this, message, success](const QJsonObject&) { onLogOutReply(message, success); });
    if (m_webSocket && !m_webSocket->isOpen())
        reconnectToServer();
}

void NetworkManager::onLogOutReply(const QString& message, bool success)
{
    m_authorised = false;
    emit serverAnswer(message, success, false);
}
