#pragma once

#include "model/Chat.h"
#include "model/ChatWindowInfo.h"
#include "model/User.h"
#include "ui/main/TrayWidget.h"

#include <QByteArray>
#include <QList>
#include <QModelIndex>
#include <QPointer>
#include <QSharedPointer>
#include <QTimer>

class ClearLineEdit;
class CreateChatWindow;
class DevicesWindow;
class ElidedButton;
class HistoryProgressWidget;
class KeyWidget;
class LoginWindow;
class PinWidget;
class ProxySettingsWindow;
class QAction;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QMenuBar;
class QSessionManager;
class QStackedWidget;
class SettingsDialog;
class StickerConfigWidget;
class Tester;
class TrayPopupWidget;
class WaitingDialog;

// The program's one main window: a menu bar, a page stack (contact list,
// login form, PIN lock) and an update button. It builds the long-lived
// secondary windows and wires the user interface to the protocol client.
class MainWindow : public TrayWidget
{
    Q_OBJECT
public:
    enum Page { ContactPage = 0, LoginPage = 1, PinPage = 2 };

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    int currentPage() const;
    bool isConnected() const { return connected; }
    bool isLogined() const { return logined; }
    bool isLocked() const { return locked; }

signals:
    void addItemToAddLists(QSharedPointer<Chat> chat);
    void systemTimeChanged();
    void resorted();
    void closeGroupKeySelectWindow(uint id);
    void closeAddUserDialog();
    void getDeviceList();
    void getMessagesStats();
    void importHistory(QString filepath, QString password, QString username);
    void exportHistory(QString filepath, QString password, QString username);
    void trustClicked(uint userId);
    void sendBugReport(QString username, QString comment);
    void clearPin();
    void deleteHistory(uint id, qulonglong serverid);
    void deleteLocalHistory(uint id, qulonglong serverid);
    void deleteAllLocalHistory();
    void checkPinCode(QString pin);
    void sendPinCode(char* pin, int pinlen);
    void createChat(QList<quint32> ids, QString name);
    void addUsersToChat(QList<quint32> ids, uint chatId);
    void customNicknameChanged(uint chatId, QString name);
    void logout(QString message, bool success = true);
    void tryConnect();
    void tryDisconnect();
    void searchButtonClicked(QString text);
    void deleteContact(qlonglong chatId);
    void nicknameChanged(QString nickname);
    void changeMute(uint chatId, bool newMuteState);

public slots:
    void activate() override;
    void showUpdateButton() override;
    void hideUpdateButton() override;
    void onCommitDataRequest(QSessionManager& manager);
    void onConnected();
    void onDisconnected();
    void onReconnecting();
    void setlogined(bool ok);
    void setProfileName();
    void doLogout();
    void onNeedActivationCode();
    void onNeedPinCode();
    void lockVarno();
    void unlockVarno();
    void onPinCodeChanged(bool ok, QString error);
    void onPasswordChanged(bool ret);
    void onStartKeyGeneration();
    void onFinishedKeyGeneration();
    void hideAllWindows();
    void showAllHidden();
    void onSearchComplete(QList<QSharedPointer<User>> users);
    void onContactListReceived(QList<QSharedPointer<Chat>> chats);
    void addContactToList(QSharedPointer<Chat> chat);
    void sortList();
    void clear();
    void removeWidget(ChatWindowInfo info);
    void onExportAction();
    void onImportAction();
    void onDownloadAllHistoryAction();
    void showAbout();
    void showSettings();
    void applySettings();
    void showProxySettings();
    void changeLanguage();
    void saveSettings();
    void loadSettings();
    void showContextMenu(QPoint pos);
    void onSearchEdited(QString text);
    void onContactActivate(QModelIndex index);
    void onSearchButtonClicked();
    void onItemChanged(QListWidgetItem* item);
    void onDeleteAction();
    void onRenameAction();
    void createGroupChat();
    void muteContact();
    void showUserKeyWidget();
    void activateDialogById(uint id);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildContextMenu();
    void buildMainMenu();
    void buildContactPage(QWidget* page);
    void connectServices();
    void connectPages();
    void setAccountActionsEnabled(bool enabled);
    void setProfileIcon(const QString& path);
    void setTrayIcon(const QString& path);
    void showCentred(QWidget* window);
    void showResultBox(const QString& title, const QString& text);
    QList<QSharedPointer<Chat>> selectedChats() const;

    bool connected = false;
    bool logined = false;
    bool locked = false;
    CreateChatWindow* createChatWindow = nullptr;
    TrayPopupWidget* trayPopup = nullptr;
    LoginWindow* loginWindow = nullptr;
    PinWidget* pinWidget = nullptr;
    QStackedWidget* mainStack = nullptr;
    DevicesWindow* devicesWindow = nullptr;
    StickerConfigWidget* stickerConfigWidget = nullptr;
    SettingsDialog* settingsDialog = nullptr;
    ProxySettingsWindow* proxySettingsWindow = nullptr;
    ElidedButton* profileButton = nullptr;
    QMenu* profileMenu = nullptr;
    ClearLineEdit* searchLine = nullptr;
    ElidedButton* searchButton = nullptr;
    ElidedButton* updateButton = nullptr;
    QListWidget* contactList = nullptr;
    QMenu* contextMenu = nullptr;
    QMenuBar* menuBar = nullptr;
    QMenu* mainMenu = nullptr;
    QAction* devicesAction = nullptr;
    QAction* createChatAction = nullptr;
    QAction* lockAction = nullptr;
    QByteArray savedGeometry;
    bool firstActivation = true;
    bool firstConnection = true;
    bool deviceListRequested = false;
    bool welcomeSoundPending = true;
    bool dialogsRestorePending = true;
    bool pinEnteredOffline = false;
    HistoryProgressWidget* historyProgress = nullptr;
    QAction* contextCreateChatAction = nullptr;
    QTimer* autosaveTimer = nullptr;
    QTimer* saveTimer = nullptr;
    KeyWidget* keyWidget = nullptr;
    QPointer<WaitingDialog> keyGenerationDialog;
    bool sessionEnding = false;
    QTimer searchTimer;
    QAction* muteAction = nullptr;
    Tester* tester = nullptr;
};
