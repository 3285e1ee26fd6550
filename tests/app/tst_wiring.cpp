#include "app/Locker.h"
#include "app/MetaTypes.h"
#include "app/RestartAfterExit.h"
#include "app/Wiring.h"
#include "app/WiringRoutes.h"
#include "core/Resources.h"
#include "core/platform/ClockChangeWatcher.h"
#include "core/platform/SessionLock.h"
#include "core/platform/TerminationSignals.h"
#include "model/StickerManager.h"
#include "protocol/MessagingService.h"
#include "protocol/NetworkManager.h"
#include "protocol/account/AccountSession.h"
#include "protocol/account/Devices.h"
#include "protocol/account/PasswordChange.h"
#include "protocol/account/PinCodes.h"
#include "protocol/history/FullHistoryDownload.h"
#include "protocol/history/HistoryService.h"
#include "protocol/history/MessageStatuses.h"
#include "protocol/messaging/UserSearch.h"
#include "storage/SQLiteManager.h"
#include "tests/support/TempAppDir.h"
#include "tests/support/TestRegistry.h"
#include "transport/files/FileTransferer.h"
#include "transport/updater/Updater.h"
#include "ui/chat/ChatWindow.h"
#include "ui/chat/CustomTextEdit.h"
#include "ui/dialogs/DevicesWindow.h"
#include "ui/dialogs/HistoryProgressWidget.h"
#include "ui/dialogs/LoginWindow.h"
#include "ui/dialogs/PinWidget.h"
#include "ui/dialogs/ProxySettingsWindow.h"
#include "ui/dialogs/SettingsDialog.h"
#include "ui/dialogs/StickerConfigWidget.h"
#include "ui/main/ContactListPage.h"
#include "ui/main/ContactMenuActions.h"
#include "ui/main/HistoryFileActions.h"
#include "ui/main/MainMenu.h"
#include "ui/main/MainMenuActions.h"
#include "ui/main/MainWindow.h"

#include <QDBusConnection>
#include <QtTest>
#include "tests/support/Waits.h"

namespace {

// Counting receivers is protected in QObject; these only make it visible.
class ProbeWindow : public MainWindow
{
public:
    using QObject::receivers;
};

class ProbeNetwork : public NetworkManager
{
public:
    using QObject::receivers;
};

// The receivers of any object's signal ("name(args)", without the code).
struct ReceiverCount : QObject
{
    using QObject::receivers;
};

int receiversOf(QObject* sender, const char* signal)
{
    int (QObject::*count)(const char*) const = &ReceiverCount::receivers;
    return (sender->*count)(QByteArray("2") + signal);
}

ChatWindow* openConversation(MainWindow& window)
{
    auto partner = QSharedPointer<User>::create();
    partner->setId(9);
    const auto chat = QSharedPointer<Chat>::create(partner);
    chat->setId(44);
    chat->setStatus(ChatStatus::Active);
    window.addContactToList(chat); // a listed contact: its row follows the window
    window.openChat(chat);
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<ChatWindow*>(top))
            if (found->getChat() == chat)
                return found;
    return nullptr;
}

} // namespace

// A connection dropped from the start-up wiring fails silently at run time;
// so would a misspelt signal here, which counts no receivers at all.
class TestWiring : public QObject
{
    Q_OBJECT
    std::unique_ptr<TempAppDir> m_dir;

private slots:
    void initTestCase()
    {
        m_dir = std::make_unique<TempAppDir>();
        Resources::init();
        MetaTypes::registerAll();
    }

    void windowSignalsReachTheServices_data()
    {
        QTest::addColumn<QByteArray>("signal");
        for (const char* s : {SIGNAL(tryConnect()), SIGNAL(tryDisconnect()), SIGNAL(systemTimeChanged()),
                              SIGNAL(logout(QString, bool)), SIGNAL(sendPinCode(char*, int)), SIGNAL(clearPin()),
                              SIGNAL(deleteHistory(uint, qulonglong)), SIGNAL(trustClicked(uint)),
                              SIGNAL(importHistory(QString, char*, int, QString)),
                              SIGNAL(exportHistory(QString, char*, int, QString)),
                              SIGNAL(sendBugReport(QString, QString)), SIGNAL(closed()), SIGNAL(updateClicked()),
                              SIGNAL(chatWindowCreated(ChatWindow*)), SIGNAL(contactRequestAlert()),
                              SIGNAL(deleteContact(qlonglong)), SIGNAL(changeMute(uint, bool)),
                              SIGNAL(customNicknameChanged(uint, QString)), SIGNAL(createChat(QList<quint32>, QString)),
                              SIGNAL(addUsersToChat(QList<quint32>, uint)),
                              SIGNAL(getMessagesStats()), SIGNAL(deleteAllLocalHistory()),
                              SIGNAL(deleteLocalHistory(uint, qulonglong)), SIGNAL(nicknameChanged(QString))})
            QTest::newRow(s + 1) << QByteArray(s);
    }

    void windowSignalsReachTheServices()
    {
        QFETCH(QByteArray, signal);
        ProbeWindow window;
        const int before = window.receivers(signal);
        wire(window);
        QVERIFY(window.receivers(signal) > before);
    }

    // Every signal of the list beside the wiring has a receiver once the
    // main window and a conversation window it opened are wired.
    void routedSignalsHaveReceivers()
    {
        using S = WiringRoutes::Sender;
        auto window = std::make_unique<MainWindow>();
        wire(*window);
        ChatWindow* conversation = openConversation(*window);
        QVERIFY(conversation);
        QMap<S, QObject*> senders;
        senders.insert(S::MainWindow, window.get());
        senders.insert(S::MainMenu, window->findChild<MainMenu*>());
        senders.insert(S::MenuActions, window->actions());
        senders.insert(S::ContactList, window->findChild<ContactListPage*>());
        senders.insert(S::ContactMenu, window->contactMenuActions());
        senders.insert(S::HistoryFiles, window->historyFiles());
        senders.insert(S::Login, window->loginPage());
        senders.insert(S::Pin, window->pinPage());
        senders.insert(S::Settings, window->settings());
        senders.insert(S::Devices, window->devices());
        senders.insert(S::StickerConfig, window->stickerConfig());
        senders.insert(S::HistoryProgress, window->historyProgressWidget());
        senders.insert(S::Proxy, window->proxySettings());
        senders.insert(S::Conversation, conversation);
        senders.insert(S::Network, &m_network);
        insertParts(senders);
        QStringList unrouted;
        for (const WiringRoutes::Route& route : WiringRoutes::routedSignals()) {
            QObject* sender = senders.value(route.sender);
            QVERIFY2(sender, route.signal);
            const int index = sender->metaObject()->indexOfSignal(QMetaObject::normalizedSignature(route.signal));
            QVERIFY2(index >= 0, qPrintable(QStringLiteral("%1 has no signal %2")
                                                 .arg(QLatin1String(sender->metaObject()->className()),
                                                      QLatin1String(route.signal))));
            if (receiversOf(sender, route.signal) == 0)
                unrouted << QStringLiteral("%1::%2").arg(QLatin1String(sender->metaObject()->className()),
                                                        QLatin1String(route.signal));
        }
        QVERIFY2(unrouted.isEmpty(), qPrintable(unrouted.join(QStringLiteral(", "))));
    }

    // Each method called by name is found under the name and arguments the caller gives.
    void namedCallsResolve()
    {
        QStringList missing;
        for (const WiringRoutes::NamedCall& call : WiringRoutes::namedCalls())
            if (call.target->indexOfMethod(QMetaObject::normalizedSignature(call.method)) < 0)
                missing << QStringLiteral("%1::%2").arg(QLatin1String(call.target->className()),
                                                       QLatin1String(call.method));
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
    }

    // The conversation window's lifetime menu and member menu reach the
    // protocol client, and a deletion of the local history reaches the window.
    void aConversationReachesTheServer()
    {
        auto window = std::make_unique<MainWindow>();
        wire(*window);
        ChatWindow* conversation = openConversation(*window);
        QVERIFY(conversation);
        // disconnect answers whether the connection was there
        QVERIFY(QObject::disconnect(conversation, &ChatWindow::timerValueUpdated, &m_network,
                                    &NetworkManager::sendDeleteTimerValue));
        QVERIFY(QObject::disconnect(conversation, &ChatWindow::deleteUsersFromChat, &m_network,
                                    &NetworkManager::deleteUsersFromChat));
        QVERIFY(QObject::disconnect(&m_network.history()->fullDownload(),
                                    &FullHistoryDownload::deletingLocalHistoryFinished, conversation,
                                    &ChatWindow::reconnect));
        QVERIFY(QObject::disconnect(conversation, &ChatWindow::showStickerSettings, window.get(),
                                    &MainWindow::showStickerConfig));
        QVERIFY(QObject::disconnect(&m_network, &NetworkManager::needActivationCode, window.get(),
                                    &MainWindow::onNeedActivationCode));
    }

    // The storage's export and import results reach the menu action waiting for them.
    void historyFileResultsReachTheMenu()
    {
        ProbeWindow window;
        wire(window);
        for (const char* s : {SIGNAL(exportFinished(int, QString)), SIGNAL(importFinished(int, int, QString))})
            QVERIFY2(QObject::disconnect(SQLiteManager::instance(), s, window.historyFiles(), static_cast<const char*>(nullptr)),
                     s);
    }

    void devicesWindowReachesTheService_data()
    {
        QTest::addColumn<QByteArray>("signal");
        for (const char* s : {SIGNAL(deleteDevice(uint, char*, int)), SIGNAL(lockDevice(uint, char*, int)),
                              SIGNAL(unlockDevice(uint)), SIGNAL(closeSessionDevice(uint)),
                              SIGNAL(lockAllDevices(bool, char*, int)), SIGNAL(changeDeviceName(qulonglong, QString))})
            QTest::newRow(s + 1) << QByteArray(s);
    }

    void devicesWindowReachesTheService()
    {
        QFETCH(QByteArray, signal);
        ProbeWindow window;
        wire(window);
        // True only when a connection was there to drop.
        QVERIFY(QObject::disconnect(window.devices(), signal, nullptr, nullptr));
    }

    void serviceSignalsReachTheWindow_data()
    {
        using S = WiringRoutes::Sender;
        QTest::addColumn<int>("sender");
        QTest::addColumn<QByteArray>("signal");
        const QList<QPair<S, const char*>> rows{
            {S::Network, SIGNAL(connected())}, {S::Network, SIGNAL(disconnected())},
            {S::Network, SIGNAL(reconnecting())}, {S::Network, SIGNAL(loginComplete(bool))},
            {S::NetworkSession, SIGNAL(logouted())}, {S::NetworkSession, SIGNAL(needPinCode())},
            {S::NetworkPins, SIGNAL(pinCodeChanged(bool, QString))}, {S::NetworkPeople, SIGNAL(nicknameUpdated())},
            {S::Network, SIGNAL(unlockVarno())}, {S::NetworkPassword, SIGNAL(passwordChanged(bool))},
            {S::Network, SIGNAL(eddsaGenerationStart())}, {S::Network, SIGNAL(eddsaGenerationFinished())},
            {S::Network, SIGNAL(closed())}, {S::NetworkSession, SIGNAL(loggedin(QString))},
            {S::NetworkContacts, SIGNAL(contatListRecived(QList<QSharedPointer<Chat>>))},
            {S::NetworkContacts, SIGNAL(contactAdded(QSharedPointer<Chat>))},
            {S::NetworkPeople, SIGNAL(activityChanged())},
            {S::NetworkSearch, SIGNAL(found(QList<QSharedPointer<User>>))},
            {S::NetworkHistory, SIGNAL(deletingLocalHistoryFinished())},
            {S::NetworkDevices, SIGNAL(deviceActivityChanged(qlonglong, bool))},
            {S::NetworkDevices, SIGNAL(deviceSessionChanged(qlonglong, bool))}};
        for (const auto& row : rows)
            QTest::newRow(row.second + 1) << int(row.first) << QByteArray(row.second);
    }

    void serviceSignalsReachTheWindow()
    {
        QFETCH(int, sender);
        QFETCH(QByteArray, signal);
        QMap<WiringRoutes::Sender, QObject*> senders{{WiringRoutes::Sender::Network, &m_network}};
        insertParts(senders);
        QObject* source = senders.value(WiringRoutes::Sender(sender));
        QVERIFY(source);
        const QByteArray name = signal.mid(1);
        const int before = receiversOf(source, name.constData());
        ProbeWindow window;
        wire(window);
        QVERIFY(receiversOf(source, name.constData()) > before);
    }

    // A signal the protocol client's parts emit themselves is heard there:
    // its namesake on the front is never emitted, so a receiver connected
    // to the front would wait in vain.
    void partsAreHeardWhereTheyEmit()
    {
        using S = WiringRoutes::Sender;
        auto window = std::make_unique<MainWindow>();
        wire(*window);
        QStringList deaf;
        for (const WiringRoutes::Route& route : WiringRoutes::routedSignals()) {
            if (route.sender == S::Network || int(route.sender) < int(S::Network))
                continue;
            const QByteArray signature = QMetaObject::normalizedSignature(route.signal);
            if (m_network.metaObject()->indexOfSignal(signature) >= 0 && receiversOf(&m_network, route.signal) > 0)
                deaf << QString::fromLatin1(signature);
        }
        QVERIFY2(deaf.isEmpty(), qPrintable(deaf.join(QStringLiteral(", "))));
    }

    // What start-up wires besides the windows' own signals: the desktop
    // around the main window, the quit chain, and the services among themselves.
    void processDesktopAndServicesAreWired_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QByteArray>("signal");
        QTest::newRow("termination") << "termination" << QByteArray("terminationRequested(int)");
        QTest::newRow("session lock") << "lock" << QByteArray("locked()");
        QTest::newRow("clock") << "clock" << QByteArray("clockChanged()");
        QTest::newRow("session end") << "app" << QByteArray("commitDataRequest(QSessionManager&)");
        QTest::newRow("worker's end") << "worker" << QByteArray("finished()");
        QTest::newRow("network access") << "files" << QByteArray("accessManagerRenewed(QNetworkAccessManager*)");
        QTest::newRow("sticker packs") << "stickers" << QMetaObject::normalizedSignature(
            "initFinished(QHash<quint32,QSharedPointer<StickerManager::StickerPack>>)");
    }

    void processDesktopAndServicesAreWired()
    {
        QFETCH(QString, source);
        QFETCH(QByteArray, signal);
        SessionLock lock(QDBusConnection(QStringLiteral("none")), QDBusConnection(QStringLiteral("none")));
        ClockChangeWatcher clock;
        TerminationSignals termination;
        const QMap<QString, QObject*> sources{{"termination", &termination}, {"lock", &lock}, {"clock", &clock},
                                              {"app", qApp}, {"worker", &m_worker},
                                              {"files", FileTransferer::instance()},
                                              {"stickers", StickerManager::instance()}};
        QObject* sender = sources.value(source);
        QVERIFY(sender);
        QVERIFY2(sender->metaObject()->indexOfSignal(signal) >= 0, signal.constData());
        auto window = std::make_unique<MainWindow>();
        const int beforeWindow = receiversOf(sender, signal.constData());
        wire(*window);
        // The quit chain is the main window's wiring; the rest comes after it.
        const int before = source == "worker" ? beforeWindow : receiversOf(sender, signal.constData());
        Wiring::connectDesktop(window.get(), {&lock, &clock, &termination});
        Wiring::connectServices(FileTransferer::instance(), StickerManager::instance());
        QVERIFY(receiversOf(sender, signal.constData()) > before);
    }

    void openingAChatTwiceRaisesOneWindow()
    {
        auto window = std::make_unique<MainWindow>();
        wire(*window);
        const auto chat = QSharedPointer<Chat>::create();
        chat->setId(42);
        window->openChat(chat);
        window->openChat(chat);
        const auto open = [] {
            QList<ChatWindow*> found;
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* chatWindow = qobject_cast<ChatWindow*>(top))
                    found << chatWindow;
            return found;
        };
        QCOMPARE(open().size(), 1);
        QVERIFY(open().at(0)->isVisible());
        QCOMPARE(open().at(0)->getChat(), chat);
        window.reset(); // takes its conversations along
        QCOMPARE(open().size(), 0);
    }

    void aConversationFollowsTheConnection()
    {
        auto window = std::make_unique<MainWindow>();
        wire(*window);
        auto partner = QSharedPointer<User>::create();
        partner->setId(7);
        partner->setSigningKey(QString(64, QLatin1Char('a')));
        partner->setKeys({{1, QStringLiteral("device key")}});
        const auto chat = QSharedPointer<Chat>::create(partner);
        chat->setId(43);
        chat->setStatus(ChatStatus::Active);
        window->openChat(chat);
        ChatWindow* conversation = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<ChatWindow*>(top))
                conversation = found;
        QVERIFY(conversation);
        QTRY_VERIFY(conversation->inputBox()->isLocked()); // not signed in
        emit m_network.connected();
        QTRY_VERIFY(!conversation->inputBox()->isLocked());
        emit m_network.disconnected();
        QTRY_VERIFY(conversation->inputBox()->isLocked());
        // disconnect answers whether the connection was there
        QVERIFY(QObject::disconnect(conversation, &ChatWindow::sendAddRequest, &m_network, &NetworkManager::addContact));
        QVERIFY(QObject::disconnect(conversation, &ChatWindow::messagesRead, &m_network,
                                    &NetworkManager::setMessagesRead));
        QVERIFY(QObject::disconnect(conversation, &ChatWindow::recheckStatuses, &m_network,
                                    &NetworkManager::getMessagesStatus));
    }

    // The context menu's history deletion reads the newest stored id by name.
    void maxServerIdIsReachedByName()
    {
        quint64 id = 0;
        QVERIFY(QMetaObject::invokeMethod(SQLiteManager::instance(), "getMaxServerId", Qt::DirectConnection,
                                          Q_RETURN_ARG(quint64, id), Q_ARG(quint32, 1)));
        QVariant read;
        QVERIFY(QMetaObject::invokeMethod(SQLiteManager::instance(), "readMaxServerId", Qt::DirectConnection,
                                          Q_RETURN_ARG(QVariant, read), Q_ARG(quint32, 1)));
    }

    void settingsTypeDialogsReachTheServices()
    {
        auto window = std::make_unique<MainWindow>();
        wire(*window);
        SettingsDialog* settings = window->settings();
        // disconnect answers whether the connection was there
        QVERIFY(QObject::disconnect(settings, &SettingsDialog::passwordChanged, &m_network,
                                    &NetworkManager::changePassword));
        QVERIFY(QObject::disconnect(settings, &SettingsDialog::pinCodeSeted, &m_network, &NetworkManager::setPinCode));
        QVERIFY(QObject::disconnect(settings, &SettingsDialog::dpinCodeSeted, &m_network, &NetworkManager::setdPinCode));
        QVERIFY(QObject::disconnect(settings, SIGNAL(userListRequested()), &m_network, SLOT(getUserListAsync())));
        QVERIFY(QObject::disconnect(settings, &SettingsDialog::imageUsersChanged, &m_network,
                                    &NetworkManager::setUsersForbiddenToDisplayImagesFrom));
        QVERIFY(QObject::disconnect(&m_network, &NetworkManager::replyUserList, settings,
                                    &SettingsDialog::userListReplied));
        QVERIFY(QObject::disconnect(window->stickerConfig(), &StickerConfigWidget::changesAccepted, &m_network,
                                    &NetworkManager::configureStickers));
        QVERIFY(QObject::disconnect(window->historyProgressWidget(), &HistoryProgressWidget::stopped, &m_network,
                                    &NetworkManager::stopDownloadingAllHistory));
    }

private:
    // The protocol client's parts that the windows hear directly.
    void insertParts(QMap<WiringRoutes::Sender, QObject*>& senders)
    {
        using S = WiringRoutes::Sender;
        senders.insert(S::NetworkSession, m_network.session());
        senders.insert(S::NetworkPins, m_network.pinCodes());
        senders.insert(S::NetworkDevices, m_network.devices());
        senders.insert(S::NetworkPassword, m_network.passwordChange());
        senders.insert(S::NetworkSearch, m_network.userSearch());
        senders.insert(S::NetworkContacts, &m_network.messaging()->contacts());
        senders.insert(S::NetworkPeople, &m_network.messaging()->userEvents());
        senders.insert(S::NetworkStatuses, &m_network.history()->statuses());
        senders.insert(S::NetworkHistory, &m_network.history()->fullDownload());
    }

    void wire(MainWindow& window)
    {
        Wiring::connectMainWindow(&window, {&m_network, SQLiteManager::instance(), FileTransferer::instance(),
                                            StickerManager::instance()});
        Wiring::connectProcess(&window, &m_network, &m_locker, &m_worker);
        Wiring::connectUpdater(&m_updater, &window, &m_network);
        Wiring::connectRestart(&window, &m_restart);
    }

    ProbeNetwork m_network;
    Locker m_locker{QDir::tempPath() + QStringLiteral("/varno-wiring-test.lock")};
    QThread m_worker;
    Updater m_updater{QUrl(QStringLiteral("https://localhost"))};
    RestartAfterExit m_restart{QStringLiteral("/bin/true"), {}};
};

VARNO_REGISTER_TEST(TestWiring)
#include "tst_wiring.moc"
