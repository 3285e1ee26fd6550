/*
 * Lists signals and methods of the program by their textual signature: the first table pairs a
 * kind of sender with a signal, the second a class's meta-object with a method used by name. Both
 * accessors build their table on the first call and hand out a reference to the same constant list
 * from then on. Nothing is connected or called here, and an entry changes no wiring by itself. A
 * signature is plain text to the compiler, so renaming a listed method or changing its parameters
 * means changing the entry by hand as well.
 */
#include "app/WiringRoutes.h"

#include "core/GlobalSettings.h"
#include "core/ImageCache.h"
#include "core/platform/SessionLock.h"
#include "model/Chat.h"
#include "model/Message.h"
#include "protocol/NetworkManager.h"
#include "storage/SQLiteManager.h"
#include "transport/ImageLinkChecker.h"
#include "transport/files/FileTransferer.h"
#include "transport/updater/Updater.h"
#include "ui/chat/ChatWindow.h"
#include "ui/main/MainWindow.h"
#include "ui/main/TrayWidget.h"

#include <QAbstractButton>
#include <QGuiApplication>

namespace WiringRoutes {

// An entry is identified by the sender together with the whole signature, since neither is enough
// alone. deleteContact(qlonglong) stands under MainWindow and again under ContactMenu: a request
// that an inner part hands to the main window takes two entries, one for each hop. The parameters
// count too: closed() belongs to both MainWindow and Network, while Conversation has
// closed(ChatWindowInfo), and its deleteContact takes a uint. A search by name alone would
// therefore mix different routes.
const QList<Route>& routedSignals()
{
    using S = Sender;
    // The texts have the form Qt stores in a meta-object: no parameter names, no needless spaces,
    // and a const reference reduced to its plain type, so a const QString& parameter reads
    // QString. Typedefs keep the spelling of the declaration, which makes uint and quint32
    // different texts although they are the same C++ type; replacing one with the other breaks a
    // match. Signals that MainWindow inherits from TrayWidget, such as closed() and
    // updateClicked(), are listed under MainWindow, the object that emits them.
    static const QList<Route> routes{
        // The main window's own requests.
        {S::MainWindow, "tryConnect()"},
        {S::MainWindow, "tryDisconnect()"},
        {S::MainWindow, "systemTimeChanged()"},
        {S::MainWindow, "logout(QString,bool)"},
        {S::MainWindow, "nicknameChanged(QString)"},
        {S::MainWindow, "sendPinCode(char*,int)"},
        {S::MainWindow, "checkPinCode(char*,int)"},
        {S::MainWindow, "clearPin()"},
        {S::MainWindow, "getDeviceList()"},
        {S::MainWindow, "getMessagesStats()"},
        {S::MainWindow, "searchButtonClicked(QString)"},
        {S::MainWindow, "trustClicked(uint)"},
        {S::MainWindow, "deleteContact(qlonglong)"},
        {S::MainWindow, "changeMute(uint,bool)"},
        {S::MainWindow, "customNicknameChanged(uint,QString)"},
        {S::MainWindow, "createChat(QList<quint32>,QString)"},
        {S::MainWindow, "addUsersToChat(QList<quint32>,uint)"},
        {S::MainWindow, "deleteHistory(uint,qulonglong)"},
        {S::MainWindow, "deleteLocalHistory(uint,qulonglong)"},
        {S::MainWindow, "deleteAllLocalHistory()"},
        {S::MainWindow, "importHistory(QString,char*,int,QString)"},
        {S::MainWindow, "exportHistory(QString,char*,int,QString)"},
        {S::MainWindow, "sendBugReport(QString,QString)"},
        {S::MainWindow, "chatWindowCreated(ChatWindow*)"},
        {S::MainWindow, "contactRequestAlert()"},
        {S::MainWindow, "closed()"},
        {S::MainWindow, "updateClicked()"},
        // Its menus and contact list, through the main window's signals.
        {S::MainMenu, "devicesRequested()"},
        {S::MainMenu, "createChatRequested()"},
        {S::MainMenu, "syncHistoryRequested()"},
        {S::MainMenu, "deleteAllLocalHistoryRequested()"},
        {S::MainMenu, "importRequested()"},
        {S::MainMenu, "exportRequested()"},
        {S::MainMenu, "lockRequested()"},
        {S::MainMenu, "logoutRequested()"},
        {S::MainMenu, "aboutRequested()"},
        {S::MainMenu, "settingsRequested()"},
        {S::MainMenu, "proxyRequested()"},
        {S::MainMenu, "bugReportRequested()"},
        {S::MenuActions, "getMessagesStats()"},
        {S::MenuActions, "deleteAllLocalHistory()"},
        {S::MenuActions, "nicknameChanged(QString)"},
        {S::MenuActions, "sendBugReport(QString,QString)"},
        {S::ContactList, "onlineRequested()"},
        {S::ContactList, "offlineRequested()"},
        {S::ContactList, "serverSearchRequested(QString)"},
        {S::ContactList, "resorted()"},
        {S::ContactList, "chatActivated(QSharedPointer<Chat>)"},
        {S::ContactList, "openSelectedRequested()"},
        {S::ContactList, "renameRequested()"},
        {S::ContactMenu, "deletionAsked()"},
        {S::ContactMenu, "deleteContact(qlonglong)"},
        {S::ContactMenu, "changeMute(uint,bool)"},
        {S::ContactMenu, "customNicknameChanged(uint,QString)"},
        {S::ContactMenu, "createChat(QList<quint32>,QString)"},
        {S::ContactMenu, "addUsersToChat(QList<quint32>,uint)"},
        {S::ContactMenu, "deleteHistory(uint,qulonglong)"},
        {S::ContactMenu, "deleteLocalHistory(uint,qulonglong)"},
        {S::HistoryFiles, "exportHistory(QString,char*,int,QString)"},
        {S::HistoryFiles, "importHistory(QString,char*,int,QString)"},
        // Dialogs.
        {S::Login, "loginButtonClicked(QString,char*,size_t)"},
        {S::Login, "registrateButtonClicked(QString,char*,size_t)"},
        {S::Pin, "logout()"},
        {S::Pin, "pinEntered(char*,int)"},
        {S::Settings, "passwordChanged(char*,int,char*,int)"},
        {S::Settings, "pinCodeSeted(bool,char*,int,char*,int)"},
        {S::Settings, "dpinCodeSeted(bool,char*,int,char*,int)"},
        {S::Settings, "needRestart()"},
        {S::Settings, "userListRequested()"},
        {S::Settings, "imageUsersChanged()"},
        {S::Devices, "deleteDevice(uint,char*,int)"},
        {S::Devices, "lockDevice(uint,char*,int)"},
        {S::Devices, "unlockDevice(uint)"},
        {S::Devices, "closeSessionDevice(uint)"},
        {S::Devices, "lockAllDevices(bool,char*,int)"},
        {S::Devices, "changeDeviceName(qulonglong,QString)"},
        {S::StickerConfig, "changesAccepted(QList<quint32>)"},
        {S::HistoryProgress, "started()"},
        {S::HistoryProgress, "stopped()"},
        {S::Proxy, "proxyAccepted(QNetworkProxy)"},
        // A conversation window.
        {S::Conversation, "closed(ChatWindowInfo)"},
        {S::Conversation, "sendAddRequest(uint)"},
        {S::Conversation, "deleteContact(uint)"},
        {S::Conversation, "openChatWithUser(QSharedPointer<User>)"},
        {S::Conversation, "deleteUsersFromChat(QList<qint64>,qlonglong)"},
        {S::Conversation, "needShowAddUserDialog(QPoint)"},
        {S::Conversation, "showKey(QSharedPointer<Chat>,QWidget*)"},
        {S::Conversation, "timerValueUpdated(uint,uint)"},
        {S::Conversation, "messagesRead(QList<quint64>,uint)"},
        {S::Conversation, "showStickerSettings(QPoint)"},
        {S::Conversation, "recheckStatuses(QList<quint64>,uint)"},
        {S::Conversation, "transferCancel(qulonglong)"},
        {S::Conversation, "removeMessages(QList<quint64>,bool)"},
        {S::Conversation, "removeLocalMessage(quint64)"},
        {S::Conversation, "activated()"},
        {S::Conversation, "deactivated()"},
        // The protocol client's answers and pushes for the windows.
        {S::Network, "connected()"},
        {S::Network, "disconnected()"},
        {S::Network, "reconnecting()"},
        {S::Network, "serverAnswer(QString,bool,bool)"},
        {S::Network, "loginComplete(bool)"},
        {S::Network, "needActivationCode()"},
        {S::Network, "unlockVarno()"},
        {S::Network, "eddsaGenerationStart()"},
        {S::Network, "eddsaGenerationFinished()"},
        {S::Network, "replyUserList(QHash<quint32,QWeakPointer<User>>)"},
        {S::Network, "devicesUpdated()"},
        {S::Network, "stickersConfigured(QList<quint32>,uint)"},
        {S::Network, "closed()"},
        {S::Network, "logouted()"},
        {S::Network, "needPinCode()"},
        {S::Network, "loggedin(QString)"},
        {S::Network, "loggedout()"},
        {S::Network, "pinCodeChanged(bool,QString)"},
        {S::Network, "pinSettingsUpdated()"},
        {S::Network, "errorDeviceUpdated()"},
        {S::Network, "deviceActivityChanged(qlonglong,bool)"},
        {S::Network, "deviceSessionChanged(qlonglong,bool)"},
        {S::Network, "passwordChanged(bool)"},
        {S::Network, "searchComplete(QList<QSharedPointer<User>>)"},
        {S::Network, "contatListRecived(QList<QSharedPointer<Chat>>)"},
        {S::Network, "contactAdded(QSharedPointer<Chat>)"},
        {S::Network, "nicknameUpdated()"},
        {S::Network, "activityChanged()"},
        {S::Network, "messagesStatsReceived(int,int)"},
        {S::Network, "historyDownloadFinished(int)"},
        {S::Network, "historyDownloadFailed(QString)"},
        {S::Network, "messagesStatsFailed(QString)"},
        {S::Network, "deletingLocalHistoryFinished()"},
    };
    // Callers may keep the reference until static objects are destroyed at exit. The local static
    // is initialised only once, even if two threads make the first call together.
    return routes;
}

// Covers uses that the compiler cannot check. When a slot is renamed, a connection by member
// pointer no longer builds, but a call or connection by name still does and fails only when it is
// reached at run time. Two examples from the wiring code are getUserListAsync(), connected through
// SLOT() in connectPin(), and readMaxServerId(quint32), called by name in connectHistory(). Each
// entry points to the static meta-object of its class, so it owns nothing and needs no living
// object, but the full class definition has to be included above.
const QList<NamedCall>& namedCalls()
{
    // Return types are not part of the text: readMaxServerId() gives back a QVariant, yet its
    // entry shows only the quint32 parameter. clicked() is a valid form although QAbstractButton
    // declares a bool parameter, because moc also records the signature with a defaulted argument
    // left out. The non-const reference in commitDataRequest(QSessionManager&) keeps its
    // ampersand. That entry and the onCommitDataRequest one are the two ends of a single
    // connection in Wiring::connectDesktop(), so their parameter lists have to stay compatible.
    static const QList<NamedCall> calls{
        {&ChatWindow::staticMetaObject, "updateChatData()"},
        {&ChatWindow::staticMetaObject, "reconnect()"},
        {&MainWindow::staticMetaObject, "hideUpdateButton()"},
        {&Chat::staticMetaObject, "addHistoryRequest(HistoryRequest)"},
        {&Chat::staticMetaObject, "startSearch(QString,qulonglong)"},
        {&Chat::staticMetaObject, "startSearchToDate(QDate)"},
        {&Chat::staticMetaObject, "stopSearch()"},
        {&Chat::staticMetaObject, "readAheadForSearch()"},
        {&Message::staticMetaObject, "deleteMe()"},
        {&NetworkManager::staticMetaObject, "open(QUrl)"},
        {&NetworkManager::staticMetaObject, "getUserListAsync()"},
        {&SQLiteManager::staticMetaObject, "init()"},
        {&SQLiteManager::staticMetaObject, "setGuid(QByteArray)"},
        {&SQLiteManager::staticMetaObject, "getImageData(QString)"},
        {&SQLiteManager::staticMetaObject, "saveImage(QString,QString)"},
        {&SQLiteManager::staticMetaObject, "writeDebugLog(QByteArray)"},
        {&ImageLinkChecker::staticMetaObject, "checkLinkImage(QString,qlonglong,int)"},
        {&ImageLinkChecker::staticMetaObject, "downloadImage(QString,qlonglong,int)"},
        {&ImageLinkChecker::staticMetaObject, "checked(bool,qlonglong,qlonglong,QString)"},
        {&FileTransferer::staticMetaObject, "sendCrushDump(QString)"},
        {&Updater::staticMetaObject, "checkVersion()"},
        {&Updater::staticMetaObject, "submitInstalled()"},
        // Further calls and connections by name in the program, each by its caller.
        {&SessionLock::staticMetaObject, "onScreenSaverActiveChanged(bool)"},  // core/platform/SessionLock (D-Bus)
        {&SessionLock::staticMetaObject, "onSessionLock()"},                   // ditto
        {&SessionLock::staticMetaObject, "onSessionUnlock()"},                 // ditto
        {&ImageCache::staticMetaObject, "init()"},                             // core/ImageCache
        {&Message::staticMetaObject, "startDeathTimer()"},                     // model/Message
        {&Message::staticMetaObject, "createTimers()"},                        // ditto
        {&SQLiteManager::staticMetaObject, "readMaxServerId(quint32)"},        // app/Wiring, the contact menu
        {&GlobalSettings::staticMetaObject, "saveSettings()"},                 // ui/dialogs/SettingsDialog
        {&QAbstractButton::staticMetaObject, "clicked()"},                     // ui/dialogs/LoginWindow
        {&MainWindow::staticMetaObject, "openUnreadChats(QList<QSharedPointer<Chat>>)"}, // ui/main/MainWindow
        {&TrayWidget::staticMetaObject, "hide()"},                             // ui/main/TrayWidgetManager
        {&TrayWidget::staticMetaObject, "activate()"},                         // ditto
        {&TrayWidget::staticMetaObject, "realClose()"},                        // ditto
        {&QGuiApplication::staticMetaObject, "commitDataRequest(QSessionManager&)"}, // app/main
        {&MainWindow::staticMetaObject, "onCommitDataRequest(QSessionManager&)"},    // ditto
    };
    // As in routedSignals(), the list is shared and constant, so an entry can be added only in the
    // initialiser.
    return calls;
}

} // namespace WiringRoutes
