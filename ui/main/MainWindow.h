#pragma once

#include "model/Chat.h"
#include "model/ChatWindowInfo.h"
#include "model/User.h"
#include "ui/main/TrayWidget.h"

#include <QList>
#include <QSharedPointer>

class QSessionManager;

// The main window's start-up face: the signals and slots the services are
// wired to. Its pages, menus and contact list come with the window work.
class MainWindow : public TrayWidget
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

public slots:
    void activate() override;
    void showUpdateButton() override;
    void hideUpdateButton() override;
    void onCommitDataRequest(QSessionManager& manager);
    void onConnected();
    void onDisconnected();
    void onReconnecting();
    void onSearchComplete(QList<QSharedPointer<User>> users);
    void onContactListReceived(QList<QSharedPointer<Chat>> chats);
    void addContactToList(QSharedPointer<Chat> chat);
    void sortList();
    void onNeedActivationCode();
    void onNeedPinCode();
    void onPinCodeChanged(bool ok, QString error);
    void doLogout();
    void setProfileName();
    void setlogined(bool logined);
    void unlockVarno();
    void removeWidget(ChatWindowInfo info);
    void onExportAction();
    void onImportAction();

signals:
    void tryConnect();
    void tryDisconnect();
    void searchButtonClicked(QString text);
    void deleteContact(qlonglong chatId);
    void deleteHistory(uint id, qulonglong serverid);
    void deleteLocalHistory(uint id, qulonglong serverid);
    void deleteAllLocalHistory();
    void checkPinCode(QString pin);
    void sendPinCode(char* pin, int pinlen);
    void clearPin();
    void logout(QString message, bool success = true);
    void createChat(QList<quint32> ids, QString name);
    void addUsersToChat(QList<quint32> ids, uint chatId);
    void nicknameChanged(QString nickname);
    void customNicknameChanged(uint chatId, QString name);
    void changeMute(uint chatId, bool newMuteState);
    void importHistory(QString filepath, QString password, QString username);
    void exportHistory(QString filepath, QString password, QString username);
    void getMessagesStats();
    void systemTimeChanged();
    void getDeviceList();
    void sendBugReport(QString username, QString comment);

private:
    bool m_shownOnce = false;
    bool m_online = false;
    bool m_logined = false;
};
