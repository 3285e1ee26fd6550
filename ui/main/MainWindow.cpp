#include "ui/main/MainWindow.h"

#include "core/AppDir.h"
#include "core/GlobalSettings.h"
#include "ui/chat/ChatWindow.h"
#include "ui/chat/ElidedButton.h"
#include "ui/dialogs/CreateChatWindow.h"
#include "ui/dialogs/DevicesWindow.h"
#include "ui/dialogs/HistoryProgressWidget.h"
#include "ui/dialogs/LoginWindow.h"
#include "ui/dialogs/PinWidget.h"
#include "ui/dialogs/ProxySettingsWindow.h"
#include "ui/dialogs/SettingsDialog.h"
#include "ui/dialogs/StickerConfigWidget.h"
#include "ui/dialogs/welcomeWindow.h"
#include "ui/main/AccountNotices.h"
#include "ui/main/AutosaveTimer.h"
#include "ui/main/ChatWindowOpener.h"
#include "ui/main/ChatWindowRegistry.h"
#include "ui/main/ContactListFeed.h"
#include "ui/main/ContactListPage.h"
#include "ui/main/ContactMenuActions.h"
#include "ui/main/HistoryFileActions.h"
#include "ui/main/KeyPanels.h"
#include "ui/main/LockScreen.h"
#include "ui/main/MainMenu.h"
#include "ui/main/MainMenuActions.h"
#include "ui/main/MainWindowLayout.h"
#include "ui/main/MessageAlerts.h"
#include "ui/main/MessageBoxes.h"
#include "ui/main/TrayPopupWidget.h"
#include "ui/main/UiHelpers.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QListWidget>
#include <QMessageBox>
#include <QSessionManager>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

const char kUserOnline[] = ":/icons/user-online.png";
const char kUserOffline[] = ":/icons/user-offline.png";
const char kConnecting[] = ":/icons/Connecting_status.png";

} // namespace

MainWindow::MainWindow(QWidget* parent)
    : TrayWidget(parent)
    , windowState(appDir + QStringLiteral("/settings.ini"))
    , tray(this)
{
    setWindowTitle(QStringLiteral("Varno"));
    keyPanels = new KeyPanels(this);
    settingsDialog = parentless.settings;
    proxySettingsWindow = new ProxySettingsWindow(this);
    proxySettingsWindow->setWindowModality(Qt::WindowModal);
    trayPopup = parentless.popups;
    trayPopup->setTrayIconArea([this] { return trayIcon && trayIcon->isVisible() ? trayIcon->geometry() : QRect(); });
    historyProgress = parentless.historyProgress;
    devicesWindow = parentless.devices;
    createChatWindow = new CreateChatWindow(this);
    stickerConfigWidget = parentless.stickerConfig;
    windowRegistry = new ChatWindowRegistry(appDir + QStringLiteral("/settings.ini"), this);

    buildLayout();
    lockScreen = std::make_unique<LockScreen>(
        LockScreen::Parts{this, mainStack, pinWidget, menu, createChatWindow, devicesWindow, settingsDialog,
                          stickerConfigWidget, windowRegistry, historyProgress},
        PinPage, ContactPage);
    windowOpener = new ChatWindowOpener(windowRegistry, contactPage, [this] { return state.isOnline(); }, this);
    contactActions = new ContactMenuActions(contactPage, keyPanels, [this] { return state.isSignedInOnline(); }, this);
    messageAlerts = new MessageAlerts(contactPage, windowRegistry, windowOpener, trayPopup, this);
    messageAlerts->setStateChecks([this] { return state.isOnline(); },
                                  [this] { return state.has(MainWindowState::Locked) || currentPage() == PinPage; });
    connect(messageAlerts, &MessageAlerts::sortRequested, this, &MainWindow::sortList, Qt::QueuedConnection);
    connect(messageAlerts, &MessageAlerts::trayIconChanged, this, [this](const QString& path) { tray.show(path); });
    contactFeed = new ContactListFeed({contactPage, createChatWindow, windowRegistry, windowOpener, messageAlerts,
                                       historyProgress},
                                      [this] { return openNewDialogs(); }, this);
    connect(contactFeed, &ContactListFeed::addItemToAddLists, this, &MainWindow::addItemToAddLists);
    connect(contactFeed, &ContactListFeed::contactRequestAlert, this, &MainWindow::contactRequestAlert);
    menuActions = new MainMenuActions({this, settingsDialog, proxySettingsWindow, stickerConfigWidget, historyProgress,
                                       updateButton, pinWidget},
                                      [this] { return state.isSignedInOnline(); },
                                      [this] { return mainStack->currentIndex() == PinPage; }, this);
    accountNotices = new AccountNotices(this, settingsDialog, loginWindow, this);
    autosave = new AutosaveTimer(this);
    connect(autosave, &AutosaveTimer::saveDue, this, &MainWindow::saveSettings);
    connectMenu();
    connectPages();
    moveToTopTimer = new QTimer(this);
    moveToTopTimer->setSingleShot(true);
    moveToTopTimer->setInterval(500);
    connect(moveToTopTimer, &QTimer::timeout, this, &MainWindow::moveToTop);
    frame.applyFonts(this);
    resize(frame.defaultSize());
    loadSettings();
}

MainWindow::~MainWindow()
{
    qDebug("virtual MainWindow::~MainWindow()");
    // The conversation windows have no parent; they go first, while this
    // window can still hear them.
    delete windowRegistry;
    windowRegistry = nullptr;
}

void MainWindow::buildLayout()
{
    frame = MainWindowLayout::build(this);
    menu = frame.menu;
    contactPage = frame.contactPage;
    loginWindow = frame.loginWindow;
    pinWidget = frame.pinWidget;
    mainStack = frame.stack;
    updateButton = frame.updateButton;
    connect(updateButton, &QPushButton::clicked, this, &TrayWidget::updateClicked);
    connect(mainStack, &QStackedWidget::currentChanged, this, &MainWindow::applyConnectionState);
    applyConnectionState();
}

void MainWindow::connectMenu()
{
    connect(menu, &MainMenu::devicesRequested, this, [this] {
        askForDevices();
        UiHelpers::showCentredOver(devicesWindow, this);
    });
    connect(menu, &MainMenu::createChatRequested, this, [this] {
        createChatWindow->reset();
        if (state.isSignedInOnline())
            UiHelpers::showCentredOver(createChatWindow, this);
    });
    connect(menu, &MainMenu::lockRequested, this, &MainWindow::lockVarno);
    menuActions->listenTo(menu);
    connect(menuActions, &MainMenuActions::getMessagesStats, this, &MainWindow::getMessagesStats);
    connect(menuActions, &MainMenuActions::deleteAllLocalHistory, this, &MainWindow::deleteAllLocalHistory);
    connect(menuActions, &MainMenuActions::nicknameChanged, this, &MainWindow::nicknameChanged);
    connect(menu, &MainMenu::logoutRequested, this, &MainWindow::doLogout);
    connect(menuActions, &MainMenuActions::sendBugReport, this, &MainWindow::sendBugReport);
    connect(settingsDialog, &QDialog::accepted, this, &MainWindow::applySettings);
    historyFileActions = new HistoryFileActions(this, this);
    const auto locked = [this] { return state.has(MainWindowState::Locked); };
    historyFileActions->setLockedCheck(locked);
    menuActions->setLockedCheck(locked);
    const auto accountOpen = [this] { return state.has(MainWindowState::AccountOpen); };
    historyFileActions->setAccountCheck(accountOpen);
    menuActions->setAccountCheck(accountOpen);
    connect(menu, &MainMenu::exportRequested, historyFileActions, &HistoryFileActions::runExport);
    connect(menu, &MainMenu::importRequested, historyFileActions, &HistoryFileActions::runImport);
    connect(historyFileActions, &HistoryFileActions::exportHistory, this, &MainWindow::exportHistory);
    connect(historyFileActions, &HistoryFileActions::importHistory, this, &MainWindow::importHistory);
}

void MainWindow::connectPages()
{
    connect(contactPage, &ContactListPage::onlineRequested, this, [this] {
        if (!state.has(MainWindowState::SignedIn))
            emit tryConnect();
    });
    connect(contactPage, &ContactListPage::offlineRequested, this, &MainWindow::tryDisconnect);
    connect(contactPage, &ContactListPage::serverSearchRequested, this, &MainWindow::searchButtonClicked);
    connect(pinWidget, &PinWidget::logout, this, &MainWindow::doLogout);
    connect(pinWidget, &PinWidget::pinEntered, this, [this](char* pass, int passlen) {
        if (!state.isOnline())
            state.set(MainWindowState::PinEnteredOffline);
        emit sendPinCode(pass, passlen);
    });
    connect(contactPage, &ContactListPage::resorted, this, &MainWindow::resorted);
    connect(contactPage, &ContactListPage::chatActivated, this, &MainWindow::openChat);
    connect(contactPage, &ContactListPage::openSelectedRequested, this, &MainWindow::activateSelectedWindow);
    connect(windowRegistry, &ChatWindowRegistry::windowCreated, this, &MainWindow::chatWindowCreated);
    connect(windowRegistry, &ChatWindowRegistry::windowClosed, this, [this] { autosave->soon(); });
    connect(contactPage->list(), &QListWidget::doubleClicked, this, &MainWindow::onContactActivate);
    connectContactActions();
    connect(this, &MainWindow::logout, devicesWindow, &QWidget::hide);
}

void MainWindow::connectContactActions()
{
    connect(createChatWindow, &CreateChatWindow::createChat, this, &MainWindow::createChat);
    connect(this, &MainWindow::addItemToAddLists, createChatWindow, &CreateChatWindow::addItem);
    connect(this, &MainWindow::addItemToAddLists, contactActions, &ContactMenuActions::offerChat);
    connect(contactPage, &ContactListPage::resorted, this, [this] {
        if (createChatWindow->isVisible())
            createChatWindow->resort();
    });
    connect(this, &MainWindow::closeAddUserDialog, keyPanels, &KeyPanels::closeAll);
    connect(this, &MainWindow::closeAddUserDialog, contactActions, &ContactMenuActions::closeAddUserDialog);
    connect(keyPanels, &KeyPanels::trustClicked, this, &MainWindow::trustClicked);
    connect(contactActions, &ContactMenuActions::createChat, this, &MainWindow::createChat);
    connect(contactActions, &ContactMenuActions::addUsersToChat, this, &MainWindow::addUsersToChat);
    // The tray shows the connection (and unread messages while online) during the question.
    connect(contactActions, &ContactMenuActions::deletionAsked, this, [this] { tray.showOnlineUnread(state.isOnline()); });
    connect(contactActions, &ContactMenuActions::deleteContact, this, &MainWindow::deleteContact);
    connect(contactActions, &ContactMenuActions::changeMute, this, &MainWindow::changeMute);
    connect(contactActions, &ContactMenuActions::customNicknameChanged, this, &MainWindow::customNicknameChanged);
    connect(contactActions, &ContactMenuActions::deleteHistory, this, &MainWindow::deleteHistory);
    connect(contactActions, &ContactMenuActions::deleteLocalHistory, this, &MainWindow::deleteLocalHistory);
    contactActions->followWindows(windowRegistry);
}

int MainWindow::currentPage() const
{
    return mainStack->currentIndex();
}

void MainWindow::setSettings(const GlobalSettings* value)
{
    globalSettings = value;
    menuActions->setSettings(value);
    messageAlerts->setSettings(value);
    messageAlerts->loadSounds();
}

// ---- window, tray and settings

void MainWindow::closeEvent(QCloseEvent* event)
{
    qDebug("virtual void MainWindow::closeEvent(QCloseEvent*)");
    if (realClosing && !state.has(MainWindowState::SessionEnding))
        saveSettings();
    TrayWidget::closeEvent(event);
}

void MainWindow::activate()
{
    TrayWidget::activate();
    if (state.take(MainWindowState::FirstActivation)) {
        if (windowState.restore(*this))
            return;
        resize(frame.defaultSize());
    }
    if (mainStack->currentIndex() == PinPage)
        pinWidget->setFoucusToPin();
}

void MainWindow::showUpdateButton()
{
    menuActions->showUpdateButton();
}

void MainWindow::hideUpdateButton()
{
    menuActions->hideUpdateButton();
}

void MainWindow::onCommitDataRequest(QSessionManager& manager)
{
    qDebug("void MainWindow::onCommitDataRequest(QSessionManager&)");
    saveSettings();
    state.set(MainWindowState::SessionEnding);
    if (!realClosing)
        realClose();
    manager.release();
}

void MainWindow::saveSettings()
{
    windowState.save(*this);
    windowRegistry->save();
}

void MainWindow::loadSettings()
{
    windowState.load();
    windowRegistry->load();
}

// ---- connection, sign-in and lock states

void MainWindow::onConnected()
{
    if (state.take(MainWindowState::FirstConnection))
        activate();
    state.clear(MainWindowState::DeviceListRequested);
    state.set(MainWindowState::Connected);
    showProfileState();
    tray.showOnlineUnread(true);
    applyConnectionState();
}

// The profile button shows online once the account is signed in on the
// connection; until then it says that the sign-in is under way.
void MainWindow::showProfileState()
{
    if (!state.isOnline())
        return;
    if (state.has(MainWindowState::SignedIn)) {
        contactPage->setProfileIcon(kUserOnline);
        return;
    }
    contactPage->setProfileIcon(kConnecting);
    contactPage->setProfileText(tr("Signing in..."));
}

void MainWindow::onDisconnected()
{
    settingsDialog->setlogined(false);
    contactPage->setProfileIcon(kUserOffline);
    state.clear(MainWindowState::Connected);
    state.clear(MainWindowState::SignedIn);
    setProfileName();
    contactPage->refreshRows(); // the chat with oneself shows the connection
    devicesWindow->clear();
    tray.showConnection(false);
    contactPage->stopServerSearch();
    applyConnectionState();
}

// The settings, the devices and a new group chat work on the account signed
// in on the connection (else they would do nothing); behind the lock, only
// the PIN page and "Log out" are the user's. The proxy may be needed to reach
// the server at all: it stays on while signed out. The contact menu's
// requests, the key panels' trust, the devices' menu, the sticker selection
// and the group chat dialogs go at once or never.
void MainWindow::applyConnectionState()
{
    const bool locked = state.has(MainWindowState::Locked) || mainStack->currentIndex() == PinPage;
    const bool working = state.isSignedInOnline() && !locked;
    menu->setBarActionsEnabled(working, !locked);
    menu->setServerActionsEnabled(working);
    contactPage->setServerReachable(state.isSignedInOnline());
    devicesWindow->setServerReachable(state.isSignedInOnline());
    const QString offlineNote = state.isSignedInOnline() ? QString() : tr("Varno is offline");
    // Behind the lock the menus are not the user's: nothing to explain there.
    menu->setOfflineNote(locked || !state.has(MainWindowState::AccountOpen) ? QString() : offlineNote);
    keyPanels->setOfflineNote(offlineNote);
    stickerConfigWidget->setOfflineNote(offlineNote);
    createChatWindow->setOfflineNote(offlineNote);
    if (CreateChatWindow* adding = contactActions ? contactActions->addUserDialog() : nullptr)
        adding->setOfflineNote(offlineNote);
}

// Once per connection and sign-in: the answer fills the open window.
void MainWindow::askForDevices()
{
    if (state.has(MainWindowState::DeviceListRequested))
        return;
    state.set(MainWindowState::DeviceListRequested);
    emit getDeviceList();
}

void MainWindow::onReconnecting()
{
    contactPage->setProfileIcon(kConnecting);
}

void MainWindow::setlogined(bool ok)
{
    devicesWindow->clear();
    keyPanels->closeAll();
    state.clear(MainWindowState::DeviceListRequested);
    state.set(MainWindowState::AccountOpen, ok);
    menu->setHistoryActionsEnabled(ok);
    if (ok) {
        qDebug() << "Verison" << QCoreApplication::applicationVersion();
        qDebug() << "My id" << User::getMyId();
        qDebug() << "My Device ID" << User::getMyDeviceId();
        qDebug() << "My public key" << User::getMyPublicKey();
        qDebug() << "My public  eddsa key" << User::getMySigningKey();
        state.set(MainWindowState::SignedIn);
        if (state.has(MainWindowState::Locked))
            unlockVarno();
        tray.showUnread(state.isOnline());
        menu->setAccountActionsEnabled(true);
        mainStack->setCurrentIndex(ContactPage);
        if (state.take(MainWindowState::PinEnteredOffline))
            emit tryDisconnect();
        showProfileState();
        setProfileName();
        settingsDialog->setlogined(true);
        settingsDialog->revertPinSettings();
        // An open "My devices" was emptied with the last connection: it asks again.
        if (devicesWindow->isVisible() && state.isOnline())
            askForDevices();
    } else {
        menu->setAccountActionsEnabled(false);
        emit closeAddUserDialog();
        createChatWindow->hide();
        historyProgress->hide(); // a log-out ends the download
        state.clear(MainWindowState::SignedIn);
        settingsDialog->setlogined(false);
        setProfileName();
        mainStack->setCurrentIndex(LoginPage);
        if (!state.has(MainWindowState::Locked))
            clear();
    }
    applyConnectionState();
    // The first sign-in result of the run, good or bad, is greeted.
    messageAlerts->greetOnce();
}

void MainWindow::setProfileName()
{
    // Signed out, both are empty and the button shows only its icon.
    const QString login = User::getMyLogin();
    const QString nickname = User::getMyNickname();
    QString text = login;
    if (!nickname.isEmpty() && nickname != login)
        text = nickname + QStringLiteral("(%0)").arg(login);
    // The header says first why the account's controls are off.
    if (!text.isEmpty() && !state.isOnline() && state.has(MainWindowState::AccountOpen))
        text = QStringLiteral("%1 · %2").arg(tr("Varno is offline"), text);
    contactPage->setProfileText(text);
    settingsDialog->setNickname(nickname);
}

void MainWindow::doLogout()
{
    // The form offers the account signed out of, whichever page the log-out
    // came from (the service's own report comes after the login is gone).
    const QString login = User::getMyLogin();
    if (!login.isEmpty())
        loginWindow->setLogin(login);
    emit logout(tr("Successfully logged out"), true);
    state.clear(MainWindowState::SignedIn);
    // Logging out of the PIN page ends the lock too: the account's list and
    // windows go with it, so the next sign-in (maybe another account) sees
    // none of them.
    if (state.take(MainWindowState::Locked)) {
        pinWidget->clearPin();
        pinWidget->enableInput();
    }
    setlogined(false);
    loginWindow->showSignIn();
    tray.showConnection(state.isOnline());
    trayPopup->clear();
    settingsDialog->close();
}

// The server wants the account activated first: the sign-in page says so.
void MainWindow::onNeedActivationCode()
{
    mainStack->setCurrentIndex(LoginPage);
    loginWindow->setAnswer(tr("Enter the activation code sent to you"), true);
}

void MainWindow::onNeedPinCode()
{
    lockScreen->show();
    tray.showConnection(false);
    hideAllWindows();
    trayPopup->clear();
    settingsDialog->close();
    pinWidget->activateWindow();
    pinWidget->setFoucusToPin();
}

void MainWindow::lockVarno()
{
    if (!User::isPinSet()) {
        // Without a PIN code of the account there is nothing to unlock with.
        MessageBoxes::exec(this, QMessageBox::Warning, tr("Warning"), tr("PIN code is not set"), QMessageBox::Ok);
        return;
    }
    state.set(MainWindowState::Locked);
    setFocus(Qt::OtherFocusReason);
    activateWindow();
    pinWidget->setAnswer(tr("Please enter PIN code"), true, false);
    onNeedPinCode();
    applyConnectionState();
    emit clearPin();
    emit tryConnect();
}

void MainWindow::unlockVarno()
{
    state.clear(MainWindowState::Locked);
    lockScreen->unlock();
    applyConnectionState();
}

void MainWindow::onSessionLocked()
{
    qDebug("Desktop session locked");
    if (User::isPinSet())
        lockVarno();
}

void MainWindow::onSessionUnlocked()
{
    qDebug("Desktop session unlocked");
    if (User::isPinSet())
        moveToTopTimer->start();
}

void MainWindow::onClockChanged()
{
    qDebug("System clock changed");
    emit systemTimeChanged();
}

void MainWindow::moveToTop()
{
    if (isMinimized())
        showNormal();
    setFocus(Qt::OtherFocusReason);
    show();
    activate();
    raise();
    activateWindow();
    lockScreen->focusPin();
}

void MainWindow::showAllHidden()
{
    lockScreen->showHidden();
}

void MainWindow::showHelp()
{
    welcomeWindow help(this);
    help.setWindowModality(Qt::WindowModal);
    help.exec();
}

void MainWindow::onPinCodeChanged(bool ok, QString error)
{
    accountNotices->pinCodeChanged(ok, error);
}

void MainWindow::onPasswordChanged(bool ret)
{
    accountNotices->passwordChanged(ret);
}

void MainWindow::onStartKeyGeneration()
{
    accountNotices->keyGenerationStarted();
}

void MainWindow::onFinishedKeyGeneration()
{
    accountNotices->keyGenerationFinished();
}

void MainWindow::onLocalHistoryDeleted()
{
    menuActions->onLocalHistoryDeleted();
}

void MainWindow::onBugReportSent(QString name, QString error)
{
    menuActions->onBugReportSent(name, error);
}

void MainWindow::hideAllWindows()
{
    lockScreen->hideWindows();
    emit closeAddUserDialog();
}

// ---- contact list

void MainWindow::clear()
{
    contactPage->clear();
    createChatWindow->reset();
    createChatWindow->clear();
    windowRegistry->closeAll();
    lockScreen->forgetHidden();
}

void MainWindow::onContactListReceived(QList<QSharedPointer<Chat>> chats)
{
    qDebug("void MainWindow::onContactListReceived(QList<QSharedPointer<Chat>>)");
    QElapsedTimer clock;
    clock.start();
    windowOpener->afterContactList(contactFeed->rebuild(chats), !globalSettings || globalSettings->fRestoreDialogs());
    tray.showUnread(state.isOnline());
    qDebug() << "contact list render time:" << clock.elapsed();
}

void MainWindow::addContactToList(QSharedPointer<Chat> chat)
{
    contactFeed->add(chat);
}

void MainWindow::sortList()
{
    contactPage->sort();
}

void MainWindow::selectFirst()
{
    contactPage->selectFirst();
}

void MainWindow::onSearchEdited(QString text)
{
    contactPage->applySearch(text);
}

void MainWindow::onContactActivate(QModelIndex index)
{
    contactPage->activateRow(index.row());
}

void MainWindow::onSearchComplete(QList<QSharedPointer<User>> users)
{
    contactPage->showSearchResults(users);
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && updateButton->hasFocus())
        updateButton->click();
    else if (event->key() == Qt::Key_F2 || !contactPage->handleKey(event))
        TrayWidget::keyPressEvent(event);
}

// ---- conversation windows

bool MainWindow::openNewDialogs() const
{
    return !globalSettings || globalSettings->fOpenNewDialogs();
}

void MainWindow::openChat(QSharedPointer<Chat> chat)
{
    windowOpener->open(chat);
}

void MainWindow::activateDialogById(uint id)
{
    windowOpener->openById(id);
}

void MainWindow::activateDialogWithUser(QSharedPointer<User> user)
{
    windowOpener->openWithUser(user);
}

void MainWindow::activateSelectedWindow()
{
    windowOpener->openSelected();
}

void MainWindow::openUnreadChats(QList<QSharedPointer<Chat>> chats)
{
    windowOpener->openUnread(chats);
}

void MainWindow::restoreDialogs()
{
    windowOpener->restore();
}

void MainWindow::updateChatInfo()
{
    windowRegistry->updateInfos();
}

void MainWindow::onContactsReady()
{
    windowOpener->focusActiveInput();
}

void MainWindow::onLoadFromServer(uint id)
{
    windowOpener->showLoading(id);
}

void MainWindow::showAbout()
{
    menuActions->showAbout();
}

void MainWindow::showSettings()
{
    menuActions->showSettings();
}

void MainWindow::applySettings()
{
    messageAlerts->loadSounds();
    menuActions->applySettings(settingsDialog->getNickname(), User::getMyNickname());
}

void MainWindow::showProxySettings()
{
    menuActions->showProxySettings();
}

void MainWindow::showStickerConfig(QPoint centre)
{
    menuActions->showStickerConfig(centre);
}
