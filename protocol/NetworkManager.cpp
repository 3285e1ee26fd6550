#include "protocol/NetworkManager.h"

#include "core/Deployment.h"
#include "core/GlobalSettings.h"
#include "core/SecureBuffer.h"
#include "model/StickerManager.h"
#include "protocol/EventHash.h"
#include "protocol/MessagingService.h"
#include "protocol/SqliteMessagingStore.h"
#include "storage/SQLiteManager.h"
#include "transport/WebSocket.h"

#include <QAbstractSocket>
#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QSet>
#include <QTimer>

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
    switch (eventHash(reply.value(QLatin1String("event")).toString())) {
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
    // No session to resume yet: the windows ask for a login.
    emit loginComplete(false);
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
    // Replies to requests of the lost connection will never come.
    m_callbacks.clear();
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
        m_timeDifference = quint64(reply.value(QLatin1String("time_difference")).toVariant().toULongLong());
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

void NetworkManager::sendPinCode(char* pin, int pinlen) { wipeSecret(pin, pinlen); }

void NetworkManager::clearPin() {}
void NetworkManager::logOut(const QString&, bool) {}
void NetworkManager::createGroupChat(const QList<quint32>&, const QString&) {}
void NetworkManager::addUsersToGroupChat(const QList<quint32>&, uint) {}
void NetworkManager::setNickname(const QString&) {}
void NetworkManager::sendCustomNickname(qlonglong, const QString&) {}
void NetworkManager::changeMute(uint, bool) {}
void NetworkManager::initDownloadAllHistory() {}
void NetworkManager::getMessagesStats() {}

void NetworkManager::signIn(const QString&, char* pass, size_t passlen)
{
    SecureBuffer::wipeAndFree(pass, passlen);
}

void NetworkManager::signUp(const QString&, char* pass, size_t passlen)
{
    SecureBuffer::wipeAndFree(pass, passlen);
}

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
void NetworkManager::setDeviceName(qulonglong, const QString&) {}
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
    m_messaging->setSigningSecret(&m_messagingSigningKey);
    m_messaging->setDeviceKey([this] { return m_messagingDeviceKey.get(); });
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
    m_messagingSigningKey = std::move(signingSecret);
    m_messagingDeviceKey = std::move(deviceKey);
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
