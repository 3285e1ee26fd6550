#pragma once

#include "model/Chat.h"
#include "model/User.h"
#include "ui/main/MainWindowLayout.h"
#include "ui/main/MainWindowState.h"
#include "ui/main/ParentlessWindows.h"
#include "ui/main/TrayIconState.h"
#include "ui/main/TrayWidget.h"
#include "ui/main/WindowStateStore.h"

#include <QList>
#include <QModelIndex>
#include <QPointer>
#include <QSharedPointer>

#include <memory>

class AccountNotices;
class AutosaveTimer;
class ChatWindow;
class ChatWindowOpener;
class ChatWindowRegistry;
class ContactListFeed;
class ContactListPage;
class GlobalSettings;
class CreateChatWindow;
class DevicesWindow;
class ElidedButton;
class HistoryFileActions;
class HistoryProgressWidget;
class ContactMenuActions;
class KeyPanels;
class LockScreen;
class LoginWindow;
class MessageAlerts;
class MainMenu;
class MainMenuActions;
class PinWidget;
class ProxySettingsWindow;
class QSessionManager;
class QStackedWidget;
class QTimer;
class SettingsDialog;
class StickerConfigWidget;
class TrayPopupWidget;
class WaitingDialog;

// The program's one main window: a menu bar, a page stack (contact list,
// login form, PIN lock) and an update button. It owns the long-lived
// secondary windows; app/Wiring connects them and it to the services.
class MainWindow : public TrayWidget
{
    Q_OBJECT
public:
    enum Page { ContactPage = 0, LoginPage = 1, PinPage = 2 };

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    int currentPage() const;
    bool isConnected() const { return state.has(MainWindowState::Connected); }
    bool isLogined() const { return state.has(MainWindowState::SignedIn); }
    bool isLocked() const { return state.has(MainWindowState::Locked); }

    // The windows and pages that the services talk to directly.
    LoginWindow* loginPage() const { return loginWindow; }
    StorageNotice* storageNotice() const { return frame.storageNotice; }
    PinWidget* pinPage() const { return pinWidget; }
    SettingsDialog* settings() const { return settingsDialog; }
    DevicesWindow* devices() const { return devicesWindow; }
    HistoryProgressWidget* historyProgressWidget() const { return historyProgress; }
    StickerConfigWidget* stickerConfig() const { return stickerConfigWidget; }
    ProxySettingsWindow* proxySettings() const { return proxySettingsWindow; }
    ChatWindowRegistry* chatWindows() const { return windowRegistry; }
    MainMenuActions* actions() const { return menuActions; }
    HistoryFileActions* historyFiles() const { return historyFileActions; }
    ContactMenuActions* contactMenuActions() const { return contactActions; }
    // The settings the main window reads (opening new and saved
    // conversations, popups); without them it keeps the defaults.
    void setSettings(const GlobalSettings* value);
    MessageAlerts* alerts() const { return messageAlerts; }
    TrayPopupWidget* popups() const { return trayPopup; }

signals:
    void addItemToAddLists(QSharedPointer<Chat> chat);
    void systemTimeChanged();
    void resorted();
    void closeGroupKeySelectWindow(uint id);
    void closeAddUserDialog();
    void getDeviceList();
    void getMessagesStats();
    // password: a new[] buffer of password_len bytes that the receiver wipes.
    void importHistory(QString filepath, char* password, int password_len, QString username);
    void exportHistory(QString filepath, char* password, int password_len, QString username);
    void trustClicked(uint userId);
    void sendBugReport(QString username, QString comment);
    void clearPin();
    void deleteHistory(uint id, qulonglong serverid);
    void deleteLocalHistory(uint id, qulonglong serverid);
    void deleteAllLocalHistory();
    void checkPinCode(char* pin, int pinlen);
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
    // A conversation window was made; it is to be wired to the services
    // before it is shown.
    void chatWindowCreated(ChatWindow* window);
    // A contact request arrived outside a contact-list rebuild.
    void contactRequestAlert();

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
    void moveToTop();
    void showHelp();
    // The desktop session was locked or unlocked, the system clock was set.
    void onSessionLocked();
    void onSessionUnlocked();
    void onClockChanged();
    void onLocalHistoryDeleted();
    void onBugReportSent(QString name, QString error);
    void clear();
    void onContactListReceived(QList<QSharedPointer<Chat>> chats);
    void addContactToList(QSharedPointer<Chat> chat);
    void sortList();
    void selectFirst();
    void onSearchEdited(QString text);
    void onContactActivate(QModelIndex index);
    void onSearchComplete(QList<QSharedPointer<User>> users);
    // Raises the chat's window, or makes and shows one.
    void openChat(QSharedPointer<Chat> chat);
    void activateDialogById(uint id);
    void activateDialogWithUser(QSharedPointer<User> user);
    void activateSelectedWindow();
    void openUnreadChats(QList<QSharedPointer<Chat>> chats);
    void restoreDialogs();
    void updateChatInfo();
    void onContactsReady();
    // Shows the loading animation of the chat's window, when it has one.
    void onLoadFromServer(uint id);
    void showAbout();
    void showSettings();
    // The settings dialog was accepted: sounds reloaded, a new nickname sent.
    void applySettings();
    void showProxySettings();
    // A conversation window asks for the sticker settings around a point.
    void showStickerConfig(QPoint centre);
    void saveSettings();
    void loadSettings();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildLayout();
    void connectMenu();
    void connectPages();
    void connectContactActions();
    void showProfileState();
    // "Settings", "Proxy" and the contact menu's requests are on only when
    // they can do their work.
    void applyConnectionState();
    // "My devices" asks the server for the account's devices.
    void askForDevices();
    bool openNewDialogs() const;

    // The windows without a parent live as long as the process; a window that
    // is destroyed earlier (tests) takes them along, after its conversation windows.
    ParentlessWindows parentless;
    MainWindowState state;
    MainWindowLayout frame;
    MainMenu* menu = nullptr;
    MainMenuActions* menuActions = nullptr;
    HistoryFileActions* historyFileActions = nullptr;
    ContactListPage* contactPage = nullptr;
    LoginWindow* loginWindow = nullptr;
    PinWidget* pinWidget = nullptr;
    QStackedWidget* mainStack = nullptr;
    ElidedButton* updateButton = nullptr;
    CreateChatWindow* createChatWindow = nullptr;
    TrayPopupWidget* trayPopup = nullptr;
    DevicesWindow* devicesWindow = nullptr;
    StickerConfigWidget* stickerConfigWidget = nullptr;
    SettingsDialog* settingsDialog = nullptr;
    ProxySettingsWindow* proxySettingsWindow = nullptr;
    HistoryProgressWidget* historyProgress = nullptr;
    KeyPanels* keyPanels = nullptr;
    ContactMenuActions* contactActions = nullptr;
    ContactListFeed* contactFeed = nullptr;
    AccountNotices* accountNotices = nullptr;
    std::unique_ptr<LockScreen> lockScreen;
    QTimer* moveToTopTimer = nullptr;
    AutosaveTimer* autosave = nullptr;
    WindowStateStore windowState;
    TrayIconState tray;
    ChatWindowRegistry* windowRegistry = nullptr;
    ChatWindowOpener* windowOpener = nullptr;
    MessageAlerts* messageAlerts = nullptr;
    const GlobalSettings* globalSettings = nullptr;
};
