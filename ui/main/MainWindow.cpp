#include "core/Helpers.h"
#include "ui/main/MainWindow.h"

#include "core/AppDir.h"
#include "core/Tester.h"
#include "model/StickerManager.h"
#include "protocol/NetworkManager.h"
#include "transport/files/FileTransferer.h"
#include "ui/chat/ElidedButton.h"
#include "ui/dialogs/CreateChatWindow.h"
#include "ui/dialogs/DevicesWindow.h"
#include "ui/dialogs/HistoryProgressWidget.h"
#include "ui/dialogs/KeyWidget.h"
#include "ui/dialogs/LoginWindow.h"
#include "ui/dialogs/PinWidget.h"
#include "ui/dialogs/ProxySettingsWindow.h"
#include "ui/dialogs/SettingsDialog.h"
#include "ui/dialogs/StickerConfigWidget.h"
#include "ui/dialogs/WaitingDialog.h"
#include "ui/main/ClearLineEdit.h"
#include "ui/main/MyProxyStyle.h"
#include "ui/main/TrayPopupWidget.h"
#include "ui/main/UiHelpers.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QSessionManager>
#include <QSettings>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

const char kUserOnline[] = ":/icons/user-online.png";
const char kUserOffline[] = ":/icons/user-offline.png";
const char kConnecting[] = ":/icons/Connecting_status.png";
const char kTrayOnline[] = ":/icons/tray-online.png";
const char kTrayOffline[] = ":/icons/tray-offline.png";
const char kTrayNewMessage[] = ":/icons/tray-new-message.png";

QIcon icon16(const char* path)
{
    return getScaledIcon(QString::fromLatin1(path), QSize(16, 16));
}

QString settingsPath()
{
    return appDir + QStringLiteral("/settings.ini");
}

} // namespace

MainWindow::MainWindow(QWidget* parent)
    : TrayWidget(parent)
{
    setWindowTitle(QStringLiteral("Varno"));
    NetworkManager* nm = NetworkManager::instance();
    const auto Q = Qt::QueuedConnection;

    keyWidget = new KeyWidget(this);
    settingsDialog = new SettingsDialog;
    connect(settingsDialog, &SettingsDialog::passwordChanged, nm, &NetworkManager::changePassword);
    proxySettingsWindow = new ProxySettingsWindow(this);
    proxySettingsWindow->setWindowModality(Qt::WindowModal);
    trayPopup = new TrayPopupWidget;
    contextMenu = new QMenu;

    buildContextMenu();

    connect(settingsDialog, &SettingsDialog::pinCodeSeted, nm, &NetworkManager::setPinCode);
    connect(settingsDialog, &SettingsDialog::dpinCodeSeted, nm, &NetworkManager::setdPinCode);
    connect(settingsDialog, &SettingsDialog::needRestart, this, &MainWindow::changeLanguage);
    connect(settingsDialog, &QDialog::accepted, this, &MainWindow::applySettings);
    connect(nm, &NetworkManager::pinSettingsUpdated, settingsDialog, &SettingsDialog::revertPinSettings);

    searchTimer.setSingleShot(true);
    searchTimer.setInterval(300);
    connect(&searchTimer, &QTimer::timeout, this, [this] {
        if (searchLine->text().length() >= 2)
            emit searchButtonClicked(searchLine->text());
    });

    saveTimer = new QTimer(this);
    saveTimer->setSingleShot(true);
    connect(saveTimer, &QTimer::timeout, this, &MainWindow::saveSettings);
    saveTimer->setInterval(500);
    autosaveTimer = new QTimer(this);
    connect(autosaveTimer, &QTimer::timeout, saveTimer, QOverload<>::of(&QTimer::start));
    autosaveTimer->start(600000);

    if (Tester::isEnabled()) {
        QAction* startFlood = contextMenu->addAction(QStringLiteral("Start flood"));
        QAction* stopFlood = contextMenu->addAction(QStringLiteral("Stop flood"));
        tester = new Tester(this);
        connect(startFlood, &QAction::triggered, this, [this] {
            tester->stop();
            tester->start(selectedChats(), 200);
        });
        connect(stopFlood, &QAction::triggered, tester, &Tester::stop);
    }

    buildMainMenu();

    contactList = new QListWidget;
    contactList->setViewMode(QListView::ListMode);
    contactList->setContextMenuPolicy(Qt::CustomContextMenu);
    contactList->setEditTriggers(QAbstractItemView::EditKeyPressed);
    contactList->setUniformItemSizes(true);
    contactList->setObjectName(QStringLiteral("contactList"));

    historyProgress = new HistoryProgressWidget;
    connect(nm, &NetworkManager::messagesStatsReceived, historyProgress, &HistoryProgressWidget::setProgress, Q);
    connect(nm, &NetworkManager::historyDownloadFinished, historyProgress, &HistoryProgressWidget::setFinished, Q);
    connect(nm, &NetworkManager::passwordChanged, this, &MainWindow::onPasswordChanged, Q);
    connect(nm, &NetworkManager::eddsaGenerationStart, this, &MainWindow::onStartKeyGeneration, Q);
    connect(nm, &NetworkManager::eddsaGenerationFinished, this, &MainWindow::onFinishedKeyGeneration, Q);
    connect(historyProgress, &HistoryProgressWidget::stopped, nm, &NetworkManager::stopDownloadingAllHistory, Q);
    connect(historyProgress, &HistoryProgressWidget::started, this, [nm] {
        QMetaObject::invokeMethod(nm, "downloadAllHistory", Qt::QueuedConnection, Q_ARG(bool, true));
    });

    profileButton = new ElidedButton(icon16(kUserOffline), QString());
    profileButton->setIconSize(QSize(16, 16));
    profileButton->setObjectName(QStringLiteral("profileButton"));
    profileMenu = new QMenu;
    QAction* onlineAction = profileMenu->addAction(icon16(kUserOnline), QStringLiteral("Online"));
    QAction* offlineAction = profileMenu->addAction(icon16(kUserOffline), QStringLiteral("Offline"));
    profileMenu->setStyle(new MyProxyStyle);
    profileButton->setMenu(profileMenu);

    searchLine = new ClearLineEdit(icon16(":/icons/close_widget.png"));
    searchLine->setPlaceholderText(tr("Search"));
    searchLine->setObjectName(QStringLiteral("searchLine"));

    searchButton = new ElidedButton(tr("Search in Varno"));
    searchButton->setProperty("type", QStringLiteral("basic"));
    searchButton->hide();
    searchButton->setCursor(Qt::PointingHandCursor);

    updateButton = new ElidedButton(tr("UPDATE VARNO"));
    updateButton->setObjectName(QStringLiteral("updateButton"));
    updateButton->hide();
    updateButton->setCursor(Qt::PointingHandCursor);

    searchLine->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    searchButton->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    contactList->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    contactList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    contactList->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);

    auto* contactPage = new QWidget;
    buildContactPage(contactPage);

    loginWindow = new LoginWindow;
    mainStack = new QStackedWidget;
    pinWidget = new PinWidget;
    mainStack->addWidget(contactPage);
    mainStack->addWidget(loginWindow);
    mainStack->addWidget(pinWidget);
    mainStack->setCurrentIndex(ContactPage);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(menuBar);
    layout->addWidget(mainStack);
    layout->addWidget(updateButton, 0, Qt::AlignBottom);
    setMinimumWidth(100);

    devicesWindow = new DevicesWindow;
    createChatWindow = new CreateChatWindow(CreateChatWindow::NewChat, this);
    stickerConfigWidget = new StickerConfigWidget;
    connect(stickerConfigWidget, &StickerConfigWidget::changesAccepted, nm, &NetworkManager::configureStickers, Q);
    connect(nm, &NetworkManager::stickersConfigured, stickerConfigWidget, &StickerConfigWidget::onStickersUpdated);
    connect(StickerManager::instance(), &StickerManager::initFinished, stickerConfigWidget,
            &StickerConfigWidget::onStickersInit, Q);
    stickerConfigWidget->hide();

    connectPages();
    connect(onlineAction, &QAction::triggered, this, [this] {
        if (!logined)
            emit tryConnect();
    });
    connect(offlineAction, &QAction::triggered, this, &MainWindow::tryDisconnect);
    connect(profileButton, &QPushButton::clicked, profileButton, &QPushButton::showMenu);
    connect(updateButton, &QPushButton::clicked, updateButton, &QWidget::hide);
    connect(updateButton, &QPushButton::clicked, this, &TrayWidget::updateClicked);
    connectServices();

    contactList->viewport()->installEventFilter(this);
    contactList->setIconSize(QSize(32, 16));

    QFont f = font();
    qDebug() << "font pixel size" << f.pixelSize() << "point size" << f.pointSizeF();
    f.setPixelSize(14);
    for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(profileButton),
                       static_cast<QWidget*>(menuBar), static_cast<QWidget*>(mainMenu),
                       static_cast<QWidget*>(searchLine)})
        w->setFont(f);
    f.setPixelSize(16);
    searchButton->setFont(f);
    updateButton->setFont(f);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        qDebug() << "screen dpi physical" << screen->physicalDotsPerInch() << "logical"
                 << screen->logicalDotsPerInch();

    resize(210, 600);
    loadSettings();
}

MainWindow::~MainWindow()
{
    qDebug("virtual MainWindow::~MainWindow()");
    delete profileMenu;
    delete contextMenu;
    delete mainMenu;
    // The windows without a parent live as long as the process; a window that
    // is destroyed earlier (tests) takes them along.
    delete settingsDialog;
    delete trayPopup;
    delete devicesWindow;
    delete stickerConfigWidget;
    delete historyProgress;
}

void MainWindow::buildContextMenu()
{
    contextCreateChatAction = contextMenu->addAction(tr("Create group chat"));
    QAction* userInfo = contextMenu->addAction(tr("User info"));
    QAction* remove = contextMenu->addAction(tr("Delete"));
    QAction* rename = contextMenu->addAction(tr("Rename"));
    muteAction = contextMenu->addAction(tr("Mute"));
    QAction* deleteHistoryAction = contextMenu->addAction(tr("Delete history"));
    connect(contextCreateChatAction, &QAction::triggered, this, &MainWindow::createGroupChat);
    connect(userInfo, &QAction::triggered, this, &MainWindow::showUserKeyWidget);
    connect(remove, &QAction::triggered, this, &MainWindow::onDeleteAction);
    connect(rename, &QAction::triggered, this, &MainWindow::onRenameAction);
    connect(muteAction, &QAction::triggered, this, &MainWindow::muteContact);
    connect(deleteHistoryAction, &QAction::triggered, this, [] {
        // Deleting the history of the selected contacts comes with the account actions.
    });
}

void MainWindow::buildMainMenu()
{
    menuBar = new QMenuBar;
    menuBar->clear();
    // An ordinary menu bar inside the window: Linux desktops offer no reliable global one.
    menuBar->setNativeMenuBar(false);
    mainMenu = new QMenu(QStringLiteral("Varno"));
    mainMenu->setObjectName(QStringLiteral("mainMenu"));
    devicesAction = mainMenu->addAction(tr("My devices"));
    createChatAction = mainMenu->addAction(tr("Create group chat"));
    QAction* sync = mainMenu->addAction(tr("Sync chat history"));
    QAction* deleteAll = mainMenu->addAction(tr("Delete all local history"));
    QAction* import = mainMenu->addAction(tr("Import history"));
    QAction* exportAction = mainMenu->addAction(tr("Export history"));
    lockAction = mainMenu->addAction(tr("Lock Varno"));
    QAction* logoutAction = mainMenu->addAction(tr("Log out"));
    QAction* about = mainMenu->addAction(tr("About Varno"));
    mainMenu->addSeparator();
    QAction* bugReport = mainMenu->addAction(tr("Send bug report"));
    connect(deleteAll, &QAction::triggered, this, [] {
        // The confirmation and deletion of all local history come with the account actions.
    });
    connect(this, &MainWindow::sendBugReport, FileTransferer::instance(), &FileTransferer::sendBugReport);
    connect(bugReport, &QAction::triggered, this, [] {
        // The bug report dialog comes with the account actions.
    });
    menuBar->addMenu(mainMenu);
    auto* settings = new QAction(tr("Settings"));
    auto* proxy = new QAction(tr("Proxy"));
    for (QAction* a : {settings, proxy}) {
        a->setMenuRole(QAction::ApplicationSpecificRole);
        a->setParent(menuBar); // released with the bar
        menuBar->addAction(a);
    }

    connect(about, &QAction::triggered, this, &MainWindow::showAbout);
    connect(sync, &QAction::triggered, this, &MainWindow::onDownloadAllHistoryAction);
    connect(import, &QAction::triggered, this, &MainWindow::onImportAction);
    connect(exportAction, &QAction::triggered, this, &MainWindow::onExportAction);
    connect(logoutAction, &QAction::triggered, this, &MainWindow::doLogout);
    connect(settings, &QAction::triggered, this, &MainWindow::showSettings);
    connect(proxy, &QAction::triggered, this, &MainWindow::showProxySettings);
    connect(lockAction, &QAction::triggered, this, &MainWindow::lockVarno);
}

void MainWindow::buildContactPage(QWidget* page)
{
    page->setProperty("type", QStringLiteral("blue"));
    page->setObjectName(QStringLiteral("contactPage"));
    auto* box = new QVBoxLayout(page);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(profileButton);
    box->addWidget(searchLine);
    box->addWidget(searchButton);
    box->addWidget(contactList);
}

void MainWindow::connectPages()
{
    NetworkManager* nm = NetworkManager::instance();
    const auto Q = Qt::QueuedConnection;
    connect(loginWindow, &LoginWindow::registrateButtonClicked, nm, &NetworkManager::signUp, Q);
    connect(loginWindow, &LoginWindow::loginButtonClicked, nm, &NetworkManager::signIn, Q);
    connect(nm, &NetworkManager::serverAnswer, loginWindow, &LoginWindow::setAnswer, Q);
    connect(pinWidget, &PinWidget::logout, this, &MainWindow::doLogout);
    connect(pinWidget, &PinWidget::pinEntered, this, [this](char* pass, int passlen) {
        if (!connected)
            pinEnteredOffline = true;
        emit sendPinCode(pass, passlen);
    });
    connect(nm, &NetworkManager::serverAnswer, pinWidget, &PinWidget::setAnswer, Q);

    connect(contactList, &QListWidget::customContextMenuRequested, this, &MainWindow::showContextMenu);
    connect(searchLine, &QLineEdit::textChanged, this, &MainWindow::onSearchEdited);
    connect(contactList, &QListWidget::doubleClicked, this, &MainWindow::onContactActivate);
    connect(searchButton, &QPushButton::clicked, this, &MainWindow::onSearchButtonClicked);
    connect(devicesAction, &QAction::triggered, this, [this] {
        if (!deviceListRequested) {
            deviceListRequested = true;
            emit getDeviceList();
        }
    });
    connect(devicesAction, &QAction::triggered, devicesWindow, [this] { showCentred(devicesWindow); });
    connect(contactList, &QListWidget::itemChanged, this, &MainWindow::onItemChanged);
    connect(createChatAction, &QAction::triggered, createChatWindow, &CreateChatWindow::reset);
    connect(createChatAction, &QAction::triggered, this, [this] {
        if (connected && logined)
            createChatWindow->show();
    });
    connect(createChatWindow, &CreateChatWindow::createChat, this, &MainWindow::createChat);
}

void MainWindow::connectServices()
{
    NetworkManager* nm = NetworkManager::instance();
    const auto Q = Qt::QueuedConnection;
    connect(devicesWindow, &DevicesWindow::deleteDevice, nm, &NetworkManager::deleteDevice, Q);
    connect(devicesWindow, &DevicesWindow::lockDevice, nm, &NetworkManager::lockDevice, Q);
    connect(devicesWindow, &DevicesWindow::lockAllDevices, nm, &NetworkManager::lockNewDevices, Q);
    connect(devicesWindow, &DevicesWindow::unlockDevice, nm, &NetworkManager::unlockDevice, Q);
    connect(devicesWindow, &DevicesWindow::closeSessionDevice, nm, &NetworkManager::closeSessionDevice, Q);
    connect(devicesWindow, &DevicesWindow::changeDeviceName, nm, &NetworkManager::setDeviceName, Q);
    connect(this, &MainWindow::trustClicked, nm, &NetworkManager::trustUser, Q);
    connect(this, &MainWindow::systemTimeChanged, nm, &NetworkManager::syncTime, Q);
    connect(this, &MainWindow::getDeviceList, nm, &NetworkManager::getDeviceList, Q);
    connect(nm, &NetworkManager::devicesUpdated, devicesWindow, &DevicesWindow::onDevicesUpdated, Q);
    connect(nm, &NetworkManager::errorDeviceUpdated, devicesWindow, &DevicesWindow::onErrorDeviceUpdated, Q);
    connect(this, &MainWindow::logout, devicesWindow, &QWidget::hide);
    connect(trayPopup, &TrayPopupWidget::clicked, this, [this](QVariant value) {
        if (!value.isNull())
            activateDialogById(value.toUInt());
    });
}

int MainWindow::currentPage() const
{
    return mainStack->currentIndex();
}

void MainWindow::showCentred(QWidget* window)
{
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->activateWindow();
    window->raise();
    window->move(x() + (width() - window->width()) / 2, y() + (height() - window->height()) / 2);
}

QList<QSharedPointer<Chat>> MainWindow::selectedChats() const
{
    QList<QSharedPointer<Chat>> chats;
    for (const QListWidgetItem* item : contactList->selectedItems()) {
        const auto chat = item->data(Qt::UserRole).value<QSharedPointer<Chat>>();
        if (chat)
            chats.append(chat);
    }
    return chats;
}

void MainWindow::setProfileIcon(const QString& path)
{
    profileButton->setIcon(getScaledIcon(path, QSize(16, 16)));
}

void MainWindow::setTrayIcon(const QString& path)
{
    setIcon(QIcon(path));
}

void MainWindow::setAccountActionsEnabled(bool enabled)
{
    devicesAction->setEnabled(enabled);
    createChatAction->setEnabled(enabled);
    lockAction->setEnabled(enabled);
}

// ---- window, tray and settings

void MainWindow::closeEvent(QCloseEvent* event)
{
    qDebug("virtual void MainWindow::closeEvent(QCloseEvent*)");
    if (realClosing && !sessionEnding)
        saveSettings();
    TrayWidget::closeEvent(event);
}

void MainWindow::activate()
{
    TrayWidget::activate();
    if (firstActivation) {
        firstActivation = false;
        if (!savedGeometry.isEmpty()) {
            const bool restored = restoreGeometry(savedGeometry);
            qDebug() << "restore geomentry" << restored;
            if (restored)
                return;
        }
        resize(210, 600);
    }
    if (mainStack->currentIndex() == PinPage)
        pinWidget->setFoucusToPin();
}

void MainWindow::showUpdateButton()
{
    updateButton->show();
}

void MainWindow::hideUpdateButton()
{
    updateButton->hide();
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
    QSettings settings(settingsPath(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("mainWindowGeometry"), saveGeometry());
    settings.setValue(QStringLiteral("mainWindowSize"), size());
    settings.setValue(QStringLiteral("mainWindowPosition"), pos());
}

void MainWindow::loadSettings()
{
    QSettings settings(settingsPath(), QSettings::IniFormat);
    savedGeometry = settings.value(QStringLiteral("mainWindowGeometry")).toByteArray();
}

// ---- connection, sign-in and lock states

void MainWindow::onConnected()
{
    if (firstConnection) {
        firstConnection = false;
        activate();
    }
    deviceListRequested = false;
    setProfileIcon(kUserOnline);
    connected = true;
    setTrayIcon(kTrayOnline);
}

void MainWindow::onDisconnected()
{
    settingsDialog->setlogined(false);
    devicesAction->setEnabled(false);
    setProfileIcon(kUserOffline);
    connected = false;
    logined = false;
    devicesWindow->clear();
    setTrayIcon(kTrayOffline);
    searchTimer.stop();
}

void MainWindow::onReconnecting()
{
    setProfileIcon(kConnecting);
}

void MainWindow::setlogined(bool ok)
{
    devicesWindow->clear();
    keyWidget->hide();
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
        setTrayIcon(kTrayNewMessage);
        setAccountActionsEnabled(true);
        mainStack->setCurrentIndex(ContactPage);
        if (pinEnteredOffline) {
            pinEnteredOffline = false;
            emit tryDisconnect();
        }
        setProfileName();
        settingsDialog->setlogined(true);
        settingsDialog->revertPinSettings();
    } else {
        setAccountActionsEnabled(false);
        emit closeAddUserDialog();
        createChatWindow->hide();
        logined = false;
        settingsDialog->setlogined(false);
        setProfileName();
        mainStack->setCurrentIndex(LoginPage);
        if (!locked)
            clear();
    }
    welcomeSoundPending = false;
}

void MainWindow::setProfileName()
{
    // Signed out, both are empty and the button shows only its icon.
    const QString login = User::getMyLogin();
    const QString nickname = User::getMyNickname();
    QString text = login;
    if (!nickname.isEmpty() && nickname != login)
        text = nickname + QStringLiteral("(%0)").arg(login);
    profileButton->setText(text);
    settingsDialog->setNickname(nickname);
}

void MainWindow::doLogout()
{
    emit logout(tr("Successfully logged out"), true);
    logined = false;
    setlogined(false);
    setTrayIcon(connected ? kTrayOnline : kTrayOffline);
    trayPopup->clear();
    settingsDialog->close();
}

void MainWindow::onNeedActivationCode()
{
}

void MainWindow::onNeedPinCode()
{
    devicesAction->setEnabled(false);
    createChatAction->setEnabled(false);
    createChatWindow->hide();
    devicesWindow->hide();
    setTrayIcon(kTrayOffline);
    mainStack->setCurrentIndex(PinPage);
    lockAction->setEnabled(false);
    hideAllWindows();
    trayPopup->clear();
    settingsDialog->close();
    pinWidget->activateWindow();
    pinWidget->setFoucusToPin();
}

void MainWindow::lockVarno()
{
    // Without a PIN code of the account there is nothing to unlock with.
    QMessageBox::warning(this, tr("Warning"), tr("PIN code is not set"), QMessageBox::Ok);
}

void MainWindow::unlockVarno()
{
    locked = false;
    mainStack->setCurrentIndex(ContactPage);
    pinWidget->enableInput();
    setAccountActionsEnabled(true);
    showAllHidden();
}

void MainWindow::showResultBox(const QString& title, const QString& text)
{
    QWidget* parent = settingsDialog->isVisible() ? static_cast<QWidget*>(settingsDialog) : this;
    QMessageBox::information(parent, title, text, QMessageBox::Ok);
}

void MainWindow::onPinCodeChanged(bool ok, QString error)
{
    if (ok)
        showResultBox(tr("PIN code"), tr("PIN code has been updated successfully"));
    else
        showResultBox(tr("Failed to update PIN code"), error);
}

void MainWindow::onPasswordChanged(bool ret)
{
    if (ret)
        showResultBox(tr("Password"), tr("Password successfully changed"));
    else
        showResultBox(tr("Failed to change password"), tr("Incorrect password. Please try again.."));
}

void MainWindow::onStartKeyGeneration()
{
    settingsDialog->setEnabled(false);
    loginWindow->setAnswer(tr("Generating signing key, please wait...\n It may take a few minutes"), true, true);
    setEnabled(false);
    WaitingDialog dialog(tr("Generating keys. Please wait and do not close Varno.\nIt may take a few minutes"));
    dialog.move(x() + (width() - dialog.width()) / 2, y() + (height() - dialog.height()) / 2);
    connect(NetworkManager::instance(), &NetworkManager::eddsaGenerationFinished, &dialog, &QDialog::close);
    keyGenerationDialog = &dialog;
    // The end of the generation may already be on its way here, sent before
    // the connection above existed: onFinishedKeyGeneration closes the box too.
    dialog.exec();
}

void MainWindow::onFinishedKeyGeneration()
{
    if (keyGenerationDialog)
        keyGenerationDialog->close();
    setEnabled(true);
    settingsDialog->setEnabled(true);
    loginWindow->setAnswer(tr("Signing key has been generated successfully"), true, false);
}

void MainWindow::hideAllWindows()
{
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

void MainWindow::showAllHidden() {}

// ---- contact list (the list, its search and its actions come later)

void MainWindow::onSearchComplete(QList<QSharedPointer<User>>) {}
void MainWindow::onContactListReceived(QList<QSharedPointer<Chat>>) {}
void MainWindow::addContactToList(QSharedPointer<Chat>) {}
void MainWindow::sortList() {}

void MainWindow::clear()
{
    contactList->clear();
}

void MainWindow::removeWidget(ChatWindowInfo) {}
void MainWindow::onExportAction() {}
void MainWindow::onImportAction() {}
void MainWindow::onDownloadAllHistoryAction() {}

void MainWindow::showAbout()
{
    QMessageBox::about(this, tr("About Varno"),
                       tr("Varno %1\nEnd-to-end encrypted messenger.")
                           .arg(QCoreApplication::applicationVersion()));
}

void MainWindow::showSettings()
{
    showCentred(settingsDialog);
}

void MainWindow::applySettings() {}

void MainWindow::showProxySettings()
{
    proxySettingsWindow->show();
}

void MainWindow::changeLanguage() {}

void MainWindow::showContextMenu(QPoint pos)
{
    contextMenu->popup(contactList->viewport()->mapToGlobal(pos));
}

void MainWindow::onSearchEdited(QString) {}
void MainWindow::onContactActivate(QModelIndex) {}
void MainWindow::onSearchButtonClicked() {}
void MainWindow::onItemChanged(QListWidgetItem*) {}
void MainWindow::onDeleteAction() {}
void MainWindow::onRenameAction() {}
void MainWindow::createGroupChat() {}
void MainWindow::muteContact() {}
void MainWindow::showUserKeyWidget() {}
void MainWindow::activateDialogById(uint) {}
