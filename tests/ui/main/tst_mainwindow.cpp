/*
 * Plays sessions on a MainWindow: the tests call the slots that stand for connection, sign-in,
 * lock and log-out, then look at the page, the menu entries, the tray icon and the signals sent
 * out. The usual path is onConnected() followed by setlogined(true), and onDisconnected(),
 * lockVarno() or doLogout() then takes part of that state away. SignedIn prepares such a session
 * with one contact and an open conversation, and the helpers beside it find menus and actions by
 * text. User, Chat and Tester hold static state shared by all windows, which has to be reset
 * between tests. Modal boxes block the call that opens them, so their answers are arranged before
 * it.
 */
#include "ui/main/MainWindow.h"

#include "app/MetaTypes.h"
#include "core/AppDir.h"
#include "core/Helpers.h"
#include "core/Resources.h"
#include "model/Chat.h"
#include "core/platform/SessionLock.h"
#include "model/Tester.h"
#include "core/SecureBuffer.h"
#include "model/User.h"
#include "tests/support/BoxAnswer.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/TempAppDir.h"
#include "tests/support/TestRegistry.h"
#include "ui/chat/ElidedButton.h"
#include "ui/dialogs/CreateChatWindow.h"
#include "ui/dialogs/DevicesWindow.h"
#include "ui/dialogs/HistoryProgressWidget.h"
#include "ui/dialogs/KeyWidget.h"
#include "ui/dialogs/SettingsDialog.h"
#include "ui/dialogs/StickerConfigWidget.h"
#include "ui/dialogs/LoginWindow.h"
#include "ui/dialogs/PinWidget.h"
#include "ui/dialogs/SecureLineEdit.h"
#include "ui/chat/ChatWindow.h"
#include "ui/main/ChatWindowRegistry.h"
#include "ui/dialogs/WaitingDialog.h"
#include "ui/main/ClearLineEdit.h"
#include "ui/main/ContactListPage.h"

#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QAbstractButton>
#include <QAction>
#include <QFile>
#include <QScopeGuard>
#include <QtTest>
#include "tests/support/Waits.h"

namespace {

// Separators become "-", so one comparison covers the entries, their order and the place of the
// separators.
QStringList texts(const QList<QAction*>& actions)
{
    QStringList result;
    for (const QAction* a : actions)
        result << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return result;
}

// Searches the widget's own actions by exact text and does not go into submenus. Null when there
// is none, which callers use to check that an entry is absent.
QAction* actionNamed(QWidget* menu, const QString& text)
{
    for (QAction* a : menu->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

// Menus that belong to the window are skipped, and the first match is taken. A second MainWindow
// alive at the same time could have its menu returned instead.
QMenu* contextMenuOf(MainWindow& w)
{
    // The contact list's menu is the parentless one holding "User info".
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* menu = qobject_cast<QMenu*>(top); menu && actionNamed(menu, QStringLiteral("User info")))
            if (!w.findChildren<QMenu*>().contains(menu))
                return menu;
    return nullptr;
}

// The chat and its one partner share the id, so a test that made chat 7 can also ask for
// participant 7.
QSharedPointer<Chat> activeDialogue(uint id)
{
    auto user = QSharedPointer<User>::create();
    user->setId(id);
    auto chat = QSharedPointer<Chat>::create(user);
    chat->setId(id);
    chat->setStatus(ChatStatus::Active);
    return chat;
}

// A signed-in account with one contact and one open conversation window.
struct SignedIn
{
    MainWindow w;
    // Turns null by itself when the window is deleted, which is how a test sees that a log-out has
    // really ended the conversation.
    QPointer<ChatWindow> conversation;
    // Owned by the window, so it is valid as long as w is.
    QListWidget* list = nullptr;

    // The PIN is marked as set first, because lockVarno() without one shows a warning and does not
    // lock. The contact list follows the sign-in, and the conversation is made from the same chat
    // object as the list's entry.
    explicit SignedIn(uint contactId)
    {
        User::setPinSet(true);
        w.onConnected();
        w.setlogined(true);
        const QSharedPointer<Chat> chat = activeDialogue(contactId);
        w.onContactListReceived({chat});
        conversation = w.chatWindows()->create(chat);
        conversation->show();
        list = w.findChild<QListWidget*>(QStringLiteral("contactList"));
    }
    // Runs before the member w is destroyed. Deleting null does nothing, so it also holds after a
    // log-out has removed the conversation.
    ~SignedIn() { delete conversation.data(); }
};

} // namespace

// Each test builds its own window, so what can pass from one to the next is the static state and
// the settings file in the application folder.
class TestMainWindow : public QObject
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

    // Qt Test calls this after each test function and data row, failed ones included. Debug mode
    // changes the context menu and the PIN flag decides whether a lock works, so neither may be
    // left over.
    void cleanup()
    {
        Tester::init(false);
        User::setPinSet(false);
    }

    // "Settings" and "Proxy" on the bar are on exactly when they work: the
    // settings need the account signed in on the connection, the proxy is
    // wanted signed out too (it may be the only way to the server), and
    // behind the lock or the PIN page neither is the user's.
    void barEntriesOnlyWhenTheyWork_data()
    {
        QTest::addColumn<QString>("steps"); // c connect, s sign in, o sign out, d disconnect, l lock, u unlock, p PIN asked
        QTest::addColumn<bool>("settings"); // and "My devices", "Create group chat"
        QTest::addColumn<bool>("proxy");
        // No steps: the window as it was built, with no connection yet.
        QTest::newRow("signed out, offline") << "" << false << true;
        QTest::newRow("signed out, online") << "co" << false << true;
        QTest::newRow("signed in") << "cs" << true << true;
        QTest::newRow("signed in, offline since") << "csd" << false << true;
        // The second "cs" shows that a new sign-in turns on again what the lost connection turned
        // off.
        QTest::newRow("signed in again") << "csdcs" << true << true;
        QTest::newRow("locked") << "csl" << false << false;
        // The lock goes on through a lost connection, so the proxy stays off, unlike in the plain
        // offline row.
        QTest::newRow("locked, offline since") << "csld" << false << false;
        QTest::newRow("unlocked") << "cslu" << true << true;
        // The PIN page turns both off although the program is not locked.
        QTest::newRow("PIN asked") << "cp" << false << false;
        // Logging out ends the lock, so the proxy is back while the settings wait for a new
        // sign-in.
        QTest::newRow("logged out of the lock") << "cslo" << false << true;
    }

    void barEntriesOnlyWhenTheyWork()
    {
        QFETCH(QString, steps);
        QFETCH(bool, settings);
        QFETCH(bool, proxy);
        // Without a PIN the step 'l' would open a warning box that nobody answers here.
        User::setPinSet(true);
        MainWindow w;
        // Plays the letters from left to right. "csld", for example, connects, signs in, locks and
        // then loses the connection.
        for (const QChar step : steps) {
            switch (step.toLatin1()) {
            case 'c': w.onConnected(); break;
            case 's': w.setlogined(true); break;
            case 'o': w.doLogout(); break;
            case 'd': w.onDisconnected(); break;
            case 'l': w.lockVarno(); break;
            case 'u': w.unlockVarno(); break;
            case 'p': w.onNeedPinCode(); break;
            }
        }
        auto* bar = w.findChild<QMenuBar*>();
        QVERIFY(bar);
        QCOMPARE(actionNamed(bar, QStringLiteral("Settings"))->isEnabled(), settings);
        QCOMPARE(actionNamed(bar, QStringLiteral("Proxy"))->isEnabled(), proxy);
        // value(0) gives null for an empty bar, where at(0) would stop the whole run.
        QMenu* program = bar->actions().value(0) ? bar->actions().value(0)->menu() : nullptr;
        QVERIFY2(program, "no program menu");
        // These two entries follow the same rule as "Settings", so one column of the table serves
        // for all three.
        for (const char* entry : {"My devices", "Create group chat"})
            QVERIFY2(actionNamed(program, QString::fromLatin1(entry))->isEnabled() == settings, entry);
    }

    // Off, "Settings" and "Proxy" also look off under the program's style.
    void offBarEntriesLookOff()
    {
        QFile style(QStringLiteral(":/qss/mainstyle.css"));
        QVERIFY(style.open(QIODevice::ReadOnly));
        const QString previousStyle = qApp->styleSheet();
        qApp->setStyleSheet(QString::fromUtf8(style.readAll()));
        // Puts the style back however the test ends, even when a check leaves it early.
        const auto restoreStyle = qScopeGuard([previousStyle] { qApp->setStyleSheet(previousStyle); });
        User::setPinSet(true);
        MainWindow w;
        w.onConnected();
        w.setlogined(true);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w, TestWait::kEvent));
        auto* bar = w.findChild<QMenuBar*>();
        QVERIFY(bar);
        // Draws just the entry's rectangle into an image. An entry that is missing gives a null
        // image, which the check below catches before any comparison.
        const auto look = [bar](const char* text) {
            QAction* entry = actionNamed(bar, QString::fromLatin1(text));
            return entry ? bar->grab(bar->actionGeometry(entry)).toImage() : QImage();
        };
        const QImage settingsOn = look("Settings");
        const QImage proxyOn = look("Proxy");
        QVERIFY(!settingsOn.isNull() && !proxyOn.isNull());
        // The lock turns off both entries at once, so one step is enough to compare each picture
        // with its earlier one.
        w.lockVarno();
        QVERIFY(look("Settings") != settingsOn);
        QVERIFY(look("Proxy") != proxyOn);
    }

    void menusInOrder()
    {
        MainWindow w;
        auto* bar = w.findChild<QMenuBar*>();
        QVERIFY(bar);
        // The tests reach the entries and their geometry through the widget, which needs a bar
        // drawn inside the window.
        QVERIFY(!bar->isNativeMenuBar());
        QCOMPARE(texts(bar->actions()), (QStringList{"Varno", "Settings", "Proxy"}));
        // No "Varno is offline" stands first here although nothing is connected: that note needs
        // an account to be open.
        QCOMPARE(texts(bar->actions().at(0)->menu()->actions()),
                 (QStringList{"My devices", "Create group chat", "Sync chat history", "Delete all local history",
                              "Import history", "Export history", "Lock Varno", "Log out", "About Varno", "-",
                              "Send bug report"}));
        QCOMPARE(texts(w.trayMenu()->actions()), (QStringList{"Minimize", "Restore", "Quit"}));
        auto* profile = w.findChild<ElidedButton*>(QStringLiteral("profileButton"));
        QCOMPARE(texts(profile->menu()->actions()), (QStringList{"Online", "Offline"}));
    }

    void contextMenuWithAndWithoutDebug_data()
    {
        QTest::addColumn<bool>("debug");
        QTest::addColumn<QStringList>("entries");
        const QStringList base{"Create group chat", "User info", "Delete", "Rename", "Mute", "Delete history"};
        QTest::newRow("plain") << false << base;
        QTest::newRow("debug") << true << base + QStringList{"Start flood", "Stop flood"};
    }

    void contextMenuWithAndWithoutDebug()
    {
        QFETCH(bool, debug);
        QFETCH(QStringList, entries);
        // Must come before the window is built, since the extra entries and the Tester child are
        // made together with it.
        Tester::init(debug);
        MainWindow w;
        QMenu* menu = contextMenuOf(w);
        QVERIFY(menu);
        QCOMPARE(texts(menu->actions()), entries);
        auto* tester = w.findChild<Tester*>();
        // Without debug there is no Tester object at all, not merely an idle one.
        QCOMPARE(tester != nullptr, debug);
        if (!debug)
            return;
        // Run through the menu entry, so the connection between entry and tester is checked as
        // well.
        actionNamed(menu, QStringLiteral("Start flood"))->trigger();
        QVERIFY(tester->isRunning());
        QCOMPARE(tester->interval(), 200);
        actionNamed(menu, QStringLiteral("Stop flood"))->trigger();
        QVERIFY(!tester->isRunning());
    }

    // A style sheet picks widgets by class, object name and property. A renamed widget would lose
    // its look without any error, so the names are held here.
    void objectNamesAndTypesForTheStyleSheet()
    {
        MainWindow w;
        QVERIFY(w.findChild<ElidedButton*>(QStringLiteral("profileButton")));
        QVERIFY(w.findChild<ClearLineEdit*>(QStringLiteral("searchLine")));
        auto* update = w.findChild<ElidedButton*>(QStringLiteral("updateButton"));
        // isHidden() is true for a button hidden by itself, while isVisible() would be false
        // anyway because the window is not shown.
        QVERIFY(update && update->isHidden());
        QCOMPARE(update->fullText(), QStringLiteral("UPDATE VARNO"));
        auto* stack = w.findChild<QStackedWidget*>();
        QCOMPARE(stack->count(), 3);
        // Index 0 is the page with the contacts, 1 the log-in form and 2 the PIN page. The window
        // starts on the first.
        QCOMPARE(stack->currentIndex(), 0);
        QCOMPARE(stack->widget(0)->property("type").toString(), QStringLiteral("blue"));
        QVERIFY(qobject_cast<LoginWindow*>(stack->widget(1)));
        QVERIFY(qobject_cast<PinWidget*>(stack->widget(2)));
        // Becomes true only if the button exists, has the "basic" type and is hidden; the loop
        // checks all of that in one assignment.
        bool searchButtonFound = false;
        for (ElidedButton* b : w.findChildren<ElidedButton*>())
            if (b->fullText() == QStringLiteral("Search in Varno"))
                searchButtonFound = b->property("type") == QStringLiteral("basic") && b->isHidden();
        QVERIFY(searchButtonFound);
        QCOMPARE(w.minimumWidth(), 100);
        // The size before any saved geometry is applied, which happens on the first activation.
        QCOMPARE(w.size(), QSize(210, 600));
        QVERIFY(w.isHidden()); // shown only on the first connection
    }

    void pagesFollowTheSession()
    {
        MainWindow w;
        QSignalSpy logout(&w, &MainWindow::logout);
        auto* devices = actionNamed(w.findChild<QMenuBar*>()->actions().at(0)->menu(), "My devices");
        // The first connection brings the window up; before it the window stays hidden.
        w.onConnected();
        QVERIFY(w.isVisible());
        // A sign-in that did not succeed leads to the log-in form, and the entries that need the
        // account go off.
        w.setlogined(false);
        QCOMPARE(w.currentPage(), int(MainWindow::LoginPage));
        QVERIFY(!devices->isEnabled());
        w.setlogined(true);
        QCOMPARE(w.currentPage(), int(MainWindow::ContactPage));
        QVERIFY(devices->isEnabled());
        QVERIFY(w.isLogined());
        // The session was signed in, yet the request for a PIN turns "My devices" off again.
        w.onNeedPinCode();
        QCOMPARE(w.currentPage(), int(MainWindow::PinPage));
        QVERIFY(!devices->isEnabled());
        // The activation code is typed into the log-in form, so the window leaves the PIN page and
        // puts the hint into the form's label.
        w.onNeedActivationCode();
        QCOMPARE(w.currentPage(), int(MainWindow::LoginPage));
        QCOMPARE(w.loginPage()->findChild<QLabel*>(QStringLiteral("answerLabel"))->text(),
                 QStringLiteral("Enter the activation code sent to you"));
        w.doLogout();
        QCOMPARE(logout.count(), 1);
        // The signal carries the text for the user as its first argument.
        QCOMPARE(logout.at(0).at(0).toString(), QStringLiteral("Successfully logged out"));
        QCOMPARE(w.currentPage(), int(MainWindow::LoginPage));
        w.onDisconnected();
        QVERIFY(!w.isConnected());
        QCOMPARE(w.currentPage(), int(MainWindow::LoginPage)); // the page stays
    }

    // The profile button shows online once the account is signed in on the
    // connection; while the sign-in is under way it says so, and it follows
    // every new connection until that one's sign-in.
    void profileShowsTheSignIn()
    {
        // QIcon has no comparison of its own, so both icons are drawn at 16 x 16 and their pixels
        // compared.
        const auto picture = [](const QIcon& i) { return i.pixmap(16, 16).toImage(); };
        // The expected picture goes through the same scaling function, so that differences in
        // scaling do not count.
        const auto shown = [&](const char* path) { return picture(getScaledIcon(QString::fromLatin1(path), QSize(16, 16))); };
        MainWindow w;
        auto* profile = w.findChild<ElidedButton*>(QStringLiteral("profileButton"));
        User::setMyLogin(QStringLiteral("ann1"));
        // Two rounds: the second connection has to say "Signing in..." again and must not show the
        // first one's result.
        for (int connection = 1; connection <= 2; ++connection) {
            w.onConnected();
            // While the sign-in is under way the contacts stay in view, not the log-in form.
            QCOMPARE(w.currentPage(), int(MainWindow::ContactPage));
            QCOMPARE(profile->fullText(), QStringLiteral("Signing in..."));
            QVERIFY(picture(profile->icon()) == shown(":/icons/Connecting_status.png"));
            w.setlogined(true);
            QCOMPARE(profile->fullText(), QStringLiteral("ann1"));
            QVERIFY(picture(profile->icon()) == shown(":/icons/user-online.png"));
            w.onDisconnected();
            QCOMPARE(profile->fullText(), QStringLiteral("Varno is offline · ann1"));
            QVERIFY(picture(profile->icon()) == shown(":/icons/user-offline.png"));
        }
        // A connection lost before its sign-in leaves no word of a sign-in.
        w.onConnected();
        // Ends the connection without a setlogined() in between.
        w.onDisconnected();
        QCOMPARE(profile->fullText(), QStringLiteral("Varno is offline · ann1"));
        // The login is static and would show up in the headers of later windows.
        User::clearMyData();
    }

    // A log-out comes back to the sign-in tab: Enter there signs in, it does
    // not make another account.
    void logoutReturnsToTheSignInTab()
    {
        MainWindow w;
        w.onConnected();
        // Opens the log-in form; the window itself is already visible since the connection, which
        // the isVisible() checks below need.
        w.setlogined(false);
        LoginWindow* page = w.loginPage();
        auto* signIn = page->findChild<QWidget*>(QStringLiteral("loginButton"));
        auto* signUp = page->findChild<QWidget*>(QStringLiteral("newAccountButton"));
        // The tab button is searched for by its label, unlike the two buttons above, which are
        // found by object name.
        ElidedButton* registration = nullptr;
        for (ElidedButton* b : page->findChildren<ElidedButton*>())
            if (b->fullText() == QStringLiteral("REGISTRATION"))
                registration = b;
        QVERIFY(signIn && signUp && registration);
        // Leaves the form on the registration tab before the session starts.
        QTest::mouseClick(registration, Qt::LeftButton);
        QVERIFY(signUp->isVisible() && !signIn->isVisible());
        // The session begins and ends with the form out of sight, so the tab left open before
        // would still be there if the log-out did not change it.
        w.setlogined(true);
        w.doLogout();
        QCOMPARE(w.currentPage(), int(MainWindow::LoginPage));
        QVERIFY(signIn->isVisible());
        QVERIFY(!signUp->isVisible());
        // The tab button itself has to follow, not just the fields under it.
        QVERIFY(!registration->isChecked());
    }

    void profileNameAfterSignIn_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("nickname");
        QTest::addColumn<QString>("shown");
        // The nickname comes first with the login in brackets; an empty nickname, or one equal to
        // the login, leaves just the login.
        QTest::newRow("nickname and login") << "ann1" << "Ann" << "Ann(ann1)";
        QTest::newRow("no nickname") << "ann1" << "" << "ann1";
        QTest::newRow("nickname equal to login") << "ann1" << "ann1" << "ann1";
        QTest::newRow("signed out") << "" << "" << "";
    }

    void profileNameAfterSignIn()
    {
        QFETCH(QString, login);
        QFETCH(QString, nickname);
        QFETCH(QString, shown);
        MainWindow w;
        auto* profile = w.findChild<ElidedButton*>(QStringLiteral("profileButton"));
        // Set before the sign-in, because the header is written from these static values when the
        // sign-in arrives.
        User::setMyLogin(login);
        User::setMyNickname(nickname);
        w.onConnected(); // offline, the header says so first
        // The row with an empty login plays a sign-in that failed.
        w.setlogined(!login.isEmpty());
        QCOMPARE(profile->fullText(), shown);
        // Cleared before setlogined(false), so the header has no name left to show.
        User::clearMyData();
        w.setlogined(false);
        QCOMPARE(profile->fullText(), QString());
    }

    // The box runs its own loop; the end of the generation closes it even
    // when it comes through the window's slot alone, and Escape does not.
    void keyGenerationWaitsInABox()
    {
        MainWindow w;
        w.onConnected();
        w.setlogined(false);
        auto* answer = w.findChild<LoginWindow*>()->findChild<QLabel*>(QStringLiteral("answerLabel"));
        // The checks below run in a callback, where a failing QVERIFY would leave just the
        // callback. The results are kept in flags and judged after the box has closed.
        bool shownWhileWaiting = false;
        bool escapeIgnored = false;
        // Queued before the box opens, so it runs inside the box's own loop.
        QTimer::singleShot(0, &w, [&] {
            auto* box = qobject_cast<WaitingDialog*>(QApplication::activeModalWidget());
            // All at once: the box has its fixed size, the main window takes no input and the form
            // tells what is going on.
            shownWhileWaiting = box && box->isVisible() && box->size() == QSize(400, 150) && !w.isEnabled()
                && answer->text().startsWith(QStringLiteral("Generating signing key"));
            if (box) {
                QTest::keyClick(box, Qt::Key_Escape);
                escapeIgnored = box->isVisible();
            }
            // Called even when no box was found, so that the window leaves its waiting state
            // either way.
            w.onFinishedKeyGeneration();
        });
        // A box that never closes must not hang the test.
        QTimer::singleShot(5000, &w, [] {
            // done() ends the dialog's loop directly, as an Escape has no effect on this box.
            if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                modal->done(QDialog::Rejected);
        });
        w.onStartKeyGeneration(); // returns when the box has closed
        QVERIFY(shownWhileWaiting);
        QVERIFY(escapeIgnored);
        // The window was disabled for the wait and has to take input again afterwards.
        QVERIFY(w.isEnabled());
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(answer->text(), QStringLiteral("Signing key has been generated successfully"));
    }

    // After sign-in the tray shows "new message" only when something is unread.
    void trayShowsNewMessageOnlyWhileUnread_data()
    {
        QTest::addColumn<int>("unread");
        QTest::addColumn<QString>("icon");
        QTest::newRow("nothing unread") << 0 << ":/icons/tray-online.png";
        QTest::newRow("two unread") << 2 << ":/icons/tray-new-message.png";
    }

    void trayShowsNewMessageOnlyWhileUnread()
    {
        QFETCH(int, unread);
        QFETCH(QString, icon);
        const auto picture = [](const QIcon& i) { return i.pixmap(16, 16).toImage(); };
        // The total is static in Chat. Leftovers from earlier chats would turn the "nothing
        // unread" row into "new message".
        Chat::clearTotalUnreadCount();
        Chat chat;
        // The chat is never handed to the window: its count reaches the tray through the static
        // total.
        chat.setUnreadCount(unread);
        MainWindow w;
        w.onConnected();
        w.setlogined(true);
        QCOMPARE(picture(w.trayIconObject()->icon()), picture(QIcon(icon)));
        Chat::clearTotalUnreadCount();
    }

    // Connecting (before the sign-in) already shows what is unread.
    void connectingShowsUnreadInTray()
    {
        const auto picture = [](const QIcon& i) { return i.pixmap(16, 16).toImage(); };
        // Each pair is an unread count and the tray icon expected for it: 0 gives online, 3 gives
        // new message.
        for (const auto& [unread, icon] : {std::pair<int, const char*>{0, ":/icons/tray-online.png"},
                                           std::pair<int, const char*>{3, ":/icons/tray-new-message.png"}}) {
            Chat::clearTotalUnreadCount();
            Chat chat;
            chat.setUnreadCount(unread);
            MainWindow w;
            // Puts the tray into its offline state first, so the icon compared below is set by
            // onConnected(). No sign-in follows.
            w.onDisconnected();
            w.onConnected();
            QVERIFY2(picture(w.trayIconObject()->icon()) == picture(QIcon(QString::fromLatin1(icon))), icon);
        }
        Chat::clearTotalUnreadCount();
    }

    // The key panel's "Trust", the sticker selection's DONE, "Search in
    // Varno", the settings' account controls, the new group chat's "Create
    // chat" and the devices' menu ask the server: they are on only while the account is signed in on the
    // connection, else off (saying why where they can).
    void serverRequestsWaitForTheSignIn_data()
    {
        QTest::addColumn<QString>("before"); // c connect, s sign in, d disconnect: before the panel opens
        QTest::addColumn<QString>("after");  // and while it is open
        QTest::addColumn<bool>("trusts");
        // The session is already connected and signed in when the steps begin, so a row without
        // steps is the plain working case.
        QTest::newRow("signed in") << "" << "" << true;
        QTest::newRow("offline since") << "" << "d" << false;
        QTest::newRow("opened offline") << "d" << "" << false;
        QTest::newRow("connected, not signed in") << "" << "dc" << false;
        // All three steps happen before the panel opens, so it has to read the state current at
        // that moment.
        QTest::newRow("signed in again") << "dcs" << "" << true;
        // Opened offline and then connected: the connection alone does not turn the button on.
        QTest::newRow("connected since") << "d" << "c" << false;
    }

    void serverRequestsWaitForTheSignIn()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(bool, trusts);
        const QString key = QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
        User::setMySigningKey(key);
        // Clears the static key when the test ends, also after a failed check.
        const auto forget = qScopeGuard([] { User::setMySigningKey(QString()); });
        SignedIn s(7);
        const QSharedPointer<Chat> chat = s.conversation->getChat();
        QVERIFY2(chat && chat->getParticipant(7), "no partner");
        chat->getParticipant(7)->setSigningKey(key);
        chat->getParticipant(7)->setLogin(QStringLiteral("bob"));
        const auto run = [&s](const QString& steps) {
            for (const QChar step : steps) {
                switch (step.toLatin1()) {
                case 'c': s.w.onConnected(); break;
                case 's': s.w.setlogined(true); break;
                case 'd': s.w.onDisconnected(); break;
                }
            }
        };
        run(before);
        // Emitted by hand, in place of the user asking for the key, with the conversation as the
        // panel's owner.
        emit s.conversation->showKey(chat, s.conversation);
        auto* panel = s.conversation->findChild<KeyWidget*>();
        QVERIFY2(panel && panel->isVisible(), "no key panel");
        // These steps reach a panel that is already open, which has to follow the changes and not
        // just its first state.
        run(after);
        auto* trust = panel->findChild<QPushButton*>(QStringLiteral("trustButton"));
        QVERIFY2(trust && trust->isVisible(), "no trust button");
        QCOMPARE(trust->isEnabled(), trusts);
        QCOMPARE(trust->toolTip(), trusts ? QString() : QStringLiteral("Varno is offline"));
        QSignalSpy trusted(&s.w, &MainWindow::trustClicked);
        // click() does nothing on a disabled button. In that case no question comes up and the
        // returned text is empty.
        const QString asked = BoxAnswer::answer(QMessageBox::Yes, [&] { trust->click(); });
        QCOMPARE(asked.isEmpty(), !trusts);
        QCOMPARE(trusted.count(), trusts ? 1 : 0);

        const QString note = trusts ? QString() : QStringLiteral("Varno is offline");
        // Collects the other buttons that ask the server, so they can be held to the same state
        // and tool tip.
        QList<QPushButton*> others;
        s.w.stickerConfig()->onStickersInit({}); // built with the first packs
        for (QPushButton* b : s.w.stickerConfig()->findChildren<QPushButton*>())
            if (b->text() == QLatin1String("DONE"))
                others << b;
        for (QPushButton* b : s.w.findChildren<QPushButton*>())
            if (b->text() == QLatin1String("Search in Varno"))
                others << b;
        for (QPushButton* b : s.w.settings()->findChildren<QPushButton*>())
            if (b->text() == QLatin1String("Change password"))
                others << b;
        for (CreateChatWindow* dialog : s.w.findChildren<CreateChatWindow*>())
            others << dialog->findChild<QPushButton*>(QStringLiteral("acceptButton"));
        // "DONE", "Search in Varno", "Change password" and "Create chat". The count fails when a
        // label changes, where the loop below would simply check fewer buttons.
        QCOMPARE(others.size(), 4);
        for (QPushButton* b : others) {
            QVERIFY2(b->isEnabled() == trusts, qPrintable(b->text()));
            QCOMPARE(b->toolTip(), note);
        }
        // The menu's entries are looked at after this call has prepared it for the current state.
        s.w.devices()->prepareMenu(QPoint());
        const QList<QAction*> entries = s.w.devices()->menu()->actions();
        QVERIFY2(!entries.isEmpty(), "no device menu");
        // Here the menu's last entry is the one that has to follow the sign-in.
        QCOMPARE(entries.last()->isEnabled(), trusts);
    }

    // "Delete" first brings the tray up to date: "new message" while
    // something is unread. (Offline the entry is off: nothing is asked.)
    void deleteShowsTheConnectionInTheTray_data()
    {
        QTest::addColumn<int>("unread");
        QTest::addColumn<QString>("icon");
        QTest::newRow("nothing unread") << 0 << ":/icons/tray-online.png";
        QTest::newRow("unread") << 2 << ":/icons/tray-new-message.png";
    }

    void deleteShowsTheConnectionInTheTray()
    {
        QFETCH(int, unread);
        QFETCH(QString, icon);
        const auto picture = [](const QIcon& i) { return i.pixmap(16, 16).toImage(); };
        // Starts the static total at zero, so just the chat made below counts.
        Chat::clearTotalUnreadCount();
        SignedIn s(12);
        s.conversation->close();
        // Made after the sign-in, so the count changes without the window having had a reason to
        // look at the tray again.
        Chat counted;
        counted.setUnreadCount(unread);
        // An icon that neither row expects: a match below proves that "Delete" set the tray.
        s.w.setIcon(QIcon(QStringLiteral(":/icons/main_icon.png")));
        s.list->item(0)->setSelected(true);
        auto* page = s.w.findChild<ContactListPage*>();
        // Answered No, so the contact stays. The tray is updated although nothing is deleted.
        BoxAnswer::answer(QMessageBox::No, [&] { page->menuActions().remove->trigger(); });
        QCOMPARE(picture(s.w.trayIconObject()->icon()), picture(QIcon(icon)));
        Chat::clearTotalUnreadCount();
    }

    void onlineOfflineAndDevices()
    {
        MainWindow w;
        QSignalSpy connect(&w, &MainWindow::tryConnect);
        QSignalSpy disconnect(&w, &MainWindow::tryDisconnect);
        QSignalSpy deviceList(&w, &MainWindow::getDeviceList);
        // The signals are watched before the first connection: signed out, each of the two entries
        // sends its request.
        QMenu* profile = w.findChild<ElidedButton*>(QStringLiteral("profileButton"))->menu();
        actionNamed(profile, "Online")->trigger();
        actionNamed(profile, "Offline")->trigger();
        QCOMPARE(connect.count(), 1);
        QCOMPARE(disconnect.count(), 1);
        w.onConnected();
        w.setlogined(true);
        actionNamed(profile, "Online")->trigger(); // signed in: nothing
        QCOMPARE(connect.count(), 1);
        QAction* devices = actionNamed(w.findChild<QMenuBar*>()->actions().at(0)->menu(), "My devices");
        devices->trigger();
        // The second trigger asks for nothing more: one list per connection is enough, so the
        // count stays at 1.
        devices->trigger();
        QCOMPARE(deviceList.count(), 1);
        bool shown = false;
        // Searched among the top-level widgets, as the devices window stands on its own and not
        // inside the main window.
        for (QWidget* top : QApplication::topLevelWidgets())
            shown |= qobject_cast<DevicesWindow*>(top) && top->isVisible();
        QVERIFY(shown);
        w.onConnected(); // a new connection allows a new request
        devices->trigger();
        QCOMPARE(deviceList.count(), 2);
    }

    // An open "My devices" is emptied when the connection goes; it asks for
    // the list again once the account is signed in on the next connection
    // (not before: the server would not answer), a closed one does not.
    void openDevicesWindowAsksAgainAfterTheSignIn()
    {
        MainWindow w;
        QSignalSpy deviceList(&w, &MainWindow::getDeviceList);
        w.onConnected();
        w.setlogined(true);
        actionNamed(w.findChild<QMenuBar*>()->actions().at(0)->menu(), "My devices")->trigger();
        QVERIFY(w.devices()->isVisible());
        QCOMPARE(deviceList.count(), 1);
        // The window stays open through this, which makes it ask again below.
        w.onDisconnected();
        w.onConnected();
        QCOMPARE(deviceList.count(), 1);
        w.setlogined(true);
        QCOMPARE(deviceList.count(), 2);
        // Closed before the connection is lost, so the following sign-in has no window to fill and
        // the count stays at 2.
        w.devices()->close();
        w.onDisconnected();
        w.onConnected();
        w.setlogined(true);
        QCOMPARE(deviceList.count(), 2);
    }

    // Offline with an account open, the controls that are off say why: the
    // program menu and the contact menu begin with a greyed "Varno is
    // offline", the off entries' tool tips say it (the menus show them), and
    // so does the header above the list, for "Settings" on the bar.
    void offlineControlsSayWhy()
    {
        User::setMyLogin(QStringLiteral("ann1"));
        // Declared before the session, so it runs after the window is destroyed: the window never
        // sees its account cleared.
        const auto forget = qScopeGuard([] { User::clearMyData(); });
        SignedIn s(7);
        s.conversation->close();
        auto* bar = s.w.findChild<QMenuBar*>();
        QMenu* program = bar->actions().at(0)->menu();
        auto* page = s.w.findChild<ContactListPage*>();
        auto* profile = s.w.findChild<ElidedButton*>(QStringLiteral("profileButton"));
        // Selects the contact, so that its entries are on when the account is online.
        s.list->item(0)->setSelected(true);
        const QPoint row = s.list->visualItemRect(s.list->item(0)).center();
        const QString note = QStringLiteral("Varno is offline");
        // Online twice, so that the notes have to go away again and not just appear.
        for (const bool online : {true, false, true}) {
            if (online) {
                s.w.onConnected();
                s.w.setlogined(true);
            } else {
                s.w.onDisconnected();
            }
            // Repeated each round, because the contact menu is brought up to date when it is
            // prepared for a row.
            QVERIFY(page->prepareContextMenu(row));
            const QString why = online ? QString() : note;
            QCOMPARE(program->actions().first()->text(), online ? QStringLiteral("My devices") : note);
            QCOMPARE(page->contextMenu()->actions().first()->text(), online ? QStringLiteral("Create group chat") : note);
            // Offline the first entry is the note, which must not be clickable.
            QVERIFY(!program->actions().first()->isEnabled() || online);
            // Qt menus do not show tool tips unless this is switched on, so without it the reasons
            // would never be seen.
            QVERIFY(program->toolTipsVisible() && page->contextMenu()->toolTipsVisible());
            // Online the tool tip is compared with the entry's own text, which QAction returns
            // when no other tip is set.
            for (const char* entry : {"My devices", "Create group chat"})
                QCOMPARE(actionNamed(program, QString::fromLatin1(entry))->toolTip(), online ? entry : note);
            QCOMPARE(actionNamed(bar, QStringLiteral("Settings"))->toolTip(), online ? QStringLiteral("Settings") : note);
            const ContactListPage::MenuActions& entries = page->menuActions();
            for (QAction* off : {entries.createChat, entries.remove, entries.rename, entries.mute})
                QCOMPARE(off->toolTip(), online ? off->text() : note);
            // Offline the header puts the note before the login, as in "Varno is offline · ann1".
            QCOMPARE(profile->fullText(), online ? QStringLiteral("ann1") : note + QStringLiteral(" · ann1"));
        }
        // Signed out, the page is the login form: nothing to explain.
        s.w.doLogout();
        QVERIFY(!actionNamed(program, note));
    }

    // "My devices" opens centred on the main window but whole on the screen,
    // wherever the main window stands.
    void devicesWindowOpensWhole_data()
    {
        QTest::addColumn<int>("side"); // -1 left edge, 0 middle, 1 right edge
        QTest::newRow("left edge") << -1;
        QTest::newRow("middle") << 0;
        QTest::newRow("right edge") << 1;
    }

    void devicesWindowOpensWhole()
    {
        QFETCH(int, side);
        MainWindow w;
        w.onConnected();
        w.setlogined(true);
        // The part of the screen left free by panels and docks.
        const QRect screen = w.screen()->availableGeometry();
        // right() is left + width - 1, hence the + 1. On a free area from 0 to 1919, a frame 210
        // px wide goes to 1919 - 210 + 1 = 1710 and ends exactly at the edge.
        const int x = side < 0 ? screen.left() : side > 0 ? screen.right() - w.frameGeometry().width() + 1
                                                          : screen.center().x() - w.width() / 2;
        w.move(x, screen.top());
        actionNamed(w.findChild<QMenuBar*>()->actions().at(0)->menu(), "My devices")->trigger();
        // The window may be a child of the main window or stand alone, so the top-level widgets
        // are searched when this finds nothing.
        auto* devices = w.findChild<DevicesWindow*>();
        if (!devices)
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* found = qobject_cast<DevicesWindow*>(top); found && found->isVisible())
                    devices = found;
        QVERIFY(devices && devices->isVisible());
        // The frame is compared, so a title bar outside the screen fails as well.
        QVERIFY2(screen.contains(devices->frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2 on a screen of %3x%4").arg(devices->x()).arg(devices->y())
                                .arg(screen.width()).arg(screen.height())));
        // At the edges the window has to move in to stay whole, so the centres are compared for
        // the middle position alone.
        if (side == 0)
            QCOMPARE(devices->frameGeometry().center().x(), w.frameGeometry().center().x());
    }

    void updateButtonHidesAndRelays()
    {
        MainWindow w;
        // Needed because isVisible() is false for a button inside a hidden window.
        w.show();
        QSignalSpy clicked(&w, &TrayWidget::updateClicked);
        auto* update = w.findChild<ElidedButton*>(QStringLiteral("updateButton"));
        w.showUpdateButton();
        QVERIFY(update->isVisible());
        // One click does both: the button disappears, so it cannot be pressed twice, and the
        // signal goes on once.
        update->click();
        QVERIFY(!update->isVisible());
        QCOMPARE(clicked.count(), 1);
    }

    void pinEnteredOfflineIsStillSent()
    {
        MainWindow w;
        QList<QByteArray> sent;
        // The receiver owns the buffer: it copies the PIN, then wipes and frees it. Exactly one
        // slot may do that, since a second would free the same memory again.
        connect(&w, &MainWindow::sendPinCode, this, [&sent](char* pin, int n) {
            sent << QByteArray(pin, n);
            SecureBuffer::wipeAndFree(pin, size_t(n));
        });
        w.onNeedPinCode();
        // Four characters without a closing zero, so receivers have to go by the length. The array
        // is passed on and not freed here.
        emit w.findChild<PinWidget*>()->pinEntered(new char[4]{'1', '2', '3', '4'}, 4);
        QCOMPARE(sent, (QList<QByteArray>{"1234"}));
    }

    void closeHidesAndQuitCloses()
    {
        MainWindow w;
        QSignalSpy closed(&w, &TrayWidget::closed);
        w.show();
        // Closing only hides the window to the tray, so no closed() is sent.
        w.close();
        QVERIFY(w.isHidden());
        QCOMPARE(closed.count(), 0);
        w.show();
        // The real end: the window hides, closed() is sent once and the geometry is saved.
        w.realClose();
        QCOMPARE(closed.count(), 1);
        QVERIFY(w.isHidden());
        w.activate(); // "Restore" after "Quit" does nothing
        QVERIFY(w.isHidden());
        QSettings settings(appDir + QStringLiteral("/settings.ini"), QSettings::IniFormat);
        // A saved geometry is binary data, so the check asks just whether something was written.
        QVERIFY(!settings.value(QStringLiteral("mainWindowGeometry")).toByteArray().isEmpty());
    }

    void geometryRestoredOnFirstActivation()
    {
        {
            // Gone before the second window is built, so the size can travel only through the
            // settings file.
            MainWindow saved;
            saved.resize(333, 444);
            saved.saveSettings();
        }
        MainWindow w;
        // Building the window does not read the saved size; that waits for activate().
        QCOMPARE(w.size(), QSize(210, 600));
        w.activate();
        QCOMPARE(w.size(), QSize(333, 444));
        // Removed so that windows in later tests do not come up with 333 x 444.
        QFile::remove(appDir + QStringLiteral("/settings.ini"));
    }

    // The contact list's slots of the window: dialogues also go to the lists
    // of people to add, and the rebuild tells the tray about unread messages.
    void contactListSlots()
    {
        MainWindow w;
        QSignalSpy addLists(&w, &MainWindow::addItemToAddLists);
        QSignalSpy resorted(&w, &MainWindow::resorted);
        auto user = QSharedPointer<User>::create();
        user->setId(77);
        auto dialogue = QSharedPointer<Chat>::create(user);
        dialogue->setId(5);
        dialogue->setStatus(ChatStatus::Active);
        // Made from a list of two users, which is what sets the group apart from the dialogue made
        // from one.
        auto group = QSharedPointer<Chat>::create(QList<QSharedPointer<User>>{user, QSharedPointer<User>::create()});
        group->setId(6);
        group->setStatus(ChatStatus::Active);
        w.onContactListReceived({dialogue, group});
        auto* list = w.findChild<QListWidget*>(QStringLiteral("contactList"));
        QCOMPARE(list->count(), 2);
        // Two chats are received but just the dialogue is passed on; the group is not a person to
        // add.
        QCOMPARE(addLists.count(), 1);
        QVERIFY(resorted.count() >= 1);
        // The cache key changes when another icon is set, which is enough to see that the tray was
        // updated.
        const qint64 iconBefore = w.trayIconObject()->icon().cacheKey();
        dialogue->setUnreadCount(1);
        w.onContactListReceived({dialogue, group});
        QVERIFY(w.trayIconObject()->icon().cacheKey() != iconBefore);
        // Takes the unread message back, so the static total does not carry it into later tests.
        dialogue->setUnreadCount(0);
        w.clear();
        QCOMPARE(list->count(), 0);
    }

    void lockWithoutPinWarnsAndChangesNothing()
    {
        MainWindow w;
        w.onConnected();
        w.setlogined(true);
        // Taken away after the sign-in, directly before the attempt to lock.
        User::setPinSet(false);
        const QString text = BoxAnswer::answer(QMessageBox::Ok, [&w] { w.lockVarno(); });
        QCOMPARE(text, QStringLiteral("PIN code is not set"));
        QVERIFY(!w.isLocked());
        QCOMPARE(w.currentPage(), int(MainWindow::ContactPage));
        // No answer is arranged here: a warning box for a desktop lock would leave the test
        // waiting in its loop.
        w.onSessionLocked(); // a desktop lock without a PIN: nothing at all
        QVERIFY(!w.isLocked());
    }

    // The desktop session locked (a screen-saver signal sent with dbus-send on
    // a bus of the test's own) locks the program; the PIN unlocks it.
    void desktopLockLocksAndThePinUnlocks()
    {
        PrivateBus bus;
        QVERIFY(bus.isRunning());
        SignedIn account(5);
        MainWindow& w = account.w;
        SessionLock lock(bus.connect(QStringLiteral("desktop")), QDBusConnection(QString()));
        connect(&lock, &SessionLock::locked, &w, &MainWindow::onSessionLocked);
        connect(&lock, &SessionLock::unlocked, &w, &MainWindow::onSessionUnlocked);
        QSignalSpy reconnect(&w, &MainWindow::tryConnect);
        QSignalSpy clearPin(&w, &MainWindow::clearPin);
        QList<QByteArray> sent;
        // Plays the server. It owns the buffer it gets, so it wipes and frees it, then reports the
        // sign-in that ends the lock.
        connect(&w, &MainWindow::sendPinCode, this, [&](char* pin, int n) {
            sent << QByteArray(pin, n);
            SecureBuffer::wipeAndFree(pin, size_t(n));
            w.setlogined(true); // the server took the PIN
        });

        const QString saver = QStringLiteral("/org/freedesktop/ScreenSaver");
        const QString active = QStringLiteral("org.freedesktop.ScreenSaver.ActiveChanged");
        QVERIFY(bus.sendSignal(saver, active, {QStringLiteral("boolean:true")}));
        // The signal is sent by another process and arrives through the event loop, so the lock is
        // waited for.
        QTRY_VERIFY(w.isLocked());
        QCOMPARE(w.currentPage(), int(MainWindow::PinPage));
        QVERIFY(account.conversation->isHidden());
        // Locking asks once for a new connection and once for the stored PIN to be cleared.
        QCOMPARE(reconnect.count(), 1);
        QCOMPARE(clearPin.count(), 1);
        auto* pinField = w.pinPage()->findChild<SecureLineEdit*>();
        // Typed key by key, so the PIN takes the same way through the field as a user's would.
        QTest::keyClicks(pinField, QStringLiteral("1234"));
        w.pinPage()->findChild<ElidedButton*>(QStringLiteral("loginButton"))->click();
        QTRY_COMPARE(sent, QList<QByteArray>{"1234"});
        // The sign-in reported by the handler above has already ended the lock when the PIN is
        // noted.
        QVERIFY(!w.isLocked());
        QCOMPARE(w.currentPage(), int(MainWindow::ContactPage));
        QVERIFY(account.conversation->isVisible());
        // The contact is still listed: a lock hides the account and does not end it.
        QCOMPARE(account.list->count(), 1);

        // Unlocking the desktop brings the window forward half a second later.
        w.hide();
        QVERIFY(bus.sendSignal(saver, active, {QStringLiteral("boolean:false")}));
        // Waited for, as the window comes forward with a delay and not inside the signal.
        QTRY_VERIFY(w.isVisible());
    }

    // Log-out from the PIN page ends the account's list and windows: the next
    // sign-in, another account here, sees none of them.
    void logoutFromThePinPageClearsTheAccount()
    {
        SignedIn account(5);
        MainWindow& w = account.w;
        w.lockVarno();
        QVERIFY(w.isLocked());
        QSignalSpy logout(&w, &MainWindow::logout);
        // On the PIN page this button logs out, although it shares its object name with a button
        // of the log-in form.
        w.pinPage()->findChild<ElidedButton*>(QStringLiteral("newAccountButton"))->click();
        QCOMPARE(logout.count(), 1);
        QVERIFY(!w.isLocked());
        QCOMPARE(w.currentPage(), int(MainWindow::LoginPage));
        // Unlike a lock, the log-out empties the list at once.
        QCOMPARE(account.list->count(), 0);
        // The QPointer turns null when the window is deleted, which happens later from the event
        // loop.
        QTRY_VERIFY(!account.conversation); // closed and gone
        w.setlogined(true); // another account
        QCOMPARE(account.list->count(), 0);
        QCOMPARE(w.currentPage(), int(MainWindow::ContactPage));
        // The next account may need the PIN field, so the log-out must not leave it disabled.
        QVERIFY(w.pinPage()->findChild<SecureLineEdit*>()->isEnabled());
    }

    // The history download's window, titled as the entry that opens it,
    // hides with the lock and comes back with the unlock; a log-out, which
    // ends the download, takes it away.
    void syncWindowGoesWithTheLock()
    {
        SignedIn account(5);
        MainWindow& w = account.w;
        HistoryProgressWidget* progress = w.historyProgressWidget();
        QAction* sync = actionNamed(w.findChild<QMenuBar*>()->actions().at(0)->menu(), "Sync chat history");
        sync->trigger();
        QVERIFY(progress->isVisible());
        // Compared with the entry itself, so a change to one of the two texts without the other
        // fails.
        QCOMPARE(progress->windowTitle(), sync->text());
        w.lockVarno();
        QVERIFY(w.isLocked());
        QVERIFY(!progress->isVisible());
        // While locked, a successful sign-in is what unlocks the window.
        w.setlogined(true); // the PIN was taken
        QVERIFY(!w.isLocked());
        // The window returns without the entry being picked again, so the lock has to remember
        // that it was open.
        QVERIFY(progress->isVisible());
        w.doLogout();
        QVERIFY(!progress->isVisible());
    }

    // Every log-out leaves the account's login in the sign-in form, from the
    // menu as from the PIN page of a locked program.
    void logoutLeavesTheLogin_data()
    {
        QTest::addColumn<bool>("locked");
        QTest::newRow("from the menu") << false;
        QTest::newRow("from the PIN page") << true;
    }

    void logoutLeavesTheLogin()
    {
        QFETCH(bool, locked);
        SignedIn account(5);
        MainWindow& w = account.w;
        User::setMyLogin(QStringLiteral("alice"));
        // The login field is recognised by its placeholder text and stays null when that text
        // changes.
        QLineEdit* field = nullptr;
        for (QLineEdit* edit : w.loginPage()->findChildren<QLineEdit*>())
            if (edit->placeholderText() == QStringLiteral("Login"))
                field = edit;
        QVERIFY(field);
        // Empty although the login is set, so what stands there at the end was put in by the
        // log-out.
        QVERIFY(field->text().isEmpty());
        if (locked) {
            w.lockVarno();
            QVERIFY(w.isLocked());
            w.pinPage()->findChild<ElidedButton*>(QStringLiteral("newAccountButton"))->click();
        } else {
            w.doLogout();
        }
        // The service's report of the log-out comes again once the login is gone.
        User::setMyLogin(QString());
        // This second call finds no login. It must not overwrite the field with an empty text.
        w.doLogout();
        QCOMPARE(w.currentPage(), int(MainWindow::LoginPage));
        QCOMPARE(field->text(), QStringLiteral("alice"));
    }

    // While locked the list stays through a sign-in failure and a lost
    // connection; a server that asks for the PIN does not lock.
    void lockStateTable()
    {
        SignedIn account(5);
        MainWindow& w = account.w;
        // A PIN asked for by the server shows the same page as a lock, but isLocked() stays false.
        w.onNeedPinCode();
        QCOMPARE(w.currentPage(), int(MainWindow::PinPage));
        QVERIFY(!w.isLocked());
        w.setlogined(true);
        QVERIFY(account.conversation->isHidden()); // shown again only by an unlock
        w.lockVarno();
        // Unlocked, this would be an ordinary failed sign-in. Locked, the list and the
        // conversation have to survive it.
        w.setlogined(false);
        QCOMPARE(account.list->count(), 1);
        QVERIFY(account.conversation);
        w.onDisconnected();
        QVERIFY(w.isLocked());
        // The failed sign-in has moved the window to the log-in form, and the lock goes on there.
        QCOMPARE(w.currentPage(), int(MainWindow::LoginPage));
        // A successful sign-in ends the lock from the log-in form just as from the PIN page.
        w.setlogined(true);
        QVERIFY(!w.isLocked());
        QCOMPARE(w.currentPage(), int(MainWindow::ContactPage));
    }

    // While locked every history entry of the menu says so and does nothing:
    // no work is asked for, no progress and no success shows. Unlocked, sync
    // works again.
    void lockedHistoryEntriesSaySo_data()
    {
        QTest::addColumn<QString>("entry");
        // The end of the sentence in the box, put in for %1.
        QTest::addColumn<QString>("work");
        QTest::newRow("sync") << "Sync chat history" << "sync the history";
        QTest::newRow("delete all") << "Delete all local history" << "delete the local history";
        QTest::newRow("export") << "Export history" << "export the history";
        QTest::newRow("import") << "Import history" << "import the history";
    }

    void lockedHistoryEntriesSaySo()
    {
        QFETCH(QString, entry);
        QFETCH(QString, work);
        SignedIn account(5);
        MainWindow& w = account.w;
        w.lockVarno();
        QVERIFY(w.isLocked());
        QSignalSpy stats(&w, &MainWindow::getMessagesStats);
        QSignalSpy deleteAll(&w, &MainWindow::deleteAllLocalHistory);
        QSignalSpy exported(&w, &MainWindow::exportHistory);
        QSignalSpy imported(&w, &MainWindow::importHistory);
        QStringList shown; // "title: text" of each box, the name of any other dialog
        const ModalAnswer::Watch watch = ModalAnswer::each<QDialog>([&](QDialog* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                shown << box->windowTitle() + QStringLiteral(": ") + box->text();
                // Presses the first button, whichever it is, since any answer closes the box.
                box->buttons().constFirst()->click();
            } else {
                shown << QString::fromLatin1(modal->metaObject()->className());
                modal->reject();
            }
        });
        QAction* action = actionNamed(w.findChild<QMenuBar*>()->actions().at(0)->menu(), entry);
        // The entries stay on while locked, so that picking one can explain why it does not work.
        QVERIFY(action && action->isEnabled());
        action->trigger();
        // Compared as a whole list: one box with this text and no second dialog.
        QCOMPARE(shown, QStringList{
                            QStringLiteral("Locked: The program is locked. Unlock it with your PIN code to %1.").arg(work)});
        // The four counts can only grow, so a sum of zero means that none of the signals was sent.
        QCOMPARE(stats.count() + deleteAll.count() + exported.count() + imported.count(), 0);
        QVERIFY(!w.historyProgressWidget()->isVisible());

        w.setlogined(true); // the PIN was taken
        QVERIFY(!w.isLocked());
        actionNamed(w.findChild<QMenuBar*>()->actions().at(0)->menu(), QStringLiteral("Sync chat history"))->trigger();
        QCOMPARE(stats.count(), 1);
        QVERIFY(w.historyProgressWidget()->isVisible());
        // Closed here, so that the progress window does not stay open past the test.
        w.historyProgressWidget()->close();
    }

    // Signed out, connected or not, the history entries are off and do
    // nothing when triggered all the same: no box, no dialog, no work asked
    // for. A sign-in turns them on, the log-out off again.
    void historyEntriesNeedAnAccount()
    {
        const QStringList entries{"Sync chat history", "Delete all local history", "Import history",
                                  "Export history"};
        MainWindow w;
        w.onConnected();
        QMenu* menu = w.findChild<QMenuBar*>()->actions().at(0)->menu();
        // Names the entries that are on, in the order of the list above, so it can be compared
        // directly with the whole list or an empty one.
        const auto enabled = [&] {
            QStringList on;
            for (const QString& entry : entries)
                if (actionNamed(menu, entry)->isEnabled())
                    on << entry;
            return on;
        };
        QCOMPARE(enabled(), QStringList());
        QSignalSpy stats(&w, &MainWindow::getMessagesStats);
        QSignalSpy deleteAll(&w, &MainWindow::deleteAllLocalHistory);
        QSignalSpy exported(&w, &MainWindow::exportHistory);
        QSignalSpy imported(&w, &MainWindow::importHistory);
        QStringList shown;
        const ModalAnswer::Watch watch = ModalAnswer::each<QDialog>([&](QDialog* modal) {
            shown << QString::fromLatin1(modal->metaObject()->className());
            // Yes is preferred: a question that came up against the rule would go on to ask for
            // work, which the spies would then count.
            if (auto* box = qobject_cast<QMessageBox*>(modal))
                box->button(QMessageBox::Yes) ? box->button(QMessageBox::Yes)->click()
                                              : box->buttons().constFirst()->click();
            else
                modal->reject();
        });
        // Triggered from code, so nothing depends on the menu refusing the click.
        for (const QString& entry : entries)
            actionNamed(menu, entry)->trigger();
        QCOMPARE(shown, QStringList());
        QCOMPARE(stats.count() + deleteAll.count() + exported.count() + imported.count(), 0);
        QVERIFY(!w.historyProgressWidget()->isVisible());

        w.setlogined(true);
        QCOMPARE(enabled(), entries);
        // The log-out has to turn the entries off although the connection is still there.
        w.doLogout();
        QCOMPARE(enabled(), QStringList());
    }

    // The end of the work may come before the box could show: no box, no hang.
    void waitBoxesSeeAFastEnd_data()
    {
        QTest::addColumn<bool>("keyGeneration");
        QTest::newRow("key generation") << true;
        QTest::newRow("local history deletion") << false;
    }

    void waitBoxesSeeAFastEnd()
    {
        QFETCH(bool, keyGeneration);
        MainWindow w;
        w.onConnected();
        w.setlogined(true);
        // Closes a modal dialog still open after 5000 ms, so a box that missed the end of its work
        // cannot hang the run.
        QTimer watchdog;
        connect(&watchdog, &QTimer::timeout, [] {
            if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                modal->done(QDialog::Rejected);
        });
        watchdog.start(5000);
        if (keyGeneration) {
            // Both ends of a quick generation are queued before the window runs.
            QMetaObject::invokeMethod(&w, "onStartKeyGeneration", Qt::QueuedConnection);
            // Called by name and queued behind the start, so the end is already waiting in the
            // queue when the start runs.
            QMetaObject::invokeMethod(&w, "onFinishedKeyGeneration", Qt::QueuedConnection);
            QTRY_VERIFY(w.isEnabled() && !QApplication::activeModalWidget());
        } else {
            int deletions = 0;
            // A direct connection: the answer arrives inside the emit, while the window is still
            // sending its request.
            connect(&w, &MainWindow::deleteAllLocalHistory, &w, [&] {
                ++deletions;
                w.onLocalHistoryDeleted(); // done before the box could open
            });
            QAction* deleteAll = actionNamed(w.findChild<QMenuBar*>()->actions().at(0)->menu(),
                                             "Delete all local history");
            // The question is answered Yes. No second box may stay open for work that is already
            // done.
            QCOMPARE(BoxAnswer::answer(QMessageBox::Yes, [deleteAll] { deleteAll->trigger(); }),
                     QStringLiteral("Delete all local history? You will be able to download it again."));
            QCOMPARE(deletions, 1);
            // Answered No, the entry sends no request, so the count is still 1.
            BoxAnswer::answer(QMessageBox::No, [deleteAll] { deleteAll->trigger(); });
            QCOMPARE(deletions, 1);
        }
        QVERIFY(watchdog.isActive());
        QVERIFY(!QApplication::activeModalWidget());
    }

    void trayClickToggles()
    {
        MainWindow w;
        // A single click on the tray icon shows the hidden window.
        w.trayIconActivated(QSystemTrayIcon::Trigger);
        QVERIFY(w.isVisible());
        // A double click right after its own first click does not undo it.
        w.trayIconActivated(QSystemTrayIcon::DoubleClick);
        QVERIFY(w.isVisible());
        // The click that opens the tray's menu must not show or hide the window.
        w.trayIconActivated(QSystemTrayIcon::Context);
        QVERIFY(w.isVisible());
        w.trayIconActivated(QSystemTrayIcon::Trigger);
        QVERIFY(w.isHidden());
    }
};

VARNO_REGISTER_TEST(TestMainWindow)
#include "tst_mainwindow.moc"
