#pragma once

#include "core/Singleton.h"
#include "model/Chat.h"
#include "model/User.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QUrl>

// The protocol client. This is the start-up face of it: the slots and signals
// that main and the main window wire together. The protocol itself comes with
// the protocol work.
class NetworkManager : public QObject, public Singleton<NetworkManager>
{
    Q_OBJECT
public:
    explicit NetworkManager(QObject* parent = nullptr);
    ~NetworkManager() override;

    void setGuid(const QByteArray& guid);
    void setOldGuid(const QByteArray& guid);
    void setHardwareDeviceInfo(const QString& computerName, const QString& description);

    QUrl endpoint() const { return m_endpoint; }

public slots:
    void open(const QUrl& url);
    void close();
    void reconnectToServer();
    void disconnectFromServer();
    void search(const QString& text);
    void deleteContact(uint chatId);
    void clearHistory(uint chatId, qulonglong serverId);
    void clearLocalHistory(uint chatId, qulonglong serverId);
    void clearAllLocalHistory();
    void checkPinCode(const QString& pin);
    void sendPinCode(char* pin, int pinlen);
    void clearPin();
    void logOut(const QString& message, bool success = true);
    void createGroupChat(const QList<quint32>& ids, const QString& name);
    void addUsersToGroupChat(const QList<quint32>& ids, uint chatId);
    void setNickname(const QString& nickname);
    void sendCustomNickname(qlonglong chatId, const QString& name);
    void changeMute(uint chatId, bool mute);
    void initDownloadAllHistory();
    void getMessagesStats();
    void signIn(const QString& login, char* pass, size_t passlen);
    void signUp(const QString& login, char* pass, size_t passlen);
    void changePassword(char* oldpass, int oldpass_len, char* newpass, int newpass_len);
    void setPinCode(bool enable, char* pass, int passlen, const QString& pin);
    void setdPinCode(bool enable, char* pass, int passlen, const QString& dpin);
    void syncTime();
    void getDeviceList();
    void deleteDevice(uint id, char* passkey, int passkey_len);
    void lockDevice(uint id, char* passkey, int passkey_len);
    void lockNewDevices(bool disallow, char* passkey, int passkey_len);
    void unlockDevice(uint id);
    void closeSessionDevice(uint id);
    void setDeviceName(qulonglong devid, const QString& name);
    void trustUser(uint userId);
    void downloadAllHistory(bool force);
    void stopDownloadingAllHistory();
    void configureStickers(const QList<quint32>& ids);

signals:
    void connected();
    void disconnected();
    void reconnecting();
    void closed();
    void searchComplete(QList<QSharedPointer<User>> users);
    void contatListRecived(QList<QSharedPointer<Chat>> chats);
    void contactAdded(QSharedPointer<Chat> chat);
    void needActivationCode();
    void needPinCode();
    void pinCodeChanged(bool ok, QString error);
    void logouted();
    void activityChanged();
    void nicknameUpdated();
    void loginComplete(bool ok);
    void unlockVarno();
    void loggedin(QString login);
    void loggedout();
    void serverAnswer(QString text, bool ok, bool lock);
    void eddsaGenerationStart();
    void eddsaGenerationFinished();
    void passwordChanged(bool res);
    void pinSettingsUpdated();
    void messagesStatsReceived(int serverTotal, int localTotal);
    void historyDownloadFinished();
    void devicesUpdated();
    void errorDeviceUpdated();
    void stickersConfigured(QList<quint32> ids, uint lastTime);

private:
    QByteArray m_guid;
    QByteArray m_oldGuid;
    QString m_computerName;
    QString m_deviceDescription;
    QUrl m_endpoint;
};
