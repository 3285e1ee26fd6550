/*
 * Exercises the registry that ties chats to their windows, first on its own and then inside
 * MainWindow. The tests open, change and delete windows and check what the registry finds and
 * remembers, in some cases by saving settings.ini and loading it into a second registry or main
 * window. The temporary directory lasts for the whole run, so cleanup() removes the settings file
 * and waits for the windows to go, which keeps one test from passing state to the next.
 */
#include "core/AppDir.h"
#include "core/Resources.h"
#include "model/Chat.h"
#include "model/User.h"
#include "tests/support/TempAppDir.h"
#include "tests/support/TestRegistry.h"
#include "ui/chat/ChatSplitter.h"
#include "ui/chat/ChatWebWidget.h"
#include "ui/chat/ChatWindow.h"
#include "ui/chat/StickerDock.h"
#include "ui/chat/CustomTextEdit.h"
#include "ui/chat/ReadReceipts.h"
#include "ui/chat/ElidedButton.h"
#include "ui/main/ChatWindowRegistry.h"
#include "ui/main/ContactListWidgetItem.h"
#include "ui/main/MainWindow.h"

#include <QListWidget>
#include <QSettings>
#include <QtTest>
#include "tests/support/Waits.h"

namespace {

// Builds a chat with one partner, whose login is made from the id: partner 50 becomes user50. Each
// call creates new Chat and User objects, so two calls with the same ids match by id but not by
// pointer, which the lookup tests make use of.
QSharedPointer<Chat> dialogue(quint32 chatId, quint32 partnerId, ChatStatus status = ChatStatus::Active)
{
    auto partner = QSharedPointer<User>::create();
    partner->setId(partnerId);
    partner->setLogin(QStringLiteral("user%1").arg(partnerId));
    auto chat = QSharedPointer<Chat>::create(partner);
    chat->setId(chatId);
    chat->setStatus(status);
    return chat;
}

// Asks the application and not a registry, so a window that no registry lists any more, or whose
// deletion is still pending, is found as well.
QList<ChatWindow*> openWindows()
{
    QList<ChatWindow*> found;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<ChatWindow*>(top))
            found << window;
    return found;
}

} // namespace

// The main window's conversation windows: one per chat, found again by chat
// or partner, their state kept across closing and across runs.
class TestChatWindowRegistry : public QObject
{
    Q_OBJECT
    std::unique_ptr<TempAppDir> m_dir;

private slots:
    void initTestCase()
    {
        m_dir = std::make_unique<TempAppDir>();
        Resources::init();
    }

    void cleanup()
    {
        QFile::remove(appDir + QStringLiteral("/settings.ini"));
        // A window may be waiting for deferred deletion, which needs the event loop. QTRY_COMPARE
        // keeps it running until the count is zero or the time is up.
        QTRY_COMPARE(openWindows().size(), 0);
    }

    void closedWindowGivesItsStateBack()
    {
        ChatWindowRegistry registry(appDir + QStringLiteral("/settings.ini"));
        const auto chat = dialogue(5, 50);
        ChatWindow* window = registry.create(chat);
        window->setGeometry(100, 120, 333, 444);
        window->inputBox()->setPlainText(QStringLiteral("half written"));
        const QByteArray splitter = window->getSplitterState();
        // The window has to hand over its state while it is being destroyed, as the next lines
        // already expect the registry to have forgotten the window and kept its text.
        delete window;
        QVERIFY(!registry.find(*chat));
        QCOMPARE(registry.infos().value(5).text, QStringLiteral("half written"));

        // This is a new window object for the same chat, so whatever it shows of the first one
        // must have come through the registry.
        window = registry.create(chat);
        QCOMPARE(window->size(), QSize(333, 444));
        QCOMPARE(window->inputBox()->toPlainText(), QStringLiteral("half written"));
        QCOMPARE(window->getSplitterState(), splitter);
        QCOMPARE(registry.find(*chat), window);
        delete window;
    }

    // The sticker picker opens again at the height it had when its window
    // closed, also in the next run; the window without it keeps its own.
    void stickerSplitterSurvivesARestart_data()
    {
        QTest::addColumn<bool>("pickerOpenAtClose");
        QTest::newRow("picker closed first") << false;
        QTest::newRow("window closed with the picker open") << true;
    }

    void stickerSplitterSurvivesARestart()
    {
        QFETCH(bool, pickerOpenAtClose);
        const QString path = appDir + QStringLiteral("/settings.ini");
        QList<int> plain;
        QList<int> withPicker;
        {
            ChatWindowRegistry registry(path);
            ChatWindow* window = registry.create(dialogue(5, 50));
            window->resize(400, 600);
            window->show();
            auto* splitter = window->findChild<ChatSplitter*>();
            splitter->setSizes({480, 120});
            // The sizes are read back because a splitter may adjust the requested values to its
            // space and to the minimum sizes of its children. Comparing with 480 and 120 directly
            // would tie the test to the layout.
            plain = splitter->sizes();
            window->stickers()->show();
            splitter->setSizes({170, 430});
            withPicker = splitter->sizes();
            // Were both layouts equal, the checks after the restart could not tell which of them
            // was restored.
            QVERIFY(withPicker != plain);
            if (!pickerOpenAtClose)
                window->stickers()->hide();
            // The window goes before save(), so the file gets the state it gave back at its end.
            // The registry then leaves its scope, and the next one has only the file to go by.
            delete window;
            registry.save();
        }
        ChatWindowRegistry registry(path);
        registry.load();
        ChatWindow* window = registry.create(dialogue(5, 50));
        window->show();
        auto* splitter = window->findChild<ChatSplitter*>();
        // The new window starts without the picker in both data rows, even where the old one was
        // closed with the picker open.
        QCOMPARE(splitter->sizes(), plain);
        window->stickers()->show();
        QCOMPARE(splitter->sizes(), withPicker);
        window->stickers()->hide();
        QCOMPARE(splitter->sizes(), plain);
        delete window;
    }

    // Logging out forgets unsent texts and edits: another account may have a
    // chat of the same id. Geometry stays.
    void logOutForgetsDrafts()
    {
        ChatWindowRegistry registry(appDir + QStringLiteral("/settings.ini"));
        ChatWindow* window = registry.create(dialogue(5, 50));
        window->setGeometry(100, 120, 333, 444);
        window->inputBox()->setPlainText(QStringLiteral("to Bob only"));
        // Puts the window into editing message 3, so that chat 5 leaves behind both a text and an
        // edit to be forgotten.
        window->restoreText(QStringLiteral("to Bob only"), QSharedPointer<Message>::create(3));
        delete window;
        QVERIFY(registry.infos().value(5).editingMessage);
        // Chat 5 is closed by now and chat 6 is still open. Log-out has to clear the state already
        // stored and also the text that an open window would give back while closing.
        registry.create(dialogue(6, 60))->inputBox()->setPlainText(QStringLiteral("open at log-out"));
        registry.closeAll();
        // The wait comes before the checks because a window hands over its text when it is
        // destroyed; checking earlier could miss a draft that comes back late.
        QTRY_COMPARE(openWindows().size(), 0);
        QVERIFY(registry.infos().value(5).text.isEmpty());
        QVERIFY(!registry.infos().value(5).editingMessage);
        // Two outcomes are accepted for chat 6: no entry at all, or an entry with an empty text.
        QVERIFY(!registry.infos().contains(6) || registry.infos().value(6).text.isEmpty());

        window = registry.create(dialogue(5, 50));
        QVERIFY(window->inputBox()->toPlainText().isEmpty());
        QVERIFY(!window->inputBox()->isEditing());
        QCOMPARE(window->size(), QSize(333, 444));
        delete window;
    }

    // A window without a saved state takes the size of the window made last
    // and stands 20 pixels right and down from it.
    void newWindowsCascade()
    {
        ChatWindowRegistry registry(appDir + QStringLiteral("/settings.ini"));
        ChatWindow* first = registry.create(dialogue(5, 50));
        first->setGeometry(100, 120, 333, 444);
        // Chat 6 has no saved state, so its place is derived from the window before it: 100,120
        // becomes 120,140 at the same 333 by 444.
        ChatWindow* second = registry.create(dialogue(6, 60));
        QCOMPARE(second->size(), QSize(333, 444));
        QCOMPARE(second->pos(), first->pos() + QPoint(20, 20));
    }

    // A chat the server has not numbered yet is found by its partner.
    void unnumberedChatFoundByPartner()
    {
        ChatWindowRegistry registry(appDir + QStringLiteral("/settings.ini"));
        ChatWindow* window = registry.create(dialogue(0, 70, ChatStatus::Initial));
        // The lookup gets a newly built chat, so it can only succeed by comparing the partner's
        // id.
        QCOMPARE(registry.find(*dialogue(0, 70)), window);
        QVERIFY(!registry.find(*dialogue(0, 71)));
        // Every chat without a number has the id 0, so a lookup by that id must not pick one of
        // them.
        QVERIFY(!registry.findById(0));
        delete window;
        QVERIFY(!registry.find(*dialogue(0, 70)));
        // State kept under id 0 would be picked up by the next unnumbered chat, whoever its
        // partner is, so nothing may be stored here.
        QVERIFY(registry.infos().isEmpty());
    }

    // The conversation opened on a search result goes on with the contact
    // the server reports for the same partner.
    void searchResultWindowTakesTheContact()
    {
        MainWindow w;
        const auto result = dialogue(0, 70, ChatStatus::Initial);
        w.openChat(result);
        ChatWindow* window = w.chatWindows()->find(*result);
        QVERIFY(window);
        // A different Chat object with a number and the same partner 70. The open window must
        // switch over to it, after which it can be found by id 12 too.
        const auto contact = dialogue(12, 70);
        w.addContactToList(contact);
        QCOMPARE(window->getChat(), contact);
        QCOMPARE(w.chatWindows()->findById(12), window);
        // Partner 71 has no conversation open, and adding a plain contact must not open one.
        w.addContactToList(dialogue(13, 71));
        QCOMPARE(w.chatWindows()->windows().size(), 1);
    }

    // The settings file lists every chat that had a window, by ascending id;
    // the next run reopens the open ones, minimized where they were.
    void windowsReopenAtTheNextStart()
    {
        const auto open = dialogue(9, 90);
        const auto minimized = dialogue(4, 40);
        const auto closed = dialogue(7, 70);
        {
            MainWindow w;
            w.onContactListReceived({open, minimized, closed});
            // The windows are opened in the order 9, 7, 4, so the ascending ids expected in the
            // file cannot simply be the order of opening.
            w.openChat(open);
            w.openChat(closed);
            w.openChat(minimized);
            w.chatWindows()->findById(4)->showMinimized();
            delete w.chatWindows()->findById(7);
            w.saveSettings();
        }
        QTRY_COMPARE(openWindows().size(), 0);
        // Reading the file through a separate QSettings pins the stored names, chatWindows, id and
        // isOpen. Renaming one of them in the program would lose the windows saved by earlier
        // runs.
        QSettings settings(appDir + QStringLiteral("/settings.ini"), QSettings::IniFormat);
        QList<qint64> ids;
        QList<bool> isOpen;
        const int count = settings.beginReadArray(QStringLiteral("chatWindows"));
        for (int i = 0; i < count; ++i) {
            settings.setArrayIndex(i);
            ids << settings.value(QStringLiteral("id")).toLongLong();
            isOpen << settings.value(QStringLiteral("isOpen")).toBool();
        }
        settings.endArray();
        QCOMPARE(ids, (QList<qint64>{4, 7, 9}));
        // A minimized window counts as open, so chat 4 gives true; chat 7 was deleted before
        // saving and gives false, but keeps its entry.
        QCOMPARE(isOpen, (QList<bool>{true, false, true}));

        MainWindow w;
        int started = 0;
        int activated = 0;
        // Connected before the contact list arrives, because that is what reopens the windows. The
        // inner connections are made as soon as the window of chat 9 is announced, so an early
        // activation is counted too.
        connect(&w, &MainWindow::chatWindowCreated, this, [&](ChatWindow* window) {
            if (window->getChat()->getId() != 9)
                return;
            connect(window->readReceipts(), &ReadReceipts::activationStarted, this, [&] { ++started; });
            connect(window, &ChatWindow::activated, this, [&] { ++activated; });
        });
        w.onContactListReceived({open, minimized, closed});
        QTRY_COMPARE(openWindows().size(), 2);
        QVERIFY(w.chatWindows()->findById(4)->isMinimized());
        QVERIFY(!w.chatWindows()->findById(9)->isMinimized());
        // Reopened without the focus: its first activation reads nothing.
        QVERIFY(w.chatWindows()->findById(9)->readReceipts()->noRead() || started == 1);
        QCOMPARE(activated, 0);
        QVERIFY(!w.chatWindows()->findById(7));
        w.clear();
        QTRY_COMPARE(openWindows().size(), 0);
    }

    // A contact request arriving on its own opens a minimized window of the
    // chat and asks for attention; one that comes with the list does not.
    void contactRequestOpensAWindow()
    {
        MainWindow w;
        QSignalSpy alerts(&w, &MainWindow::contactRequestAlert);
        // Here the request is part of the list, so it must raise no alert and open no window.
        w.onContactListReceived({dialogue(3, 30, ChatStatus::RequestReceived)});
        QCOMPARE(alerts.count(), 0);
        QVERIFY(!w.chatWindows()->findById(3));

        w.addContactToList(dialogue(8, 80, ChatStatus::RequestReceived));
        QCOMPARE(alerts.count(), 1);
        ChatWindow* window = w.chatWindows()->findById(8);
        QVERIFY(window);
        QVERIFY(window->isMinimized());
        window->updateChatData();
        // isVisibleTo() looks at the button and its parents up to the window, so the result does
        // not depend on whether the window itself is shown.
        QVERIFY(window->acceptButton()->isVisibleTo(window));

        // The same request again, as a new Chat object: it alerts a second time but must reuse the
        // window already open for id 8.
        w.addContactToList(dialogue(8, 80, ChatStatus::RequestReceived));
        QCOMPARE(alerts.count(), 2);
        QCOMPARE(w.chatWindows()->findById(8), window);
        QCOMPARE(openWindows().size(), 1);
    }

    // The main window shows a chat window's loading animation; the next
    // history reply hides it. A chat without a window is ignored.
    void loadingShownUntilTheReply()
    {
        MainWindow w;
        w.onContactListReceived({dialogue(3, 30), dialogue(4, 40)});
        w.activateDialogById(3);
        ChatWindow* window = w.chatWindows()->findById(3);
        QVERIFY(window && window->isVisible());
        QVERIFY(!window->chatView()->isLoading());
        // Chat 4 is a contact without a window and 99 is not in the list at all; neither may start
        // the animation in the window of chat 3.
        w.onLoadFromServer(4);
        w.onLoadFromServer(99);
        QVERIFY(!window->chatView()->isLoading());
        w.onLoadFromServer(3);
        QVERIFY(window->chatView()->isLoading());
        // An empty history is a reply as well and has to end the animation, or a chat without
        // messages would seem to load forever.
        window->setHistory({}, false);
        QVERIFY(!window->chatView()->isLoading());
        // Connections and calls that name the slot as a string look up this exact signature at run
        // time. A changed parameter type would still compile and only then fail.
        QVERIFY(MainWindow::staticMetaObject.indexOfSlot("onLoadFromServer(uint)") >= 0);
    }

    // Enter on the list opens the selected row's conversation, once.
    void enterOpensTheSelectedRow()
    {
        MainWindow w;
        int created = 0;
        connect(&w, &MainWindow::chatWindowCreated, this, [&created] { ++created; });
        w.onContactListReceived({dialogue(3, 30), dialogue(4, 40)});
        auto* list = w.findChild<QListWidget*>(QStringLiteral("contactList"));
        list->setCurrentRow(1);
        // The key goes to the main window and not to the list, so the window itself has to pass
        // Enter on to the selected row.
        QTest::keyClick(&w, Qt::Key_Return);
        QTest::keyClick(&w, Qt::Key_Return);
        QCOMPARE(created, 1);
        QCOMPARE(w.chatWindows()->windows().size(), 1);
        const ChatWindow* window = w.chatWindows()->windows().at(0);
        // The expected id is taken from the row and not written as a number, so the check holds
        // whichever way the list sorts the two contacts.
        QCOMPARE(window->getChat()->getId(), dynamic_cast<ContactListWidgetItem*>(list->item(1))->getChat()->getId());
        QVERIFY(window->isVisible());
    }
};

VARNO_REGISTER_TEST(TestChatWindowRegistry)
#include "tst_chatwindowregistry.moc"
