/*
 * Drives the contact list's menu actions and the key panels through a real list page and checks
 * with signal spies which requests go out. init() builds page, panels and actions anew for each
 * test; a test then fills the page with chats, selects rows and triggers a menu entry or calls the
 * action itself. Questions run modal and block the calling line, so their answers are prepared
 * beforehand and given from inside the dialog's event loop. The actions ask for the sign-in state
 * through a callback on a test member, which lets a test go offline even while a question is open.
 */
#include "model/Chat.h"
#include "model/User.h"
#include "tests/support/BoxAnswer.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/ScopedThread.h"
#include "tests/support/TestRegistry.h"
#include "ui/dialogs/MyDialog.h"
#include "ui/dialogs/CheckBoxDialog.h"
#include "ui/dialogs/GroupChatVerifyWidget.h"
#include "ui/dialogs/KeyWidget.h"
#include "core/AppDir.h"
#include "ui/chat/ChatWindow.h"
#include "ui/dialogs/CreateChatWindow.h"
#include "ui/main/ChatWindowRegistry.h"
#include "ui/main/ContactListWidgetItem.h"
#include "ui/main/ContactListPage.h"
#include "ui/main/ContactMenuActions.h"
#include "ui/main/KeyPanels.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QSignalSpy>
#include <QCheckBox>
#include <QtTest>
#include "tests/support/Waits.h"

namespace {

const QString kKey = QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");

QSharedPointer<User> person(quint32 id, const QString& login)
{
    auto user = QSharedPointer<User>::create();
    user->setId(id);
    user->setLogin(login);
    user->setSigningKey(kKey);
    return user;
}

// The chat's id is the partner's plus 1000: partner 7 gives chat 1007. A request that carried the
// user's id in place of the chat's would therefore fail the comparisons below.
QSharedPointer<Chat> dialogue(quint32 userId, const QString& login, bool muted = false)
{
    auto chat = QSharedPointer<Chat>::create(person(userId, login));
    chat->setId(userId + 1000);
    chat->setStatus(ChatStatus::Active);
    chat->setMuted(muted);
    return chat;
}

// The members 30 and 31 differ from the signed-in user 5 and from the dialogue partners 7, 8 and
// 9, so an id in a result tells where it came from.
QSharedPointer<Chat> group(quint32 id)
{
    auto chat = QSharedPointer<Chat>::create(QList<QSharedPointer<User>>{person(30, "x"), person(31, "y")});
    chat->setId(id);
    chat->setStatus(ChatStatus::Active);
    return chat;
}

} // namespace

class TestContactActions : public QObject
{
    Q_OBJECT

    QWidget* window = nullptr;
    // Built with window as the parent, like the panels and the actions. The pointers hold from
    // init() to cleanup() only.
    ContactListPage* page = nullptr;
    KeyPanels* panels = nullptr;
    ContactMenuActions* actions = nullptr;
    // Read through the callback given to the actions, so a change counts at their next question.
    // The page keeps its own state, set by setServerReachable(); tests that go offline while using
    // the menu change both.
    bool signedIn = true;

    void fill(const QList<QSharedPointer<Chat>>& chats)
    {
        // Adds to what the page already shows, so a test may call this again for further chats.
        // Rows are looked up by chat afterwards, since sorting may move them.
        for (const auto& chat : chats)
            page->addChat(chat);
        page->sort();
    }
    // Selects the rows of these chats, in this order.
    void select(const QList<QSharedPointer<Chat>>& chats)
    {
        // In this mode setSelected() adds a row to the selection; in single selection each row
        // would replace the one before.
        page->list()->setSelectionMode(QAbstractItemView::MultiSelection);
        page->list()->clearSelection();
        for (const auto& chat : chats)
            page->rowOf(*chat)->setSelected(true);
    }
    // In the coordinates of the list's viewport, as visualItemRect() gives them.
    QPoint pointOf(const QSharedPointer<Chat>& chat) const
    {
        return page->list()->visualItemRect(page->rowOf(*chat)).center();
    }

private slots:
    // Qt Test calls this before each test function and each data row, so no row sees the
    // selection, panels or connections of another.
    void init()
    {
        // The own id and key are static, shared by the whole process. They are set before the page
        // and the chats are built and put back in cleanup().
        User::setMyId(5);
        User::setMySigningKey(kKey);
        signedIn = true;
        window = new QWidget;
        window->resize(300, 600);
        page = new ContactListPage(window);
        page->resize(300, 600);
        panels = new KeyPanels(window);
        actions = new ContactMenuActions(page, panels, [this] { return signedIn; }, window);
        page->setServerReachable(true);
        window->show();
    }
    void cleanup()
    {
        // Takes the page and what else hangs on the window along, while the own id is still set.
        delete window;
        User::setMyId(0);
        User::setMySigningKey(QString());
    }

    void menuFitsTheSelection_data()
    {
        // The numbers are indexes into the list of chats built in the test, not chat ids.
        QTest::addColumn<QList<int>>("selected"); // 0 muted, 1 unmuted, 2 group
        QTest::addColumn<bool>("createChat");
        QTest::addColumn<QString>("mute");
        QTest::newRow("muted") << QList<int>{0} << true << "Unmute";
        QTest::newRow("unmuted") << QList<int>{1} << true << "Mute";
        // One muted and one unmuted chat leave no single direction, so the entry names the flip.
        QTest::newRow("both") << QList<int>{0, 1} << true << "Toggle mute";
        // The group takes "Create chat" away for the whole selection, though chat 1 alone would
        // allow it. The group is not muted, so "Mute" still fits both.
        QTest::newRow("with a group") << QList<int>{1, 2} << false << "Mute";
    }

    void menuFitsTheSelection()
    {
        QFETCH(QList<int>, selected);
        QFETCH(bool, createChat);
        QFETCH(QString, mute);
        const QList<QSharedPointer<Chat>> chats{dialogue(7, "bob", true), dialogue(8, "carol"), group(50)};
        fill(chats);
        QList<QSharedPointer<Chat>> picked;
        // Taken from the local list, whose order stays as written whatever sort() does to the
        // rows.
        for (int i : selected)
            picked << chats.at(i);
        select(picked);
        // The menu is asked for on a row that is part of the selection.
        QVERIFY(page->prepareContextMenu(pointOf(picked.first())));
        QCOMPARE(page->menuActions().createChat->isEnabled(), createChat);
        QCOMPARE(page->menuActions().mute->text(), mute);
    }

    void noMenuOverSearchResultsOrBesideRows()
    {
        fill({dialogue(7, "bob")});
        // Two pixels above the bottom of the viewport: the single row at the top does not reach
        // there, so the point lies beside all rows.
        QVERIFY(!page->prepareContextMenu(QPoint(5, page->list()->viewport()->height() - 2)));
        auto result = dialogue(9, "dave");
        // The Initial status is what sets this chat apart from the active ones. It is set before
        // the chat enters the list.
        result->setStatus(ChatStatus::Initial);
        fill({result});
        QVERIFY(!page->prepareContextMenu(pointOf(result)));
    }

    void searchResultsLiveWithTheirUsers()
    {
        // Declared before the user and the chats, so it is destroyed after them.
        ScopedThread worker;
        worker.start();
        auto user = person(9, "dave");
        user->moveToThread(&worker);
        // The search is typed and started first, so that the results arrive as the answer to a
        // search under way.
        page->findChild<QLineEdit*>(QStringLiteral("searchLine"))->setText(QStringLiteral("da"));
        page->startServerSearch();
        page->showSearchResults({user});
        const QList<QSharedPointer<Chat>> chats = page->chats();
        QCOMPARE(chats.size(), 1);
        // The chat made around a found user must live in the user's thread, not in the page's: the
        // two QObjects belong together, and Qt ties events and deletion of an object to its
        // thread.
        QCOMPARE(chats.first()->thread(), &worker);
        page->clearSearch();
        // The list may empty only after a turn of the event loop, so this waits. The local copy of
        // the chats still holds its references meanwhile.
        QTRY_VERIFY(page->chats().isEmpty());
        worker.quit();
        worker.wait();
    }

    void deleteAsksWithTheNames_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("emitted");
        QTest::newRow("yes") << int(QMessageBox::Yes) << 2;
        QTest::newRow("no") << int(QMessageBox::No) << 0;
    }

    void deleteAsksWithTheNames()
    {
        QFETCH(int, answer);
        QFETCH(int, emitted);
        const auto bob = dialogue(7, "bob");
        const auto carol = dialogue(8, "carol");
        fill({bob, carol});
        // Selected against the alphabet; the checks on the question ask for both names but for no
        // order.
        select({carol, bob});
        QSignalSpy deleted(actions, &ContactMenuActions::deleteContact);
        // trigger() returns only after the question is closed, so the answer and the action are
        // handed over together, and the text of the question comes back.
        const QString asked = BoxAnswer::answer(QMessageBox::StandardButton(answer),
                                                [&] { page->menuActions().remove->trigger(); });
        QVERIFY2(asked.contains(QStringLiteral("bob")) && asked.contains(QStringLiteral("carol")), qPrintable(asked));
        // The list of names must end cleanly: "bob, carol, ?" would fail here.
        QVERIFY(asked.endsWith(QStringLiteral("?")) && !asked.contains(QStringLiteral(", ?")));
        QCOMPARE(deleted.count(), emitted);
        // Gathered in a set because the order of the signals is left open. The count above already
        // rules out a chat sent twice.
        QSet<qlonglong> ids;
        for (const auto& args : deleted)
            ids << args.at(0).toLongLong();
        if (emitted)
            QCOMPARE(ids, (QSet<qlonglong>{1007, 1008}));
    }

    // A name is chosen by its user: one with markup shows as typed in the
    // question, not as bold text or a picture.
    void deleteQuestionShowsNamesAsTyped()
    {
        // Holds tags, a picture and an entity: read as rich text, the label would show bold
        // letters and a bare "&" in place of what was typed.
        const QString name = QStringLiteral("<b>Eve</b><img src=\"file:///etc/x.png\">&amp;");
        const auto eve = dialogue(7, name);
        fill({eve});
        select({eve});
        QSignalSpy deleted(actions, &ContactMenuActions::deleteContact);
        QString shown;
        int format = -1;
        const auto watch = ModalAnswer::next<QMessageBox>([&](QMessageBox* box) {
            // The object name QMessageBox gives to its text label. If no such label is found, the
            // text stays empty and the format -1, and both checks below fail.
            const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            shown = label ? label->text() : QString();
            format = label ? int(label->textFormat()) : -1;
            // Answering No lets the box close and trigger() return; it also means that no deletion
            // may follow.
            box->button(QMessageBox::No)->click();
        });
        page->menuActions().remove->trigger();
        QVERIFY2(shown.contains(name), qPrintable(shown));
        QCOMPARE(format, int(Qt::PlainText));
        QCOMPARE(deleted.count(), 0);
    }

    // When the chat's newest stored id cannot be read, nothing is deleted,
    // neither on the server (where "0" would mean the whole history) nor
    // here: the user is told, with the chat's name as typed.
    void deleteHistoryWithoutTheNewestIdDeletesNothing_data()
    {
        QTest::addColumn<bool>("fromServer");
        QTest::newRow("on the server as well") << true;
        QTest::newRow("on this device") << false;
    }
    void deleteHistoryWithoutTheNewestIdDeletesNothing()
    {
        QFETCH(bool, fromServer);
        const QString name = QStringLiteral("<i>bob</i>");
        const auto bob = dialogue(7, name);
        const auto carol = dialogue(8, "carol");
        fill({bob, carol});
        select({bob, carol});
        // An empty optional stands for an id that could not be read, which differs from 0. Only
        // bob's chat 1007 fails; carol's 1008 yields 80, so the test also shows that one failure
        // does not stop the other chat.
        actions->setMaxServerIdSource([](quint32 chatId) -> std::optional<quint64> {
            if (chatId == 1007)
                return std::nullopt;   // a failed storage call
            return quint64(80);
        });
        QList<QPair<uint, qulonglong>> requests;
        // One record serves both signals, so a request for bob shows up whichever way it went.
        const auto record = [&](uint id, qulonglong upTo) { requests.append({id, upTo}); };
        connect(actions, &ContactMenuActions::deleteHistory, this, record);
        connect(actions, &ContactMenuActions::deleteLocalHistory, this, record);
        QStringList errors;
        // Each question and the error box run their own event loop inside trigger(). A repeating
        // timer fires in all of them and answers whichever dialog is on top, in the order they
        // come.
        QTimer answer;
        connect(&answer, &QTimer::timeout, this, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* question = dynamic_cast<CheckBoxDialog*>(modal)) {
                question->setChecked(fromServer);
                question->accept();
            } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
                // A label with another text format is noted as "rich". That word lacks the name,
                // so the check on the message then fails.
                errors << (label && label->textFormat() == Qt::PlainText ? label->text() : QStringLiteral("rich"));
                box->button(QMessageBox::Ok)->click();
            }
        });
        answer.start(5);
        page->menuActions().deleteHistory->trigger();
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().contains(name), qPrintable(errors.first()));
        // Exactly one request, for carol's chat up to her id 80; nothing for 1007.
        QCOMPARE(requests, (QList<QPair<uint, qulonglong>>{{1008, 80}}));
    }

    // Offline, what would ask the server is off in the menu and does
    // nothing (a new name typed in the row falls back); the history goes
    // from this device only, without the option of the server.
    void offlineRequestsAreRefused()
    {
        signedIn = false;
        page->setServerReachable(false);
        const auto bob = dialogue(7, "bob");
        fill({bob});
        select({bob});
        QVERIFY(page->prepareContextMenu(pointOf(bob)));
        // A reference to the page's own entries, taken after the menu was prepared for this
        // selection.
        const ContactListPage::MenuActions& entries = page->menuActions();
        for (QAction* off : {entries.createChat, entries.remove, entries.rename, entries.mute})
            QVERIFY2(!off->isEnabled(), qPrintable(off->text()));
        QVERIFY(entries.userInfo->isEnabled() && entries.deleteHistory->isEnabled());
        QSignalSpy deleted(actions, &ContactMenuActions::deleteContact);
        QSignalSpy muted(actions, &ContactMenuActions::changeMute);
        QSignalSpy renamed(actions, &ContactMenuActions::customNicknameChanged);
        QSignalSpy toServer(actions, &ContactMenuActions::deleteHistory);
        QSignalSpy toLocal(actions, &ContactMenuActions::deleteLocalHistory);
        // Called directly, not through the menu: trigger() on a disabled entry does nothing, so it
        // would not show that the actions refuse by themselves.
        actions->onDeleteAction();
        actions->muteContact();
        actions->onRenameAction();
        // A refused rename opens no editor in the row.
        QVERIFY(!page->list()->findChild<QLineEdit*>(QStringLiteral("contactEdit")));
        QListWidgetItem* row = page->list()->selectedItems().value(0);
        QVERIFY2(row, "no selected row");
        // Writes the name into the row as an editor would on commit. Offline the row must fall
        // back to the old name, or it would show one the server never got.
        row->setData(Qt::UserRole, QStringLiteral("Bobby"));
        QCOMPARE(row->data(Qt::UserRole).toString(), QStringLiteral("bob"));
        actions->setMaxServerIdSource([](quint32) { return quint64(40); });
        // Starts as true and is cleared only by a dialog that was really seen without the option;
        // if no question came up at all, the check below fails.
        bool offered = true;
        QTimer answer;
        connect(&answer, &QTimer::timeout, this, [&] {
            if (auto* box = dynamic_cast<CheckBoxDialog*>(QApplication::activeModalWidget())) {
                const auto* option = box->findChild<QCheckBox*>();
                // Either sign counts as an offer: the dialog reporting itself as ticked, or a
                // visible check box.
                offered = box->isChecked() || (option && option->isVisible());
                box->accept();
            }
        });
        answer.start(5);
        actions->deleteHistories();
        QVERIFY(!offered);
        // Counts are never negative, so a sum of 0 means that each of the four stayed silent.
        QCOMPARE(deleted.count() + muted.count() + renamed.count() + toServer.count(), 0);
        QCOMPARE(toLocal.count(), 1);
    }

    // "Search in Varno" asks the server: off offline, saying why, and a
    // search under way when the connection goes ends (its answer never comes).
    void offlineSearchIsRefused()
    {
        QSignalSpy asked(page, &ContactListPage::serverSearchRequested);
        page->findChild<QLineEdit*>(QStringLiteral("searchLine"))->setText(QStringLiteral("da"));
        QPushButton* button = nullptr;
        // Found by its caption, so this must happen before the click, which changes it to
        // "Searching...". The pointer is used from then on.
        for (QPushButton* b : page->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Search in Varno"))
                button = b;
        QVERIFY2(button && button->isVisible(), "no search button");
        button->click();
        QCOMPARE(asked.count(), 1);
        QCOMPARE(button->text(), QStringLiteral("Searching..."));
        page->setServerReachable(false);
        QCOMPARE(button->text(), QStringLiteral("Search in Varno"));
        QVERIFY(!button->isEnabled());
        QCOMPARE(button->toolTip(), QStringLiteral("Varno is offline"));
        // Tries both ways to start a search while offline: the call itself, and Return with the
        // focus in the search line. The count of 1 below is still that of the click made online.
        page->startServerSearch();
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        page->findChild<QLineEdit*>(QStringLiteral("searchLine"))->setFocus();
        page->handleKey(&enter);
        QCOMPARE(asked.count(), 1);
        page->setServerReachable(true);
        QVERIFY(button->isEnabled() && button->toolTip().isEmpty());
    }

    void muteFlipsEachSelected()
    {
        const auto bob = dialogue(7, "bob", true);
        const auto carol = dialogue(8, "carol");
        fill({bob, carol});
        select({bob, carol});
        QSignalSpy muted(actions, &ContactMenuActions::changeMute);
        page->menuActions().mute->trigger();
        QCOMPARE(muted.count(), 2);
        // The signal carries the chat's id and the new state. Bob (1007) was muted and gets false;
        // carol (1008) was not and gets true.
        for (const auto& args : muted)
            QCOMPARE(args.at(1).toBool(), args.at(0).toUInt() == 1008);
    }

    void renameSendsOnlyAChangedName_data()
    {
        // What the signal should carry; an empty text means that no signal may come.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sent");
        // Blanks at the ends go and runs inside shrink to one, so "  Bobby   B " is sent as "Bobby
        // B".
        QTest::newRow("new name") << "  Bobby   B " << "Bobby B";
        QTest::newRow("same name") << "bob" << "";
    }

    void renameSendsOnlyAChangedName()
    {
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        const auto bob = dialogue(7, "bob");
        fill({bob});
        select({bob});
        QSignalSpy renamed(actions, &ContactMenuActions::customNicknameChanged);
        actions->onRenameAction();
        auto* editor = page->list()->findChild<QLineEdit*>(QStringLiteral("contactEdit"));
        QVERIFY(editor);
        // The editor opens with the present name, so Return without a change amounts to the "same
        // name" row.
        QCOMPARE(editor->text(), QStringLiteral("bob"));
        editor->setText(typed);
        QTest::keyClick(editor, Qt::Key_Return);
        // The view commits and closes the editor at its next turn.
        QTRY_VERIFY(!page->list()->findChild<QLineEdit*>(QStringLiteral("contactEdit")));
        QCOMPARE(renamed.count(), sent.isEmpty() ? 0 : 1);
        if (!sent.isEmpty()) {
            QCOMPARE(renamed.at(0).at(0).toUInt(), 1007u);
            QCOMPARE(renamed.at(0).at(1).toString(), sent);
        }
    }

    void renameEditorRefusesMarkup()
    {
        const auto bob = dialogue(7, "bob");
        fill({bob});
        select({bob});
        // F2 handed to the page's key handling opens the same editor as the menu action.
        QKeyEvent f2(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
        QVERIFY(page->handleKey(&f2));
        auto* editor = page->list()->findChild<QLineEdit*>(QStringLiteral("contactEdit"));
        QVERIFY(editor);
        editor->clear();
        // Typed key by key, so that each character passes the editor's input check; setText()
        // could go around it. Of "<b>x</b>" the signs <, > and / are dropped, which leaves "bxb".
        QTest::keyClicks(editor, QStringLiteral("<b>x</b>"));
        QCOMPARE(editor->text(), QStringLiteral("bxb"));
    }

    void groupChatTakesTheSelectedPartners_data()
    {
        QTest::addColumn<bool>("online");
        QTest::addColumn<int>("emitted");
        QTest::newRow("signed in") << true << 1;
        QTest::newRow("signed out") << false << 0;
    }

    void groupChatTakesTheSelectedPartners()
    {
        QFETCH(bool, online);
        QFETCH(int, emitted);
        // Only the callback's answer changes here; the page still counts as reachable. The refusal
        // when signed out thus rests on the actions' own check.
        signedIn = online;
        const auto bob = dialogue(7, "bob");
        const auto carol = dialogue(8, "carol");
        const auto team = group(50);
        const auto dave = dialogue(9, "dave");
        fill({bob, carol, team, dave});
        // The group is selected among the partners on purpose: called directly, the action must
        // still make a chat from the dialogues.
        select({carol, bob, team, dave});
        QSignalSpy created(actions, &ContactMenuActions::createChat);
        // The watch ends with the test: signed out, no title is asked, and
        // no answer is left waiting for the next test's boxes.
        const ModalAnswer::Watch watch = ModalAnswer::next<QDialog>([](QDialog* dialog) {
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Create chat"));
            // The title is typed with stray blanks; the signal must carry it as "Tea time".
            if (auto* title = dynamic_cast<MyDialog*>(dialog))
                title->lineEdit()->setText(QStringLiteral(" Tea  time "));
            dialog->accept();
        });
        actions->createGroupChat();
        QCOMPARE(created.count(), emitted);
        if (emitted) {
            const QList<quint32> list = created.at(0).at(0).value<QList<quint32>>();
            const QSet<quint32> ids(list.begin(), list.end());
            // The signal carries user ids, not chat ids: 7 and 8, not 1007 and 1008. The own id 5
            // must not be among them.
            QVERIFY(ids.contains(7) && ids.contains(8) && !ids.contains(5));
            QCOMPARE(created.at(0).at(1).toString(), QStringLiteral("Tea time"));
        }
    }

    // The connection goes while the chat's title or the deletion is asked:
    // after OK nothing is sent (the request would be lost), and a box says
    // why. A history asked to go from the server as well does not go from
    // this device alone either.
    void connectionLostWhileAskedSendsNothing_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("create chat")
            << "createChat" << "Varno is offline: the chat was not created. Create it once Varno is online.";
        QTest::newRow("delete")
            << "remove" << "Varno is offline: the contacts were not deleted. Delete them once Varno is online.";
        QTest::newRow("delete history") << "deleteHistory"
                                        << "Varno is offline: the history was not deleted. Delete it once Varno is online.";
    }

    void connectionLostWhileAskedSendsNothing()
    {
        QFETCH(QString, entry);
        QFETCH(QString, refusal);
        const auto bob = dialogue(7, "bob");
        fill({bob});
        select({bob});
        // Prepared while still online, since only an enabled entry reacts to trigger(); the
        // connection goes later, inside the question.
        QVERIFY(page->prepareContextMenu(pointOf(bob)));
        const ContactListPage::MenuActions& entries = page->menuActions();
        QAction* action = entry == QLatin1String("createChat") ? entries.createChat
            : entry == QLatin1String("remove")                 ? entries.remove
                                                               : entries.deleteHistory;
        QVERIFY2(action->isEnabled(), qPrintable(action->text()));
        actions->setMaxServerIdSource([](quint32) { return quint64(40); });
        QSignalSpy created(actions, &ContactMenuActions::createChat);
        QSignalSpy deleted(actions, &ContactMenuActions::deleteContact);
        QSignalSpy historyDeleted(actions, &ContactMenuActions::deleteHistory);
        QSignalSpy localHistoryDeleted(actions, &ContactMenuActions::deleteLocalHistory);
        // Collects each refusal box, so the comparison at the end also fails if the user is told
        // twice.
        QStringList refusals;
        {
            // Handles every dialog that comes up, not just the next: first the question, then the
            // box with the refusal. The block around it ends the watch before the results are
            // compared.
            const ModalAnswer::Watch watch = ModalAnswer::each<QDialog>([&](QDialog* dialog) {
                auto* box = qobject_cast<QMessageBox*>(dialog);
                // A box with an Ok button is the refusal; the deletion question has Yes instead,
                // and the other questions are no message boxes.
                if (box && box->button(QMessageBox::Ok)) {
                    refusals << box->text();
                    box->button(QMessageBox::Ok)->click();
                    return;
                }
                // With a title typed, an empty one cannot be the reason that nothing is sent.
                if (auto* title = dynamic_cast<MyDialog*>(dialog))
                    title->lineEdit()->setText(QStringLiteral("Tea time"));
                // The connection goes before the question is agreed to, so the action learns of it
                // only once the question returns. A check made before asking would not be enough
                // to pass.
                signedIn = false;
                page->setServerReachable(false);
                if (box && box->button(QMessageBox::Yes))
                    box->button(QMessageBox::Yes)->click();
                else
                    dialog->accept();
            });
            action->trigger();
        }
        QCOMPARE(created.count() + deleted.count() + historyDeleted.count() + localHistoryDeleted.count(), 0);
        QCOMPARE(refusals, QStringList{refusal});
    }

    // One question per selected chat, in selection order, the server's copy
    // offered by default; a cancelled question leaves the remaining chats alone.
    void deleteHistoryAsksPerChat_data()
    {
        // An answer left over after a cancel, like the third in "cancel the second", must never be
        // asked for.
        QTest::addColumn<QStringList>("answers"); // per question: "server", "local" or "cancel"
        QTest::addColumn<QList<int>>("server");   // which questions, by order, sent a server deletion
        QTest::addColumn<QList<int>>("local");
        QTest::newRow("all on the server") << QStringList{"server", "server", "server"} << QList<int>{0, 1, 2}
                                           << QList<int>();
        QTest::newRow("cancel the second") << QStringList{"server", "cancel", "server"} << QList<int>{0}
                                           << QList<int>();
        QTest::newRow("mixed") << QStringList{"local", "server", "local"} << QList<int>{1} << QList<int>{0, 2};
    }

    void deleteHistoryAsksPerChat()
    {
        QFETCH(QStringList, answers);
        QFETCH(QList<int>, server);
        QFETCH(QList<int>, local);
        fill({dialogue(7, "bob"), dialogue(8, "carol"), dialogue(9, "dave")});
        page->list()->setSelectionMode(QAbstractItemView::MultiSelection);
        page->list()->selectAll();
        // The order of the selected chats is taken as the order of the questions. The signals are
        // then noted as places in this list, which is what the columns "server" and "local" hold.
        QList<uint> asked;
        for (const auto& chat : page->selectedChats())
            asked << chat->getId();
        QCOMPARE(asked.size(), 3);
        // Gives each chat its own newest id, 1007 giving 10070, so a request that mixes up two
        // chats is noticed.
        actions->setMaxServerIdSource([](quint32 chatId) { return quint64(chatId) * 10; });
        QList<int> toServer, toLocal;
        connect(actions, &ContactMenuActions::deleteHistory, this, [&](uint id, qulonglong upTo) {
            QCOMPARE(upTo, qulonglong(id) * 10);
            toServer << asked.indexOf(id);
        });
        connect(actions, &ContactMenuActions::deleteLocalHistory, this, [&](uint id, qulonglong upTo) {
            QCOMPARE(upTo, qulonglong(id) * 10);
            toLocal << asked.indexOf(id);
        });
        int questions = 0;
        QTimer answer;
        connect(&answer, &QTimer::timeout, this, [&] {
            auto* box = dynamic_cast<CheckBoxDialog*>(QApplication::activeModalWidget());
            // A tick may fall between two questions, when no such dialog is open; the next tick
            // tries again.
            if (!box)
                return;
            QCOMPARE(box->windowTitle(), QStringLiteral("Delete the history"));
            QVERIFY(box->isChecked());
            // value() gives an empty text past the end of the list, so a question too many is
            // answered as a local deletion and shows in the count below.
            const QString a = answers.value(questions++);
            box->setChecked(a == QLatin1String("server"));
            a == QLatin1String("cancel") ? box->reject() : box->accept();
        });
        answer.start(5);
        page->menuActions().deleteHistory->trigger();
        // A cancelled question is counted itself but is the last: "cancel" at index 1 makes 2
        // questions. Without one, all 3 chats are asked about.
        QCOMPARE(questions, answers.indexOf(QStringLiteral("cancel")) < 0 ? 3 : answers.indexOf("cancel") + 1);
        QCOMPARE(toServer, server);
        QCOMPARE(toLocal, local);
    }

    void placementKeepsPanelsOnTheScreen_data()
    {
        QTest::addColumn<QRect>("parent");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("expected");
        const QRect screen(0, 0, 800, 600);
        // Centred over the parent: x is 200 + (400 - 200) / 2 = 300, y is 100 + (400 - 100) / 2 =
        // 250.
        QTest::newRow("centred") << QRect(200, 100, 400, 400) << QSize(200, 100) << QPoint(300, 250);
        // Centring would give x = -300 + (200 - 300) / 2 = -350, off the screen, so x becomes 0; y
        // stays at 150.
        QTest::newRow("left of the screen") << QRect(-300, 100, 200, 200) << QSize(300, 100) << QPoint(0, 150);
        // Centring would give 650,350. A panel of 300 by 300 touches the edges of the 800 by 600
        // screen at 500,300; the expected place leaves 20 more on both sides, hence 480,280.
        QTest::newRow("over the right edge") << QRect(700, 400, 200, 200) << QSize(300, 300) << QPoint(480, 280);
        // No place fits the whole panel, so the top-left corner wins and the rest runs over the
        // right and bottom edges.
        QTest::newRow("larger than the screen") << QRect(0, 0, 100, 100) << QSize(900, 700) << QPoint(0, 0);
    }

    void placementKeepsPanelsOnTheScreen()
    {
        QFETCH(QRect, parent);
        QFETCH(QSize, size);
        QFETCH(QPoint, expected);
        QCOMPARE(KeyPanels::placement(size, parent, QRect(0, 0, 800, 600)), expected);
    }

    void onePanelPerContact()
    {
        const auto bob = dialogue(7, "bob");
        fill({bob});
        select({bob});
        QSignalSpy trusted(panels, &KeyPanels::trustClicked);
        page->menuActions().userInfo->trigger();
        // Panels are looked up by the user's id, 7, not by the chat's.
        KeyWidget* panel = panels->panelOf(7);
        QVERIFY(panel && panel->isVisible());
        const QRect screen = panel->screen()->availableGeometry();
        // Whole on the screen where it fits (its top-left corner on it where
        // the screen is smaller than the panel).
        const QRect shown = panel->frameGeometry();
        QVERIFY2(screen.contains(shown.topLeft())
                     && (shown.height() > screen.height() ? shown.right() <= screen.right() : screen.contains(shown)),
                 qPrintable(QStringLiteral("%1,%2 %3x%4").arg(panel->x()).arg(panel->y()).arg(panel->width()).arg(panel->height())));
        // Asking again for the same user must bring back the open panel, not a second one.
        panels->showForUser(bob->getParticipant(7), window);
        QCOMPARE(panels->panelOf(7), panel);
        // The panel's signal names no user; the one that goes out of KeyPanels adds the id.
        emit panel->trustClicked();
        QCOMPARE(trusted.count(), 1);
        QCOMPARE(trusted.at(0).at(0).toUInt(), 7u);
        // panelOf() forgets the panel as soon as it closes, but the widget itself may be deleted a
        // turn of the event loop later. The QPointer turns null when that happens.
        QPointer<KeyWidget> closing = panel;
        panel->close();
        QVERIFY(!panels->panelOf(7));
        QTRY_VERIFY(!closing);
    }

    // A conversation window opened later asks here for its partner's key
    // panel and for its add-members dialog.
    void windowsMadeLaterAreFollowed()
    {
        ChatWindowRegistry registry(appDir + QStringLiteral("/settings.ini"));
        // Comes before the window is created, as the test is about windows made from then on.
        actions->followWindows(&registry);
        const auto bob = dialogue(7, "bob");
        // The test owns the window. Being declared after the registry, it is destroyed first.
        std::unique_ptr<ChatWindow> chatWindow(registry.create(bob));
        emit chatWindow->showKey(bob, chatWindow.get());
        QVERIFY(panels->panelOf(7) && panels->panelOf(7)->isVisible());
        // The add-members dialog runs modal: it is checked and closed from inside.
        bool shown = false;
        // Queued before the signal is emitted: the emit below blocks in the dialog's event loop,
        // which then runs this. If no dialog opens, shown stays false and the test fails.
        QTimer::singleShot(0, this, [&] {
            CreateChatWindow* dialog = actions->addUserDialog();
            shown = dialog && dialog->isVisible();
            if (dialog)
                dialog->reject();
        });
        QSignalSpy added(actions, &ContactMenuActions::addUsersToChat);
        emit chatWindow->needShowAddUserDialog(QPoint(10, 10));
        QVERIFY(shown);
        // A rejected dialog adds nobody.
        QCOMPARE(added.count(), 0);
    }

    void trustedContactsGetNoTrustButton()
    {
        auto user = person(7, "bob");
        // Set before the panel is made, so the panel is built for a trusted user.
        user->setTrusted(true);
        panels->showForUser(user, window);
        QVERIFY(panels->panelOf(7)->findChild<QPushButton*>(QStringLiteral("trustButton"))->isHidden());
    }

    void groupChatShowsOneMemberList()
    {
        const auto team = group(50);
        panels->showForChat(team, window);
        // Unlike a key panel, the member list is not reused: showing the chat again puts a new one
        // in place of the old, which then goes away. The QPointer follows the old one until it is
        // deleted.
        QPointer<GroupChatVerifyWidget> first = panels->memberListOf(50);
        QVERIFY(first && first->isVisible());
        panels->showForChat(team, window);
        QVERIFY(panels->memberListOf(50) != first.data());
        QTRY_VERIFY(!first);
        // The first button found opens the key panel of one member. Which of the two comes first
        // is left open, so either id will do.
        panels->memberListOf(50)->findChildren<QPushButton*>().first()->click();
        QVERIFY(panels->panelOf(30) || panels->panelOf(31));
        panels->closeAll();
        QVERIFY(!panels->memberListOf(50) && !panels->panelOf(30) && !panels->panelOf(31));
    }
};

VARNO_REGISTER_TEST(TestContactActions)
#include "tst_contactactions.moc"
