/*
 * Joins the main window, the conversation windows, the services and the process objects through Qt
 * connections. Window requests travel to the protocol client or the storage as signals, and
 * answers return as signals, usually queued so that the slot runs in its receiver's own thread.
 * connectMainWindow() runs the helpers of the unnamed namespace; later conversation windows are
 * wired by handlers on chatWindowCreated. connectProcess() builds the shutdown chain, which
 * restart, update and termination requests enter through the window's realClose().
 */
#include "app/Wiring.h"

#include "app/ConversationFilesWiring.h"
#include "app/Locker.h"
#include "app/RestartAfterExit.h"
#include "core/AFKMonitor.h"
#include "core/GlobalSettings.h"
#include "core/ThreadCall.h"
#include "core/platform/ClockChangeWatcher.h"
#include "core/platform/SessionLock.h"
#include "core/platform/TerminationSignals.h"
#include "model/StickerManager.h"
#include "protocol/NetworkManager.h"
#include "storage/SQLiteManager.h"
#include "transport/ImageLinkChecker.h"
#include "transport/files/FileTransferer.h"
#include "transport/updater/Updater.h"
#include "ui/chat/ChatWindow.h"
#include "ui/chat/StickerWidget.h"
#include "ui/dialogs/DevicesWindow.h"
#include "ui/dialogs/HistoryProgressWidget.h"
#include "ui/dialogs/LoginWindow.h"
#include "ui/dialogs/PinWidget.h"
#include "ui/dialogs/ProxySettingsWindow.h"
#include "ui/dialogs/SettingsDialog.h"
#include "ui/dialogs/StickerConfigWidget.h"
#include "ui/main/ContactMenuActions.h"
#include "ui/main/HistoryFileActions.h"
#include "ui/main/MainWindow.h"
#include "ui/main/MessageAlerts.h"
#include "ui/main/StorageNotice.h"

#include <QApplication>
#include <QDebug>
#include <QPointer>
#include <QThread>

namespace {

using NM = NetworkManager;
using MW = MainWindow;
// Forces the slot to run later from the receiver's event loop, even when both ends share a thread.
// Connections without it use the automatic type: direct if the signal is emitted in the receiver's
// thread, queued otherwise.
constexpr auto Q = Qt::QueuedConnection;

void connectConnection(MW* w, NM* nm)
{
    QObject::connect(nm, &NM::connected, w, &MW::onConnected, Q);
    QObject::connect(nm, &NM::disconnected, w, &MW::onDisconnected, Q);
    QObject::connect(nm, &NM::reconnecting, w, &MW::onReconnecting, Q);
    QObject::connect(w, &MW::tryConnect, nm, &NM::reconnectToServer, Q);
    QObject::connect(w, &MW::tryDisconnect, nm, &NM::disconnectFromServer, Q);
    QObject::connect(w, &MW::systemTimeChanged, nm, &NM::syncTime, Q);
}

void connectAccount(MW* w, NM* nm)
{
    LoginWindow* login = w->loginPage();
    QObject::connect(login, &LoginWindow::registrateButtonClicked, nm, &NM::signUp, Q);
    // The char pointer and length are queued as they are: Qt copies the pointer, not the bytes, so
    // the buffer must stay valid until signIn() has run.
    QObject::connect(login, &LoginWindow::loginButtonClicked, nm, &NM::signIn, Q);
    QObject::connect(nm, &NM::serverAnswer, login, &LoginWindow::setAnswer, Q);
    QObject::connect(nm, &NM::loginComplete, w, &MW::setlogined, Q);
    QObject::connect(w, &MW::logout, nm, &NM::logOut, Q);
    QObject::connect(nm, &NM::logouted, w, &MW::doLogout, Q);
    QObject::connect(nm, &NM::eddsaGenerationStart, w, &MW::onStartKeyGeneration, Q);
    QObject::connect(nm, &NM::eddsaGenerationFinished, w, &MW::onFinishedKeyGeneration, Q);
    QObject::connect(nm, &NM::nicknameUpdated, w, &MW::setProfileName, Q);
    QObject::connect(w, &MW::nicknameChanged, nm, &NM::setNickname, Q);
    SettingsDialog* settings = w->settings();
    QObject::connect(settings, &SettingsDialog::passwordChanged, nm, &NM::changePassword);
    QObject::connect(nm, &NM::passwordChanged, w, &MW::onPasswordChanged, Q);
    QObject::connect(nm, &NM::storageNotice, w->storageNotice(), &StorageNotice::setNotice, Q);
}

void connectPin(MW* w, NM* nm)
{
    SettingsDialog* settings = w->settings();
    QObject::connect(settings, &SettingsDialog::pinCodeSeted, nm, &NM::setPinCode);
    QObject::connect(settings, &SettingsDialog::dpinCodeSeted, nm, &NM::setdPinCode);
    QObject::connect(nm, &NM::pinSettingsUpdated, settings, &SettingsDialog::revertPinSettings);
    // Found by name at run time, a private slot can be connected where &NM::getUserListAsync would
    // not compile; a name that no longer matches gives only a warning when the program runs.
    QObject::connect(settings, SIGNAL(userListRequested()), nm, SLOT(getUserListAsync()), Q); // private slot
    QObject::connect(nm, &NM::replyUserList, settings, &SettingsDialog::userListReplied, Q);
    QObject::connect(settings, &SettingsDialog::imageUsersChanged, nm, &NM::setUsersForbiddenToDisplayImagesFrom, Q);
    QObject::connect(nm, &NM::serverAnswer, w->pinPage(), &PinWidget::setAnswer, Q);
    // Kept with the main window's interface: the protocol client emits neither
    // of these two, so they never fire today.
    QObject::connect(nm, &NM::needActivationCode, w, &MW::onNeedActivationCode, Q);
    QObject::connect(nm, &NM::unlockVarno, w, &MW::unlockVarno);
    QObject::connect(nm, &NM::needPinCode, w, &MW::onNeedPinCode, Q);
    QObject::connect(nm, &NM::pinCodeChanged, w, &MW::onPinCodeChanged, Q);
    QObject::connect(w, &MW::sendPinCode, nm, &NM::sendPinCode, Q);
    QObject::connect(w, &MW::checkPinCode, nm, &NM::checkPinCode, Q);
    QObject::connect(w, &MW::clearPin, nm, &NM::clearPin, Q);
}

void connectDevices(MW* w, NM* nm)
{
    DevicesWindow* devices = w->devices();
    QObject::connect(devices, &DevicesWindow::deleteDevice, nm, &NM::deleteDevice, Q);
    QObject::connect(devices, &DevicesWindow::lockDevice, nm, &NM::lockDevice, Q);
    QObject::connect(devices, &DevicesWindow::lockAllDevices, nm, &NM::lockNewDevices, Q);
    QObject::connect(devices, &DevicesWindow::unlockDevice, nm, &NM::unlockDevice, Q);
    QObject::connect(devices, &DevicesWindow::closeSessionDevice, nm, &NM::closeSessionDevice, Q);
    QObject::connect(devices, &DevicesWindow::changeDeviceName, nm, &NM::setDeviceName, Q);
    QObject::connect(w, &MW::getDeviceList, nm, &NM::getDeviceList, Q);
    QObject::connect(nm, &NM::devicesUpdated, devices, &DevicesWindow::onDevicesUpdated, Q);
    QObject::connect(nm, &NM::errorDeviceUpdated, devices, &DevicesWindow::onErrorDeviceUpdated, Q);
    QObject::connect(nm, &NM::deviceActivityChanged, devices, &DevicesWindow::setDeviceActivity, Q);
    QObject::connect(nm, &NM::deviceSessionChanged, devices, &DevicesWindow::setDeviceSess, Q);
}

void connectContacts(MW* w, NM* nm)
{
    QObject::connect(nm, &NM::contatListRecived, w, &MW::onContactListReceived, Q);
    QObject::connect(nm, &NM::contactAdded, w, &MW::addContactToList, Q);
    // Slots queued to one receiver run in the order they were connected, so addContactToList() has
    // handled the new contact before sortList() runs.
    QObject::connect(nm, &NM::contactAdded, w, &MW::sortList, Q);
    QObject::connect(nm, &NM::activityChanged, w, &MW::sortList, Q);
    QObject::connect(w, &MW::searchButtonClicked, nm, &NM::search, Q);
    QObject::connect(w, &MW::trustClicked, nm, &NM::trustUser, Q);
    QObject::connect(w, &MW::deleteContact, nm, &NM::deleteContact, Q);
    QObject::connect(w, &MW::changeMute, nm, &NM::changeMute, Q);
    QObject::connect(w, &MW::customNicknameChanged, nm, &NM::sendCustomNickname, Q);
    QObject::connect(w, &MW::createChat, nm, qOverload<QList<quint32>, const QString&>(&NM::createGroupChat), Q);
    QObject::connect(w, &MW::addUsersToChat, nm, &NM::addUsersToGroupChat, Q);
}

// A conversation window and the services: the connection state unlocks and
// locks its input (asked once in the protocol client's thread for the state
// it opens in), its request bar adds and declines, its lifetime menu and member
// menu reach the server, and it shows the chat font.
void connectConversation(ChatWindow* window, NM* nm)
{
    // A connection that is up but not signed in has the account's storage
    // closed: the box unlocks once the sign-in on it is complete.
    QObject::connect(nm, &NM::loginComplete, window, &ChatWindow::setSignedIn, Q);
    QObject::connect(nm, &NM::disconnected, window, &ChatWindow::onDisconnected, Q);
    QObject::connect(window, &ChatWindow::sendAddRequest, nm, &NM::addContact, Q);
    // This signal carries a uint and the main window's deleteContact a qlonglong; both fit the
    // same slot because connections by member pointer convert arguments implicitly.
    QObject::connect(window, &ChatWindow::deleteContact, nm, &NM::deleteContact, Q);
    QObject::connect(window, &ChatWindow::messagesRead, nm, &NM::setMessagesRead, Q);
    QObject::connect(window, &ChatWindow::recheckStatuses, nm, &NM::getMessagesStatus, Q);
    QObject::connect(window, &ChatWindow::timerValueUpdated, nm, &NM::sendDeleteTimerValue, Q);
    QObject::connect(window, &ChatWindow::deleteUsersFromChat, nm, &NM::deleteUsersFromChat, Q);
    // Deleted local history is fetched again; the page catches up with it.
    QObject::connect(nm, &NM::deletingLocalHistoryFinished, window, &ChatWindow::reconnect, Q);
    if (AFKMonitor* idle = AFKMonitor::instance()) {
        // The guarded copy lets the check outlive the monitor: once that is destroyed the answer
        // is false, meaning not away.
        window->setAwayCheck([idle = QPointer<AFKMonitor>(idle)] { return idle && idle->isAway(); });
        QObject::connect(idle, &AFKMonitor::wakedUp, window, &ChatWindow::emitReadMessages);
    }
    if (GlobalSettings* settings = GlobalSettings::instance()) {
        // fontChanged reports only later changes, so the current font is set first.
        window->setContentFont(settings->msgFont());
        QObject::connect(settings, &GlobalSettings::fontChanged, window, &ChatWindow::setContentFont);
    }
    const QPointer<ChatWindow> target = window;
    // loginComplete reaches only windows that are already connected, so one opened on a signed-in
    // connection has to ask. isSignedIn() is read in the client's thread, and the answer is posted
    // through qApp because the window may be deleted meanwhile and may only be tested and used in
    // the GUI thread.
    QMetaObject::invokeMethod(nm, [nm, target] {
        const bool signedIn = nm->isSignedIn();
        QMetaObject::invokeMethod(qApp, [target, signedIn] {
            // target is null if the window was destroyed in the meantime. A false answer changes
            // nothing: the window waits for loginComplete.
            if (target && signedIn)
                target->setSignedIn(true);
        }, Q);
    }, Q);
}

// Every conversation window the main window makes is wired before it shows;
// contact requests play the user-added sound of the main window's sounds.
void connectConversations(MW* w, NM* nm)
{
    // Not queued: with w emitting in its own thread, the new window is connected before the
    // emission returns, so signals it emits afterwards are not lost. nm is captured as a plain
    // pointer and must exist for as long as windows can be created.
    QObject::connect(w, &MW::chatWindowCreated, w, [nm](ChatWindow* window) { connectConversation(window, nm); });
    QObject::connect(nm, &NM::searchComplete, w, &MW::onSearchComplete, Q);
    w->setSettings(GlobalSettings::instance());
    QObject::connect(w, &MW::contactRequestAlert, w->alerts(), &MessageAlerts::playUserAdded);
}

void connectHistory(MW* w, NM* nm, SQLiteManager* storage)
{
    QObject::connect(w, &MW::deleteHistory, nm, &NM::clearHistory, Q);
    QObject::connect(w, &MW::importHistory, storage, &SQLiteManager::importHistory, Q);
    QObject::connect(w, &MW::exportHistory, storage, &SQLiteManager::exportHistory, Q);
    HistoryFileActions* files = w->historyFiles();
    QObject::connect(storage, &SQLiteManager::exportFinished, files, &HistoryFileActions::exportFinished, Q);
    QObject::connect(storage, &SQLiteManager::importFinished, files, &HistoryFileActions::importFinished, Q);
    HistoryProgressWidget* progress = w->historyProgressWidget();
    QObject::connect(nm, &NM::messagesStatsReceived, progress, &HistoryProgressWidget::setProgress, Q);
    QObject::connect(nm, &NM::historyDownloadFinished, progress, &HistoryProgressWidget::setFinished, Q);
    QObject::connect(nm, &NM::historyDownloadFailed, progress, &HistoryProgressWidget::setFailed, Q);
    QObject::connect(nm, &NM::messagesStatsFailed, progress, &HistoryProgressWidget::setFailed, Q);
    // "Sync chat history": the download is prepared, then the statistics asked.
    QObject::connect(w, &MW::getMessagesStats, nm, &NM::initDownloadAllHistory, Q);
    // The order of these two connections is the order of the calls in the client's thread;
    // swapped, the statistics would be asked before initDownloadAllHistory() had run.
    QObject::connect(w, &MW::getMessagesStats, nm, &NM::getMessagesStats, Q);
    // The argument is true for a download started here and false for the one that
    // NetworkManagerLink starts on allHistoryDownloaded.
    QObject::connect(progress, &HistoryProgressWidget::started, nm, [nm] { nm->downloadAllHistory(true); }, Q);
    QObject::connect(progress, &HistoryProgressWidget::stopped, nm, &NM::stopDownloadingAllHistory, Q);
    QObject::connect(w, &MW::deleteAllLocalHistory, nm, &NM::clearAllLocalHistory, Q);
    QObject::connect(w, &MW::deleteLocalHistory, nm, &NM::clearLocalHistory, Q);
    QObject::connect(nm, &NM::deletingLocalHistoryFinished, w, &MW::onLocalHistoryDeleted, Q);
    // The context menu's history deletion asks the worker thread's storage and waits.
    const QPointer<SQLiteManager> store(storage);
    w->contactMenuActions()->setMaxServerIdSource([store](quint32 chatId) -> std::optional<quint64> {
        QVariant id;
        // store is tested first, so a null storage is not passed on. The method is named by text,
        // and the type in Q_ARG has to match its declared parameter.
        const bool asked = store && invokeAndWait(store.data(), "readMaxServerId", Q_RETURN_ARG(QVariant, id),
                                                  Q_ARG(quint32, chatId));
        // A failed call and an invalid value both give an empty optional, which differs from a
        // real id of 0: a valid variant holding 0 is returned as 0.
        if (!asked || !id.isValid())
            return std::nullopt;
        return id.value<quint64>();
    });
}

void connectStickers(MW* w, NM* nm, StickerManager* stickers)
{
    StickerConfigWidget* config = w->stickerConfig();
    QObject::connect(nm, &NM::stickersConfigured, config, &StickerConfigWidget::onStickersUpdated);
    QObject::connect(stickers, &StickerManager::initFinished, config, &StickerConfigWidget::onStickersInit, Q);
    // Each conversation's sticker picker takes the packs and opens the configuration centred on its point.
    QObject::connect(w, &MW::chatWindowCreated, w, [w, stickers](ChatWindow* window) {
        window->setStickerManager(stickers);
        QObject::connect(window, &ChatWindow::showStickerSettings, w, &MW::showStickerConfig);
    });
    QObject::connect(config, &StickerConfigWidget::changesAccepted, nm, &NM::configureStickers, Q);
    const QPointer<StickerManager> source(stickers);
    config->setPackSource([source](uint id) {
        return source ? source->getStickerPack(id) : QSharedPointer<StickerManager::StickerPack>();
    });
}

// Bug reports read the debug log of the open account database and clear it
// once it is compressed (both on the worker thread).
void bindDebugLog(FileTransferer* files, SQLiteManager* storage)
{
    const QPointer<SQLiteManager> store(storage);
    // Neither function changes thread itself: each runs wherever the file service calls it, so
    // that has to be the storage's thread. With the storage destroyed, reading gives an empty
    // array and clearing does nothing.
    files->setDebugLogAccess({[store] { return store ? store->debugLog().read() : QByteArray(); },
                              [store] {
                                  if (store)
                                      store->debugLog().clear();
                              }});
}

// The proxy dialog shows the stored proxy; what it accepts is stored,
// sealed, made the application's proxy and taken by the connection.
void connectSettings(MW* w)
{
    GlobalSettings* settings = GlobalSettings::instance();
    if (!settings)
        return;
    w->settings()->setSettings(settings);
    ProxySettingsWindow* proxy = w->proxySettings();
    // Filled before the connection is made, so a signal set off by filling cannot reach
    // GlobalSettings::setProxy().
    proxy->setProxy(settings->proxy());
    QObject::connect(proxy, &ProxySettingsWindow::proxyAccepted, settings, &GlobalSettings::setProxy);
}

} // namespace

namespace Wiring {

// Call it once per window: these connections are not unique, so a second call would run the slots
// twice for one signal. It has to come before the first chatWindowCreated, since a conversation
// window made earlier would get neither its service connections nor its stickers.
void connectMainWindow(MainWindow* window, const Services& services)
{
    connectConnection(window, services.network);
    connectAccount(window, services.network);
    connectPin(window, services.network);
    connectDevices(window, services.network);
    connectContacts(window, services.network);
    connectConversations(window, services.network);
    ConversationFilesWiring::connect(window, services.network, services.storage, services.files);
    ConversationFilesWiring::bindSettings(GlobalSettings::instance());
    connectHistory(window, services.network, services.storage);
    connectStickers(window, services.network, services.stickers);
    connectSettings(window);
    QObject::connect(window, &MW::sendBugReport, services.files, &FileTransferer::sendBugReport);
    if (services.files)
        QObject::connect(services.files, &FileTransferer::bugReportSent, window, &MW::onBugReportSent, Q);
    if (services.files && services.storage)
        bindDebugLog(services.files, services.storage);
}

// Shutdown is a relay: the window's closed makes the client run close(), the client's own closed
// ends the worker's event loop, and the thread's finished quits the application. The order matters
// because close() is a queued call: if the worker's loop ended first, it would stay in the queue
// and the client would not report closed.
void connectProcess(MainWindow* window, NetworkManager* network, Locker* locker, QThread* worker)
{
    QObject::connect(locker, &Locker::ativate, window, &TrayWidget::activate, Q);
    QObject::connect(window, &QObject::destroyed, locker, &Locker::unlock, Q);
    QObject::connect(window, &TrayWidget::closed, network, &NM::close, Q);
    QObject::connect(network, &NM::closed, worker, &QThread::quit, Q);
    // finished is emitted from the ending thread, so the queued type brings quit() over to the
    // application's thread.
    QObject::connect(worker, &QThread::finished, qApp, &QCoreApplication::quit, Q);
}

void connectDesktop(MainWindow* window, const Desktop& desktop)
{
    QObject::connect(desktop.sessionLock, &SessionLock::locked, window, &MW::onSessionLocked);
    QObject::connect(desktop.sessionLock, &SessionLock::unlocked, window, &MW::onSessionUnlocked);
    QObject::connect(desktop.clock, &ClockChangeWatcher::clockChanged, window, &MW::onClockChanged);
    QObject::connect(desktop.termination, &TerminationSignals::terminationRequested, window,
                     [window](int signalNumber) {
                         qInfo() << "Termination signal" << signalNumber;
                         // A second signal during a close under way must not start it again.
                         if (!window->isRealClose())
                             window->realClose();
                     });
    // The session manager is passed by reference and cannot be copied into an event, so the slot
    // has to run inside the emission, while the reference is still valid.
    QObject::connect(qApp, SIGNAL(commitDataRequest(QSessionManager&)), window,
                     SLOT(onCommitDataRequest(QSessionManager&)), Qt::DirectConnection);
}

void connectServices(FileTransferer* files, StickerManager* stickers)
{
    // Given without a receiver object, a static function runs directly in the emitting thread, and
    // the connection lasts as long as files.
    QObject::connect(files, &FileTransferer::accessManagerRenewed, &ImageLinkChecker::setAccessManager);
    // stickers is both sender and context here, since iconMapInit() is static; the direct type
    // runs it in whichever thread emits initFinished.
    QObject::connect(stickers, &StickerManager::initFinished, stickers, &StickerWidget::iconMapInit,
                     Qt::DirectConnection);
}

void connectRestart(MainWindow* window, RestartAfterExit* restart)
{
    QObject::connect(window->settings(), &SettingsDialog::needRestart, restart, &RestartAfterExit::request);
    // RestartAfterExit emits this once at most, however often a restart is asked for. Queued, it
    // lets the settings dialog's handler return before the window begins to close.
    QObject::connect(restart, &RestartAfterExit::requested, window, &TrayWidget::realClose, Q);
}

// The download starts without a question, and the user's part is the click: updateReady leads to
// downloadUpdate(), updateDownloaded shows the button, updateClicked calls update(), and
// needTerminate closes the window.
void connectUpdater(Updater* updater, MainWindow* window, NetworkManager* network)
{
    QObject::connect(updater, &Updater::updateReady, updater, &Updater::downloadUpdate, Q);
    QObject::connect(updater, &Updater::updateDownloaded, window, &TrayWidget::showUpdateButton, Q);
    QObject::connect(window, &TrayWidget::updateClicked, updater, &Updater::update, Q);
    QObject::connect(updater, &Updater::needTerminate, window, &TrayWidget::realClose, Q);
    QObject::connect(network, &NM::loggedin, updater, &Updater::addlogin, Q);
    QObject::connect(network, &NM::loggedout, updater, &Updater::removelogin, Q);
    // Connected after addlogin(), so the login has been handed over before the version check
    // starts.
    QObject::connect(network, &NM::loggedin, updater, &Updater::checkVersionOnce, Q);
}

} // namespace Wiring
