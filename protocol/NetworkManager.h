#pragma once

#include "core/OpenSslPtr.h"
#include "core/SecureBuffer.h"
#include "core/Singleton.h"
#include "model/Chat.h"
#include "model/User.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QUrl>
#include <QWeakPointer>

#include <functional>
#include <memory>

class AccountSession;
class ConnectionLifecycle;
class Devices;
class HistoryService;
class LargeMessageUpkeep;
class MessagingService;
class UserSearch;
class PasswordChange;
class PinCodes;
class PushBatch;
class PushRouter;
class RequestChannel;
class Database;
class SQLiteManager;
class StickerRequests;
class StorageWatch;
class WebSocket;

// The client side of the server's JSON protocol, the front its callers see.
// Lives in the worker thread and forwards the work: the websocket and the
// connection's life to ConnectionLifecycle, requests and their replies to
// RequestChannel, pushes through PushRouter to the account, device, PIN,
// sticker and messaging classes that registered for them, the account to
// AccountSession.
class NetworkManager : public QObject, public Singleton<NetworkManager>
{
    Q_OBJECT
public:
    using ReplyCallback = std::function<void(const QJsonObject&)>;

    explicit NetworkManager(QObject* parent = nullptr);
    ~NetworkManager() override;

    void setGuid(const QByteArray& guid);
    void setOldGuid(const QByteArray& guid);

    // Adds "request_id" to the request, keeps the callback under it and sends
    // the request. Without a callback the reply goes to the push dispatcher.
    quint64 sendRequest(QJsonObject& request, ReplyCallback callback = {});

    // Replaces the values of secret keys by "<hidden>" at any depth.
    static void hideString(QJsonObject& object);
    static void hideString(QJsonArray& array);

    // The port to connect to: the URL's own, else 443 for "wss".
    static int endpointPort(const QUrl& url);

    // Hands the account, messaging and history classes the storage tables
    // they keep their rows in (used on this thread); bound once at start-up.
    // None: nothing is stored and a login cannot complete.
    void setStorage(SQLiteManager* storage);

    // The parts that do the work. Each signal of theirs that the front
    // declares is relayed by it; a receiver connects to the front or to the
    // part, never to both.
    ConnectionLifecycle* connection() const { return m_connection; }
    AccountSession* session() const { return m_session; }
    Devices* devices() const { return m_devices; }
    PinCodes* pinCodes() const { return m_pinCodes; }
    PasswordChange* passwordChange() const { return m_passwordChange; }
    UserSearch* userSearch() const { return m_userSearch; }
    MessagingService* messaging() const { return m_messaging; }
    HistoryService* history() const { return m_history; }
    const PushRouter& pushRouter() const { return *m_router; }
    // A received message decrypted and stored (MessageReceiver::decryptAndStore).
    QSharedPointer<Message> decryptMessage(const QJsonObject& object, uint chatId = 0);
    // Tests without a sign-in: the account's Ed25519 secret key and the device key.
    void setAccountKeysForTesting(SecureBuffer signingSecret, EvpPkeyPtr deviceKey);

    // Resumes a session with the cached session key (64 hex digits) and, when
    // pin is not null, the PIN. authorize also names the device.
    void authorize2(const SecureBuffer& sessionKey, const char* pin, int pinlen);
    void authorize(qulonglong deviceId, const SecureBuffer& sessionKey, const char* pin, int pinlen);

    // Keys of the own account and device (worker thread; the Argon2 runs take seconds).
    void generateEddsaKeys();
    void generateRsaKeys();
    static QString rsaPublicKeyPem(EVP_PKEY* key);
    void signPublicKey();

    bool isAuthorised() const;
    // Signed in with the account's storage open: a message can be stored and sent.
    bool isSignedIn() const;
    bool holdsPassword() const;
    bool holdsSigningKey() const;
    bool holdsDeviceKey() const;
    // Null once closed.
    WebSocket* webSocket() const;
    int pendingReplies() const;
    QUrl endpoint() const;
    // How long close() waits for the server to see the connection go.
    void setCloseTimeoutForTesting(int ms);
    // Another reply deadline for the sign-in, the contact list, sent
    // messages, pages and statistics (RequestChannel::kReplyDeadlineMs),
    // checked a quarter as often.
    void setReplyDeadlineForTesting(int ms);
    // As after a login: pushes are applied only to a signed-in account.
    void setAuthorisedForTesting(bool authorised);

public slots:
    void open(const QUrl& url);
    void connectToServer();
    void disconnectFromServer();
    void reconnectToServer();
    void close();
    void startLoop();
    void syncTime();

    void setHardwareDeviceInfo(const QString& computerName, const QString& description);
    void search(const QString& text);
    void addContact(uint id);
    void createGroupChat(QList<quint32> ids, const QString& name);
    void createGroupChat(QList<quint32> ids);
    void addUsersToGroupChat(QList<quint32> ids, uint chatId);
    void deleteUsersFromChat(QList<qint64> ids, qlonglong chatId);
    // id is a chat id: the dialogue is removed, the group chat left.
    void deleteContact(uint id);
    void changeMute(uint chatId, bool newMuteState);
    void sendCustomNickname(qlonglong chatId, const QString& name);
    void sendDeleteTimerValue(uint chatId, uint seconds);
    void setNickname(const QString& name);
    void setUsersForbiddenToDisplayImagesFrom();
    void clearHistory(uint chatId, qulonglong serverId);
    void sendPinCode(char* pin, int pinlen);
    // A PIN typed before it is sent: nothing is checked locally; the buffer is wiped.
    void checkPinCode(char* pin, int pinlen);
    void clearPin();
    void logOut(const QString& message, bool success = true);
    void clearSessionData();
    void clearAccountData();
    void checkloginAvailability(const QString& login);
    // withHomeKey sends the held home key; an empty pubkey sends no device key.
    void updateKeys(bool withHomeKey, const QString& pubkey, bool resetMsgId = false, bool sendEddsa = false,
                    bool sendDeviceInfo = false);
    void sendDeviceInfo(const QString& name, const QString& description, uint deviceId);
    void sendDeviceInfo(const QString& name, const QString& description);
    void setDeviceLocale(const QString& locale);
    void getContactList();
    // The sticker configuration (after every sign-in) and the user's choice of packs.
    void getStickers();
    void configureStickers(QList<quint32> ids);
    void signIn(const QString& login, char* pass, size_t passlen);
    void signUp(const QString& login, char* pass, size_t passlen);
    // Every (char*, int) pair is a new[] buffer the slot takes over and wipes.
    void changePassword(char* oldpass, int oldpass_len, char* newpass, int newpass_len);
    // enable false removes the code; the PIN buffer may then be null.
    void setPinCode(bool enable, char* pass, int passlen, char* pin, int pinlen);
    void setdPinCode(bool enable, char* pass, int passlen, char* dpin, int dpinlen);
    void getDeviceList();
    // passkey is the account password (may be null: no passkey is sent).
    void deleteDevice(uint id, char* passkey, int passkey_len);
    void lockDevice(uint id, char* passkey, int passkey_len);
    void lockNewDevices(bool disallow, char* passkey, int passkey_len);
    void unlockDevice(uint id);
    void closeSessionDevice(uint id);
    void setDeviceName(qulonglong devid, const QString& name);
    void trustUser(uint userId);

    // --- contacts, keys and messages ---
    void sendMessage(QSharedPointer<Message> m);
    void editMessage(QSharedPointer<Message> m);
    void removeMessages(QList<quint64> ids, bool froEveryone);
    void setMessagesDelivered(uint chatId, QList<quint64> ids);

    // --- history (HistoryService does the work) ---
    void getHistory(HistoryRequest hr);
    void updateLastMessage(uint cId, qulonglong oldNewestId);
    void getMessagesEvent(uint chatId, qulonglong eventId);
    void getMessagesStatus(QList<quint64> ids, uint chatId);
    void getMessagesStats();
    void setMessagesRead(QList<quint64> ids, uint chatId);
    void initDownloadAllHistory();
    void downloadAllHistory(bool force = false);
    void stopDownloadingAllHistory();
    void clearLocalHistory(uint chatId, qulonglong serverMsgId);
    void clearAllLocalHistory();

// Every signal of this block fires. Those with no part named beside them are
// emitted here; the others are relayed from the parts named, which emit them
// ("also": emitted here as well). Windows and dialogs connect here only
// (app/Wiring.cpp), never to the parts.
signals:
    void replyUserList(QHash<quint32, QWeakPointer<User>> users); // (also UserEvents)
    void deletingLocalHistoryFinished(); // (FullHistoryDownload)
    void loggedin(QString username); // (AccountSession)
    void loggedout(); // (AccountSession)
    void eddsaGenerationStart(); // (AccountSession, PasswordChange)
    void eddsaGenerationFinished(); // (AccountSession, PasswordChange)
    void passwordChanged(bool res); // (PasswordChange)
    void messagesStatsReceived(int serverTotal, int localTotal); // (MessageStatuses)
    void messagesStatsFailed(QString reason); // (MessageStatuses)
    void pinCodeChanged(bool ok, QString errorString = QString()); // (PinCodes)
    void pinSettingsUpdated(); // (PinCodes)
    void reconnecting(); // (ConnectionLifecycle)
    void connected(); // (ConnectionLifecycle)
    void disconnected(); // (ConnectionLifecycle)
    void logouted(); // (AccountSession)
    void loginComplete(bool ok); // (AccountSession)
    void needPinCode(); // (AccountSession)
    void serverAnswer(QString text, bool ok, bool lock = false); // (AccountSession, ConnectionLifecycle)
    void searchComplete(QList<QSharedPointer<User>> users); // (UserSearch::found)
    void contatListRecived(QList<QSharedPointer<Chat>> chats); // (ContactSync)
    void contactAdded(QSharedPointer<Chat> chat); // (ContactSync)
    void closed(); // (ConnectionLifecycle)
    void devicesUpdated(); // (Devices, UserEvents)
    void errorDeviceUpdated(); // (Devices)
    void deviceActivityChanged(qlonglong deviceId, bool online); // (Devices)
    void deviceSessionChanged(qlonglong deviceId, bool loggedIn); // (Devices)
    void myKeysUpdated(); // (UserEvents)
    void loginAvailable(bool available); // (AccountSession)
    void nicknameUpdated(); // (UserEvents)
    void activityChanged(); // (UserEvents)
    void stickersConfigured(QList<quint32> ids, uint lastTime); // (StickerRequests)
    void stickersConfigReceived(QJsonObject jo); // (StickerRequests)
    void historyDownloadFinished(int unreadable); // (FullHistoryDownload)
    void historyDownloadFailed(QString reason); // (FullHistoryDownload)
    // What the user is told while the disk refuses the account's data; empty: nothing. (StorageWatch)
    void storageNotice(QString text);

// Declared for the program's interface; nothing emits these. Connect nothing
// to them: the main window's two start-up connections (needActivationCode,
// unlockVarno) are the only ones kept.
signals:
    void needActivationCode();
    void unlockVarno();
    void contactDeleted(uint id);
    void deleteTimerSettingsChanged(qlonglong id, int time, qlonglong who = 0);
    void sychroReceived(qlonglong dt);
    void chatNameChanged(uint id, QString name);

private slots:
    void replyReceived(const QString& text);
    void onMessageTooLarge(const QJsonObject& summary);
    void processServerReply(const QJsonObject& reply);
    void secureLog(const QJsonObject& object, const QString& prefix);
    void onServerAnswer(const QString& text, bool ok);
    void defaultReplyHandler(const QJsonObject& reply);
    void onloginComplete(bool result);
    // Emits replyUserList with the known users (invoked by name).
    void getUserListAsync();

private:
    void setUpAccount();
    void setUpMessaging();
    void setUpHistory();
    void setUpStorageWatch();
    // Crash files of earlier runs go up once a contact list has arrived.
    void sendPendingCrashDumps();

    std::unique_ptr<RequestChannel> m_channel;
    ConnectionLifecycle* m_connection = nullptr;
    std::unique_ptr<PushRouter> m_router;
    int m_poolSize = 1;

    Devices* m_devices = nullptr;
    PinCodes* m_pinCodes = nullptr;
    PasswordChange* m_passwordChange = nullptr;
    AccountSession* m_session = nullptr;
    StickerRequests* m_stickers = nullptr;
    MessagingService* m_messaging = nullptr;
    HistoryService* m_history = nullptr;
    UserSearch* m_userSearch = nullptr;
    // Closed with the connection at quit.
    Database* m_database = nullptr;
    LargeMessageUpkeep* m_upkeep = nullptr;
    PushBatch* m_batch = nullptr;
    StorageWatch* m_storageWatch = nullptr;
};
