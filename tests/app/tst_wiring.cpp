/*
 * Connects real windows to the services through the Wiring functions and checks that the
 * connections exist, mostly by counting a signal's receivers before and after or by disconnecting
 * and looking at the answer. wire() makes the start-up connections for one window, while the
 * client, locker, worker thread, updater and restarter are members shared by all tests, so counts
 * on them are compared rather than taken as absolute. Further helpers walk the meta-objects of the
 * protocol client and its parts to work out which signals must be relayed. A few tests emit
 * signals themselves and watch the conversation window react.
 */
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
#include "protocol/StorageWatch.h"
#include "protocol/account/AccountSession.h"
#include "protocol/account/Devices.h"
#include "protocol/account/PasswordChange.h"
#include "protocol/account/PinCodes.h"
#include "protocol/connection/ConnectionLifecycle.h"
#include "protocol/history/FullHistoryDownload.h"
#include "protocol/history/HistoryService.h"
#include "protocol/history/MessageStatuses.h"
#include "protocol/messaging/UserSearch.h"
#include "protocol/stickers/StickerRequests.h"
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

#include <cstring>
#include <memory>
#include <vector>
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

// The using-declaration above makes the name accessible, yet the member still belongs to QObject,
// so the pointer has a QObject type and can be applied to any sender without a cast. receivers()
// expects the form SIGNAL() produces, which starts with the code 2: "closed()" is passed as
// "2closed()".
int receiversOf(QObject* sender, const char* signal)
{
    int (QObject::*count)(const char*) const = &ReceiverCount::receivers;
    return (sender->*count)(QByteArray("2") + signal);
}

// The protocol client's parts: each signal of theirs that the front declares
// is relayed by the front.
QList<QObject*> partsOf(NetworkManager& front)
{
    // The callers read each entry's meta-object without a null check, so every part must exist as
    // soon as the front is constructed. The last two are looked up among the front's children.
    return {front.connection(),
            front.session(),
            front.devices(),
            front.pinCodes(),
            front.passwordChange(),
            front.userSearch(),
            &front.messaging()->contacts(),
            &front.messaging()->userEvents(),
            &front.history()->statuses(),
            &front.history()->fullDownload(),
            front.findChild<StickerRequests*>(),
            front.findChild<StorageWatch*>()};
}

// One expected forwarding. For a renamed signal the two names differ: part UserSearch, signal
// found(...), relayed as searchComplete(...).
struct Relay
{
    QByteArray part;    // the part's class
    QByteArray signal;  // the part's signal
    QByteArray relayed; // the front's
};

// Matched by signature; a part's signal the front declares under another name is listed.
QList<Relay> relaysOf(NetworkManager& front)
{
    // Keys have the form "Class::signature". Both sides are normalised because methodSignature()
    // returns normalised text and the lookup compares it exactly.
    const QHash<QByteArray, QByteArray> renamed{
        {"UserSearch::" + QMetaObject::normalizedSignature("found(QList<QSharedPointer<User>>)"),
         QMetaObject::normalizedSignature("searchComplete(QList<QSharedPointer<User>>)")}};
    QList<Relay> relays;
    for (QObject* part : partsOf(front)) {
        const QMetaObject* meta = part->metaObject();
        // Starting at methodOffset() leaves out what the class inherits, such as destroyed() from
        // QObject.
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            // For a signal with default arguments moc adds a cloned entry per shorter form; only
            // the full signature is taken, or one signal would appear several times.
            if (method.methodType() != QMetaMethod::Signal || (method.attributes() & QMetaMethod::Cloned))
                continue;
            const QByteArray signal = method.methodSignature();
            // Without an entry in the table the signal's own name is used, so only renamed signals
            // have to be listed.
            const QByteArray relayed = renamed.value(meta->className() + QByteArray("::") + signal, signal);
            // A part's signal that the front does not declare is private to the part and is left
            // out. If a relayed signal is renamed on one side only, it drops out here too, and
            // everyFrontSignalHasASource() then reports the front's signal as having no source.
            if (NetworkManager::staticMetaObject.indexOfSignal(relayed) >= 0)
                relays.append({meta->className(), signal, relayed});
        }
    }
    return relays;
}

// Emitted by the front itself (the user list).
const QList<QByteArray> kEmittedByTheFront{"replyUserList(QHash<quint32,QWeakPointer<User>>)"};
// Declared only: nothing emits them.
const QList<QByteArray> kUnemitted{"needActivationCode()", "unlockVarno()", "contactDeleted(uint)",
                                   "deleteTimerSettingsChanged(qlonglong,int,qlonglong)", "sychroReceived(qlonglong)",
                                   "chatNameChanged(uint,QString)"};

// A value of the type as `T value{}` makes it: QMetaType::create default-
// initialises, which leaves a bool, a number or a pointer with whatever the
// heap held (a bool of 190 is undefined behaviour where the signal reads it).
std::shared_ptr<void> valueInitialised(int type)
{
    // A type without a size, such as void, cannot be held; the empty pointer tells the caller to
    // give up.
    const int size = QMetaType::sizeOf(type);
    if (size <= 0)
        return {};
    void* where = ::operator new(std::size_t(size));
    // The order matters: the memory is cleared first and the value is then constructed in it. A
    // class runs its constructor, while a plain number, bool or pointer keeps the zeros.
    std::memset(where, 0, std::size_t(size));
    // When nothing was constructed there is no destructor to run, so only the raw memory is
    // released.
    if (!QMetaType::construct(type, where, nullptr)) {
        ::operator delete(where);
        return {};
    }
    // The deleter knows the type behind the void pointer: destroy() runs the destructor and frees
    // the memory with operator delete, which matches the allocation above.
    return {where, [type](void* v) { QMetaType::destroy(type, v); }};
}

// Emits a signal with a default value of each argument's type; false when a
// type is not known to the meta-type system.
bool emitWithDefaults(QObject* sender, const QMetaMethod& signal)
{
    // Owns the values until the emission is over, since QGenericArgument keeps only a name and an
    // address. Growing the vector moves the shared pointers, not the values, so addresses already
    // taken stay valid.
    std::vector<std::shared_ptr<void>> values;
    // Ten is the most that QMetaMethod::invoke() accepts.
    QGenericArgument args[10];
    for (int i = 0; i < signal.parameterCount(); ++i) {
        const int type = signal.parameterType(i);
        if (type == QMetaType::UnknownType)
            return false;
        values.push_back(valueInitialised(type));
        if (!values.back())
            return false;
        // The type name is passed along because invoke() compares it with the signal's parameter.
        args[i] = QGenericArgument(QMetaType::typeName(type), values.back().get());
    }
    // Entries that were not filled have no name and mark the end of the arguments. The direct
    // connection makes the emission finish before the values go out of scope.
    return signal.invoke(sender, Qt::DirectConnection, args[0], args[1], args[2], args[3], args[4], args[5],
                         args[6], args[7], args[8], args[9]);
}

// Opens a new active chat and returns the window that shows it, or null when there is none.
// openChat() is not asked for the window; it is searched among the top-level widgets and
// recognised by its chat, so another open conversation is not mistaken for it. Call it after
// wire(): the window comes into being only here, and the wiring must already be in place to
// connect it.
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
    // QtTest runs this before any data function or test, so the types are registered by the time
    // emitWithDefaults() needs them.
    void initTestCase()
    {
        m_dir = std::make_unique<TempAppDir>();
        Resources::init();
        MetaTypes::registerAll();
    }

    void windowSignalsReachTheServices_data()
    {
        QTest::addColumn<QByteArray>("signal");
        // SIGNAL() puts a code digit in front of the signature. The column keeps it, because
        // receivers() wants it, and s + 1 drops it from the row's name.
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
        // Receivers the window already has before wiring must not count as success: with one from
        // construction, at least two are needed afterwards.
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
        // Turns each sender named in the route list into the live object. A sender without an
        // entry here, or a child that was not found, comes out as null and fails the check in the
        // loop, so a new enum value needs a line here once a route uses it.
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
        QStringList unrouted;
        for (const WiringRoutes::Route& route : WiringRoutes::routedSignals()) {
            QObject* sender = senders.value(route.sender);
            QVERIFY2(sender, route.signal);
            // A misspelt signal would also count zero receivers, so its existence is checked first
            // and gets a message of its own.
            const int index = sender->metaObject()->indexOfSignal(QMetaObject::normalizedSignature(route.signal));
            QVERIFY2(index >= 0, qPrintable(QStringLiteral("%1 has no signal %2")
                                                 .arg(QLatin1String(sender->metaObject()->className()),
                                                      QLatin1String(route.signal))));
            // Unconnected signals are collected instead of failing at once, so one run names them
            // all.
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
        // Calls by name are resolved at run time, so renaming a method or changing its arguments
        // still compiles; this lookup catches it.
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
        QVERIFY(QObject::disconnect(&m_network, &NetworkManager::deletingLocalHistoryFinished, conversation,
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
        // A null slot matches any connection between the two objects, so the slot need not be
        // named. The cast tells the compiler that the string form of disconnect() is meant.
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

    // The signal is checked on the window's own devices dialog, after wiring. The nulls for
    // receiver and slot make disconnect() match whatever is connected.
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
        QTest::addColumn<QByteArray>("signal");
        for (const char* s : {SIGNAL(connected()), SIGNAL(disconnected()), SIGNAL(reconnecting()),
                              SIGNAL(loginComplete(bool)), SIGNAL(logouted()), SIGNAL(needPinCode()),
                              SIGNAL(pinCodeChanged(bool, QString)), SIGNAL(nicknameUpdated()), SIGNAL(unlockVarno()),
                              SIGNAL(passwordChanged(bool)), SIGNAL(eddsaGenerationStart()),
                              SIGNAL(eddsaGenerationFinished()), SIGNAL(closed()), SIGNAL(loggedin(QString)),
                              SIGNAL(contatListRecived(QList<QSharedPointer<Chat>>)),
                              SIGNAL(contactAdded(QSharedPointer<Chat>)), SIGNAL(activityChanged()),
                              SIGNAL(searchComplete(QList<QSharedPointer<User>>)),
                              SIGNAL(deletingLocalHistoryFinished()), SIGNAL(deviceActivityChanged(qlonglong, bool)),
                              SIGNAL(deviceSessionChanged(qlonglong, bool))})
            QTest::newRow(s + 1) << QByteArray(s);
    }

    void serviceSignalsReachTheWindow()
    {
        QFETCH(QByteArray, signal);
        // The code digit is removed because receiversOf() puts it back.
        const QByteArray name = signal.mid(1);
        // Taken before the window exists: the shared client may already have receivers, among them
        // its own slots, and only the increase belongs to this window.
        const int before = receiversOf(&m_network, name.constData());
        ProbeWindow window;
        wire(window);
        QVERIFY(receiversOf(&m_network, name.constData()) > before);
    }

    // Each signal of the parts that the front declares arrives there, once,
    // when the part emits it.
    void frontRelaysItsParts_data()
    {
        QTest::addColumn<QByteArray>("part");
        QTest::addColumn<QByteArray>("signal");
        QTest::addColumn<QByteArray>("relayed");
        // The rows are worked out from the live client, so a new part signal that the front also
        // declares gets a row without a change here.
        for (const Relay& relay : relaysOf(m_network))
            QTest::newRow((relay.part + "::" + relay.signal).constData()) << relay.part << relay.signal << relay.relayed;
    }

    void frontRelaysItsParts()
    {
        QFETCH(QByteArray, part);
        QFETCH(QByteArray, signal);
        QFETCH(QByteArray, relayed);
        // A client of its own, so that the emission with made-up values reaches none of the
        // windows or connections around the shared one.
        NetworkManager front;
        QObject* sender = nullptr;
        // The data row can carry only the class name, because it was built from another client;
        // the matching part of this one is looked up by it.
        for (QObject* candidate : partsOf(front))
            if (part == candidate->metaObject()->className())
                sender = candidate;
        QVERIFY(sender);
        // QSignalSpy takes the form with the code digit too; it is invalid if the front has no
        // such signal.
        QSignalSpy spy(&front, QByteArray("2" + relayed).constData());
        QVERIFY(spy.isValid());
        const QMetaMethod method = sender->metaObject()->method(sender->metaObject()->indexOfSignal(signal));
        QVERIFY2(emitWithDefaults(sender, method), signal.constData());
        // Zero means the relay is absent, two that it was connected twice. The count is read at
        // once, so the relay has to happen during the emission itself.
        QCOMPARE(spy.count(), 1);
    }

    // Every signal the front declares comes from somewhere: the front emits
    // it, a part's emission is relayed, or it is one of those only declared.
    void everyFrontSignalHasASource()
    {
        QSet<QByteArray> sourced;
        // These lists are written by hand and are normalised here, as the comparison below is by
        // exact text.
        for (const QByteArray& signal : kEmittedByTheFront + kUnemitted)
            sourced.insert(QMetaObject::normalizedSignature(signal));
        for (const Relay& relay : relaysOf(m_network))
            sourced.insert(relay.relayed);
        const QMetaObject& meta = NetworkManager::staticMetaObject;
        QStringList silent;
        for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
            const QMetaMethod method = meta.method(i);
            // Clones are skipped as in relaysOf(), since a shortened form would not be found among
            // the sources.
            if (method.methodType() == QMetaMethod::Signal && !(method.attributes() & QMetaMethod::Cloned)
                && !sourced.contains(method.methodSignature()))
                silent << QString::fromLatin1(method.methodSignature());
        }
        QVERIFY2(silent.isEmpty(), qPrintable(silent.join(QStringLiteral(", "))));
    }

    // A receiver hears the front or the part, never both: the windows hear
    // the front, so the wiring adds no receiver to a relayed part's signal.
    void theWindowsHearTheFrontOnly()
    {
        const QList<Relay> relays = relaysOf(m_network);
        // Counts the receivers of each relayed signal at its part, keyed "Class::signal". The same
        // function runs before and after the wiring, so both maps have the same keys.
        const auto receiversNow = [&] {
            QMap<QByteArray, int> counts;
            for (QObject* part : partsOf(m_network))
                for (const Relay& relay : relays)
                    if (relay.part == part->metaObject()->className())
                        counts[relay.part + "::" + relay.signal] = receiversOf(part, relay.signal.constData());
            return counts;
        };
        const QMap<QByteArray, int> before = receiversNow();
        auto window = std::make_unique<MainWindow>();
        wire(*window);
        // A conversation is opened as well, so that connections made for its window are included
        // in the second count.
        QVERIFY(openConversation(*window));
        const QMap<QByteArray, int> after = receiversNow();
        QStringList doubled;
        // Any difference is reported. A signal heard only by its relay counts 1 both times and
        // passes; one that a window connected to directly would rise to 2.
        for (auto it = after.cbegin(); it != after.cend(); ++it)
            if (it.value() != before.value(it.key()))
                doubled << QString::fromLatin1(it.key());
        QVERIFY2(doubled.isEmpty(), qPrintable(doubled.join(QStringLiteral(", "))));
    }

    // A signal nothing emits keeps no receivers after the start-up wiring but
    // the main window's two kept ones: a receiver connected there would wait in vain.
    void unemittedSignalsStayUnconnected()
    {
        auto window = std::make_unique<MainWindow>();
        wire(*window);
        QVERIFY(openConversation(*window));
        // disconnect answers whether the connection was there
        QVERIFY(QObject::disconnect(&m_network, &NetworkManager::needActivationCode, window.get(),
                                    &MainWindow::onNeedActivationCode));
        // Dropping the two permitted connections first lets the loop below demand zero receivers
        // without exceptions. Windows of earlier tests do not disturb this, because a destroyed
        // receiver takes its connections with it.
        QVERIFY(QObject::disconnect(&m_network, &NetworkManager::unlockVarno, window.get(), &MainWindow::unlockVarno));
        QStringList heard;
        for (const QByteArray& signal : kUnemitted) {
            // An unknown signal has no receivers either and would pass unnoticed, so the list's
            // spelling is checked first.
            QVERIFY2(m_network.metaObject()->indexOfSignal(signal) >= 0, signal.constData());
            if (receiversOf(&m_network, signal.constData()) > 0)
                heard << QString::fromLatin1(signal);
        }
        QVERIFY2(heard.isEmpty(), qPrintable(heard.join(QStringLiteral(", "))));
    }

    // What start-up wires besides the windows' own signals: the desktop
    // around the main window, the quit chain, and the services among themselves.
    void processDesktopAndServicesAreWired_data()
    {
        // The source is a key into the map of objects built in the test, as those objects do not
        // exist yet when the rows are made.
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
        // No bus connection is opened under this name, so the object works on disconnected ones:
        // its signal can be counted without a desktop session.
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
        // For the worker row this is the count that matters, because wire() passes the worker to
        // connectProcess(). The other rows count again after wire(), so that only the two calls
        // below can raise their number.
        const int beforeWindow = receiversOf(sender, signal.constData());
        wire(*window);
        // The quit chain is the main window's wiring; the rest comes after it.
        const int before = source == "worker" ? beforeWindow : receiversOf(sender, signal.constData());
        // Both calls run for every row, though a row looks at one signal; the order of connecting
        // is thus the same throughout.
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
        // The second call must find the window that is already there; the count below would
        // otherwise be 2.
        window->openChat(chat);
        // Looks at every conversation window in the process, so the counts of 1 and 0 also rely on
        // earlier tests having closed theirs.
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
        // Destroying the main window has to destroy its conversations at once: no events are
        // processed before the next count.
        window.reset(); // takes its conversations along
        QCOMPARE(open().size(), 0);
    }

    void aConversationFollowsTheConnection()
    {
        auto window = std::make_unique<MainWindow>();
        wire(*window);
        auto partner = QSharedPointer<User>::create();
        partner->setId(7);
        // The partner has a signing key and a device key and the chat is active, so what the test
        // varies is the connection and the sign-in.
        partner->setSigningKey(QString(64, QLatin1Char('a')));
        partner->setKeys({{1, QStringLiteral("device key")}});
        const auto chat = QSharedPointer<Chat>::create(partner);
        chat->setId(43);
        chat->setStatus(ChatStatus::Active);
        window->openChat(chat);
        ChatWindow* conversation = nullptr;
        // Takes any conversation window it finds, which relies on this test's being the only one
        // open.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<ChatWindow*>(top))
                conversation = found;
        QVERIFY(conversation);
        QTRY_VERIFY(conversation->inputBox()->isLocked()); // not signed in
        // The probe has no connection: its own requests after a sign-in would
        // fail and report the connection lost.
        QVERIFY(QObject::disconnect(&m_network, SIGNAL(loginComplete(bool)), &m_network, nullptr));
        // Up but not signed in: the account's storage is closed, nothing typed could be sent.
        emit m_network.connected();
        // The box is locked already, so a polling check would pass at once. Processing the events
        // first lets a queued unlock take effect and be noticed.
        QCoreApplication::processEvents();
        QVERIFY(conversation->inputBox()->isLocked());
        // Compared through the window's own tr(), so the check holds in whichever language is
        // installed.
        QCOMPARE(conversation->inputBox()->placeholderText(), ChatWindow::tr("Varno is offline"));
        emit m_network.loginComplete(true);
        QTRY_VERIFY(!conversation->inputBox()->isLocked());
        QCOMPARE(conversation->inputBox()->placeholderText(), ChatWindow::tr("Enter a message"));
        // Losing the connection must lock the box again even though the account had been signed
        // in.
        emit m_network.disconnected();
        QTRY_VERIFY(conversation->inputBox()->isLocked());
        // The next connection again unlocks only with its sign-in, whatever else unlocks.
        emit m_network.connected();
        // Two other paths that could enable the input are called directly; neither may override
        // the lock while the sign-in is still to come.
        conversation->enableInput();
        conversation->updateChatData();
        QCoreApplication::processEvents();
        QVERIFY(conversation->inputBox()->isLocked());
        emit m_network.loginComplete(true);
        QTRY_VERIFY(!conversation->inputBox()->isLocked());
        // Restores the connection removed above, since the client is shared with the tests that
        // follow.
        QVERIFY(QObject::connect(&m_network, SIGNAL(loginComplete(bool)), &m_network, SLOT(onloginComplete(bool))));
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
        // invokeMethod() returns false when the name, an argument or the return type does not
        // match, so quint64 and quint32 must be exactly the declared types. The value itself is
        // not checked. A return value can be had only from a direct call.
        QVERIFY(QMetaObject::invokeMethod(SQLiteManager::instance(), "getMaxServerId", Qt::DirectConnection,
                                          Q_RETURN_ARG(quint64, id), Q_ARG(quint32, 1)));
        // This second way of asking hands the result back as a QVariant, so the return argument
        // has to be declared as one.
        QVariant read;
        QVERIFY(QMetaObject::invokeMethod(SQLiteManager::instance(), "readMaxServerId", Qt::DirectConnection,
                                          Q_RETURN_ARG(QVariant, read), Q_ARG(quint32, 1)));
    }

    // Covers the settings dialog, the sticker settings and the history progress, each owned by
    // this test's window. Removing the connections therefore takes nothing from the tests that
    // follow.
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
        // The string form is resolved at run time: a misspelt signal or slot makes disconnect()
        // return false and fails the check.
        QVERIFY(QObject::disconnect(settings, SIGNAL(userListRequested()), &m_network, SLOT(getUserListAsync())));
        QVERIFY(QObject::disconnect(settings, &SettingsDialog::imageUsersChanged, &m_network,
                                    &NetworkManager::setUsersForbiddenToDisplayImagesFrom));
        // The opposite direction: the client's answer with the user list has to come back to the
        // dialog.
        QVERIFY(QObject::disconnect(&m_network, &NetworkManager::replyUserList, settings,
                                    &SettingsDialog::userListReplied));
        QVERIFY(QObject::disconnect(window->stickerConfig(), &StickerConfigWidget::changesAccepted, &m_network,
                                    &NetworkManager::configureStickers));
        QVERIFY(QObject::disconnect(window->historyProgressWidget(), &HistoryProgressWidget::stopped, &m_network,
                                    &NetworkManager::stopDownloadingAllHistory));
    }

private:
    // Makes the window's start-up connections in one fixed order. Each call adds to what is
    // connected to the shared members and singletons; connections to the window itself end when it
    // is destroyed. The desktop and service connections are left out, so that
    // processDesktopAndServicesAreWired() can count them separately.
    void wire(MainWindow& window)
    {
        Wiring::connectMainWindow(&window, {&m_network, SQLiteManager::instance(), FileTransferer::instance(),
                                            StickerManager::instance()});
        Wiring::connectProcess(&window, &m_network, &m_locker, &m_worker);
        Wiring::connectUpdater(&m_updater, &window, &m_network);
        Wiring::connectRestart(&window, &m_restart);
    }

    // Shared by all tests and built before initTestCase() runs. What a test changes in its
    // connections stays changed for the next one unless it is put back.
    ProbeNetwork m_network;
    Locker m_locker{QDir::tempPath() + QStringLiteral("/varno-wiring-test.lock")};
    // The tests do not start this thread themselves; it is here for its finished() signal, which
    // the quit chain listens to.
    QThread m_worker;
    Updater m_updater{QUrl(QStringLiteral("https://localhost"))};
    // The program to restart is one that does nothing but report success, so a restart set off by
    // accident would open no second copy.
    RestartAfterExit m_restart{QStringLiteral("/bin/true"), {}};
};

VARNO_REGISTER_TEST(TestWiring)
#include "tst_wiring.moc"
