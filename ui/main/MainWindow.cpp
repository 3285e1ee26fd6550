#include "ui/main/MainWindow.h"

#include "core/AppDir.h"
#include "core/GlobalSettings.h"
#include "ui/chat/ChatWindow.h"
#include "ui/chat/InputBox.h"
#include "ui/chat/ElidedButton.h"
#include "ui/dialogs/CreateChatWindow.h"
#include "ui/dialogs/DevicesWindow.h"
#include "ui/dialogs/HistoryProgressWidget.h"
#include "ui/dialogs/LoginWindow.h"
#include "ui/dialogs/PinWidget.h"
#include "ui/dialogs/ProxySettingsWindow.h"
#include "ui/dialogs/SettingsDialog.h"
#include "ui/dialogs/StickerConfigWidget.h"
#include "ui/main/ChatWindowOpener.h"
#include "ui/main/ChatWindowRegistry.h"
#include "ui/main/MessageAlerts.h"
#include "ui/main/ContactListFeed.h"
#include "ui/dialogs/welcomeWindow.h"
#include "ui/main/ContactListPage.h"
#include "ui/main/AccountNotices.h"
#include "ui/main/ContactMenuActions.h"
#include "ui/main/HistoryFileActions.h"
#include "ui/main/KeyPanels.h"
#include "ui/main/MainMenu.h"
#include "ui/main/MainMenuActions.h"
#include "ui/main/TrayPopupWidget.h"
#include "ui/main/UiHelpers.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QMessageBox>
#include <QScreen>
#include <QSessionManager>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const char kUserOnline[] = ":/icons/user-online.png";
const char kUserOffline[] = ":/icons/user-offline.png";
const char kConnecting[] = ":/icons/Connecting_status.png";
const char kTrayOnline[] = ":/icons/tray-online.png";
const char kTrayOffline[] = ":/icons/tray-offline.png";
const char kTrayNewMessage[] = ":/icons/tray-new-message.png";

} // namespace

MainWindow::MainWindow(QWidget* parent)
    : TrayWidget(parent)
    , windowState(appDir + QStringLiteral("/settings.ini"))
{
    setWindowTitle(QStringLiteral("Varno"));
    keyPanels = new KeyPanels(this);
    settingsDialog = new SettingsDialog;
    proxySettingsWindow = new ProxySettingsWindow(this);
    proxySettingsWindow->setWindowModality(Qt::WindowModal);
    trayPopup = new TrayPopupWidget;
    historyProgress = new HistoryProgressWidget;
    devicesWindow = new DevicesWindow;
    createChatWindow = new CreateChatWindow(this);
    stickerConfigWidget = new StickerConfigWidget;
    stickerConfigWidget->hide();
    windowRegistry = new ChatWindowRegistry(appDir + QStringLiteral("/settings.ini"), this);

    buildLayout();
    windowOpener = new ChatWindowOpener(windowRegistry, contactPage, [this] { return connected; }, this);
    contactActions = new ContactMenuActions(contactPage, keyPanels, [this] { return connected && logined; }, this);
    messageAlerts = new MessageAlerts(contactPage, windowRegistry, windowOpener, trayPopup, this);
    messageAlerts->setStateChecks([this] { return connected; }, [this] { return locked || currentPage() == PinPage; });
    connect(messageAlerts, &MessageAlerts::sortRequested, this, &MainWindow::sortList, Qt::QueuedConnection);
    connect(messageAlerts, &MessageAlerts::trayIconChanged, this, &MainWindow::setTrayIcon);
    contactFeed = new ContactListFeed({contactPage, createChatWindow, windowRegistry, windowOpener, messageAlerts,
                                       historyProgress},
                                      [this] { return openNewDialogs(); }, this);
    connect(contactFeed, &ContactListFeed::addItemToAddLists, this, &MainWindow::addItemToAddLists);
    connect(contactFeed, &ContactListFeed::contactRequestAlert, this, &MainWindow::contactRequestAlert);
    menuActions = new MainMenuActions({this, settingsDialog, proxySettingsWindow, stickerConfigWidget, historyProgress,
                                       updateButton, pinWidget},
                                      [this] { return connected && logined; },
                                      [this] { return mainStack->currentIndex() == PinPage; }, this);
    accountNotices = new AccountNotices(this, settingsDialog, loginWindow, this);
    connectMenu();
    connectPages();
    startAutosave();
    moveToTopTimer = new QTimer(this);
    moveToTopTimer->setSingleShot(true);
    moveToTopTimer->setInterval(500);
    connect(moveToTopTimer, &QTimer::timeout, this, &MainWindow::moveToTop);
    applyFonts();
    resize(defaultSize());
    loadSettings();
}

MainWindow::~MainWindow()
{
    qDebug("virtual MainWindow::~MainWindow()");
    // The conversation windows have no parent; they go first, while this
    // window can still hear them.
    delete windowRegistry;
    windowRegistry = nullptr;
    // The windows without a parent live as long as the process; a window that
    // is destroyed earlier (tests) takes them along.
    delete settingsDialog;
    delete trayPopup;
    delete devicesWindow;
    delete stickerConfigWidget;
    delete historyProgress;
}

void MainWindow::buildLayout()
{
    menu = new MainMenu;
    contactPage = new ContactListPage;
    loginWindow = new LoginWindow;
    pinWidget = new PinWidget;
    mainStack = new QStackedWidget;
    mainStack->addWidget(contactPage);
    mainStack->addWidget(loginWindow);
    mainStack->addWidget(pinWidget);
    mainStack->setCurrentIndex(ContactPage);

    updateButton = new ElidedButton(tr("UPDATE VARNO"));
    updateButton->setObjectName(QStringLiteral("updateButton"));
    updateButton->hide();
    updateButton->setCursor(Qt::PointingHandCursor);
    connect(updateButton, &QPushButton::clicked, updateButton, &QWidget::hide);
    connect(updateButton, &QPushButton::clicked, this, &TrayWidget::updateClicked);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(menu);
    layout->addWidget(mainStack);
    layout->addWidget(updateButton, 0, Qt::AlignBottom);
    setMinimumWidth(100);
}

void MainWindow::connectMenu()
{
    connect(menu, &MainMenu::devicesRequested, this, [this] {
        if (!deviceListRequested) {
            deviceListRequested = true;
            emit getDeviceList();
        }
        UiHelpers::showCentredOver(devicesWindow, this);
    });
    connect(menu, &MainMenu::createChatRequested, this, [this] {
        createChatWindow->reset();
        if (connected && logined)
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
    connect(menu, &MainMenu::exportRequested, historyFileActions, &HistoryFileActions::runExport);
    connect(menu, &MainMenu::importRequested, historyFileActions, &HistoryFileActions::runImport);
    connect(historyFileActions, &HistoryFileActions::exportHistory, this, &MainWindow::exportHistory);
    connect(historyFileActions, &HistoryFileActions::importHistory, this, &MainWindow::importHistory);
}

void MainWindow::connectPages()
{
    connect(contactPage, &ContactListPage::onlineRequested, this, [this] {
        if (!logined)
            emit tryConnect();
    });
    connect(contactPage, &ContactListPage::offlineRequested, this, &MainWindow::tryDisconnect);
    connect(contactPage, &ContactListPage::serverSearchRequested, this, &MainWindow::searchButtonClicked);
    connect(pinWidget, &PinWidget::logout, this, &MainWindow::doLogout);
    connect(pinWidget, &PinWidget::pinEntered, this, [this](char* pass, int passlen) {
        if (!connected)
            pinEnteredOffline = true;
        emit sendPinCode(pass, passlen);
    });
    connect(contactPage, &ContactListPage::resorted, this, &MainWindow::resorted);
    connect(contactPage, &ContactListPage::chatActivated, this, &MainWindow::openChat);
    connect(contactPage, &ContactListPage::openSelectedRequested, this, &MainWindow::activateSelectedWindow);
    connect(windowRegistry, &ChatWindowRegistry::windowCreated, this, &MainWindow::chatWindowCreated);
    connect(windowRegistry, &ChatWindowRegistry::windowClosed, this, [this] { saveTimer->start(); });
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
    connect(contactActions, &ContactMenuActions::deletionAsked, this, [this] {
        if (!connected)
            setTrayIcon(kTrayOffline);
        else
            setTrayIcon(Chat::getTotalUnreadCount() != 0 ? kTrayNewMessage : kTrayOnline);
    });
    connect(contactActions, &ContactMenuActions::deleteContact, this, &MainWindow::deleteContact);
    connect(contactActions, &ContactMenuActions::changeMute, this, &MainWindow::changeMute);
    connect(contactActions, &ContactMenuActions::customNicknameChanged, this, &MainWindow::customNicknameChanged);
    connect(contactActions, &ContactMenuActions::deleteHistory, this, &MainWindow::deleteHistory);
    connect(contactActions, &ContactMenuActions::deleteLocalHistory, this, &MainWindow::deleteLocalHistory);
    contactActions->followWindows(windowRegistry);
}

void MainWindow::startAutosave()
{
    saveTimer = new QTimer(this);
    saveTimer->setSingleShot(true);
    saveTimer->setInterval(500);
    connect(saveTimer, &QTimer::timeout, this, &MainWindow::saveSettings);
    auto* autosaveTimer = new QTimer(this);
    connect(autosaveTimer, &QTimer::timeout, saveTimer, QOverload<>::of(&QTimer::start));
    autosaveTimer->start(600000);
}

void MainWindow::applyFonts()
{
    QFont f = font();
    qDebug() << "font pixel size" << f.pixelSize() << "point size" << f.pointSizeF();
    contactPage->applyFont(f);
    f.setPixelSize(14);
    for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(menu),
                       static_cast<QWidget*>(menu->programMenu())})
        w->setFont(f);
    f.setPixelSize(16);
    updateButton->setFont(f);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        qDebug() << "screen dpi physical" << screen->physicalDotsPerInch() << "logical"
                 << screen->logicalDotsPerInch();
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

void MainWindow::setTrayIcon(const QString& path)
{
    // Asked for on every message: only a change reaches the tray. The picture
    // may have been set another way since (setIcon), so the one shown counts.
    const QSystemTrayIcon* tray = trayIconObject();
    if (path == trayIconPath && tray && tray->icon().cacheKey() == trayIconKey)
        return;
    trayIconPath = path;
    setIcon(QIcon(path));
    trayIconKey = tray ? tray->icon().cacheKey() : 0;
}

// The tray shows "new message" only while something is unread.
void MainWindow::showUnreadInTray()
{
    if (Chat::getTotalUnreadCount() != 0)
        setTrayIcon(kTrayNewMessage);
    else
        setTrayIcon(connected ? kTrayOnline : kTrayOffline);
}

// ---- window, tray and settings

void MainWindow::closeEvent(QCloseEvent* event)
{
    qDebug("virtual void MainWindow::closeEvent(QCloseEvent*)");
    if (realClosing && !sessionEnding)
        saveSettings();
    TrayWidget::closeEvent(event);
}

// Wide enough for every entry of the menu bar, in the style and language in use.
QSize MainWindow::defaultSize() const { return {qMax(210, menu->entriesWidth()), 600}; }

void MainWindow::activate()
{
    TrayWidget::activate();
    if (firstActivation) {
        firstActivation = false;
        if (windowState.restore(*this))
            return;
        resize(defaultSize());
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
    sessionEnding = true;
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
    if (firstConnection) {
        firstConnection = false;
        activate();
    }
    deviceListRequested = false;
    contactPage->setProfileIcon(kUserOnline);
    connected = true;
    setTrayIcon(kTrayOnline);
}

void MainWindow::onDisconnected()
{
    settingsDialog->setlogined(false);
    menu->setDevicesEnabled(false);
    contactPage->setProfileIcon(kUserOffline);
    connected = false;
    logined = false;
    contactPage->refreshRows(); // the chat with oneself shows the connection
    devicesWindow->clear();
    setTrayIcon(kTrayOffline);
    contactPage->stopServerSearch();
}

void MainWindow::onReconnecting()
{
    contactPage->setProfileIcon(kConnecting);
}

void MainWindow::setlogined(bool ok)
{
    devicesWindow->clear();
    keyPanels->closeAll();
    deviceListRequested = false;
    if (ok) {
        qDebug() << "Verison" << QCoreApplication::applicationVersion();
        qDebug() << "My id" << User::getMyId();
        qDebug() << "My Device ID" << User::getMyDeviceId();
        qDebug() << "My public key" << User::getMyPublicKey();
        qDebug() << "My public  eddsa key" << User::getMySigningKey();
        logined = true;
        if (locked)
            unlockVarno();
        showUnreadInTray();
        menu->setAccountActionsEnabled(true);
        mainStack->setCurrentIndex(ContactPage);
        if (pinEnteredOffline) {
            pinEnteredOffline = false;
            emit tryDisconnect();
        }
        setProfileName();
        settingsDialog->setlogined(true);
        settingsDialog->revertPinSettings();
    } else {
        menu->setAccountActionsEnabled(false);
        emit closeAddUserDialog();
        createChatWindow->hide();
        logined = false;
        settingsDialog->setlogined(false);
        setProfileName();
        mainStack->setCurrentIndex(LoginPage);
        if (!locked)
            clear();
    }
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
    contactPage->setProfileText(text);
    settingsDialog->setNickname(nickname);
}

void MainWindow::doLogout()
{
    emit logout(tr("Successfully logged out"), true);
    logined = false;
    // Logging out of the PIN page ends the lock too: the account's list and
    // windows go with it, so the next sign-in (maybe another account) sees
    // none of them.
    if (locked) {
        locked = false;
        pinWidget->clearPin();
        pinWidget->enableInput();
    }
    setlogined(false);
    loginWindow->showSignIn();
    setTrayIcon(connected ? kTrayOnline : kTrayOffline);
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
    menu->setAccountActionsEnabled(false);
    createChatWindow->hide();
    devicesWindow->hide();
    setTrayIcon(kTrayOffline);
    mainStack->setCurrentIndex(PinPage);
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
        QMessageBox::warning(this, tr("Warning"), tr("PIN code is not set"), QMessageBox::Ok);
        return;
    }
    locked = true;
    setFocus(Qt::OtherFocusReason);
    activateWindow();
    pinWidget->setAnswer(tr("Please enter PIN code"), true, false);
    onNeedPinCode();
    emit clearPin();
    emit tryConnect();
}

void MainWindow::unlockVarno()
{
    locked = false;
    mainStack->setCurrentIndex(ContactPage);
    pinWidget->enableInput();
    menu->setAccountActionsEnabled(true);
    showAllHidden();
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
    pinWidget->activateWindow();
    pinWidget->enableInput();
    pinWidget->setFoucusToPin();
}

void MainWindow::showAllHidden()
{
    conversationWindows.showHidden();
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

void MainWindow::hideAllWindows()
{
    QList<QWidget*> windows;
    for (ChatWindow* window : windowRegistry->windows())
        windows << window;
    conversationWindows.hideAll(windows);
    for (QWidget* owner : {static_cast<QWidget*>(this), static_cast<QWidget*>(settingsDialog)}) {
        for (QWidget* w : owner->findChildren<QWidget*>()) {
            if (w->isWindow() || w->windowModality() != Qt::NonModal)
                w->hide();
        }
    }
    stickerConfigWidget->hide();
    settingsDialog->hide();
    emit closeAddUserDialog();
}

// ---- contact list

void MainWindow::clear()
{
    contactPage->clear();
    createChatWindow->reset();
    createChatWindow->clear();
    windowRegistry->closeAll();
    conversationWindows.forget();
}

void MainWindow::onContactListReceived(QList<QSharedPointer<Chat>> chats)
{
    qDebug("void MainWindow::onContactListReceived(QList<QSharedPointer<Chat>>)");
    QElapsedTimer clock;
    clock.start();
    const QList<QSharedPointer<Chat>> unread = contactFeed->rebuild(chats);
    if (dialogsRestorePending && (!globalSettings || globalSettings->fRestoreDialogs()))
        QTimer::singleShot(50, this, &MainWindow::restoreDialogs);
    QMetaObject::invokeMethod(this, "openUnreadChats", Qt::QueuedConnection,
                              Q_ARG(QList<QSharedPointer<Chat>>, unread));
    showUnreadInTray();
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
    dialogsRestorePending = false;
    windowOpener->restore();
}

void MainWindow::updateChatInfo()
{
    windowRegistry->updateInfos();
}

void MainWindow::onContactsReady()
{
    for (ChatWindow* window : windowRegistry->windows())
        if (window->isActiveWindow())
            window->inputBox()->setFocus();
}

void MainWindow::onLoadFromServer(uint id)
{
    if (ChatWindow* window = windowRegistry->findById(id))
        window->showLoading();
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
