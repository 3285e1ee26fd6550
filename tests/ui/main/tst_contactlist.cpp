/*
 * Tests the contact list from the inside out: first the two comparison functions on bare sort
 * keys, then single rows, then a whole ContactListPage with its search line, server search and
 * keyboard. Chats come from makeChat, which turns a short fixture into linked users and a chat,
 * and shownNames reads the resulting order back from the list widget. Full refreshes go through
 * rebuild, which keeps the required order of clearRows, addChat and finishRebuild. Some page work
 * is done later from the event loop, so those checks wait with QTRY macros or TestWait, while
 * plain compares demand the result at once.
 */
#include "core/Resources.h"
#include "model/Chat.h"
#include "model/User.h"
#include "tests/support/TempAppDir.h"
#include "tests/support/TestRegistry.h"
#include "ui/main/ContactListPage.h"
#include "ui/main/ContactListWidgetItem.h"
#include "ui/main/ContactOrder.h"

#include <QLineEdit>
#include <QPushButton>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QStyle>
#include <QtTest>
#include "tests/support/Waits.h"

namespace {

// What a test needs to say about one chat. The group flag comes last with a default, so fixtures
// for dialogues can leave it out.
struct ChatFixture
{
    const char* name;
    ChatStatus status;
    int unread;
    bool online;
    quint64 lastActive;
    bool group = false;
};

// Ids are derived so that users and chats stay apart: chat 9 gets user 109, and as a group also
// user 509 with login "member9". The online flag goes to the first user only.
QSharedPointer<Chat> makeChat(const ChatFixture& fixture, quint32 id)
{
    auto user = QSharedPointer<User>::create();
    user->setId(id + 100);
    // The login is the lower-cased name plus a suffix, so "Ann" gives "ann_login". A search for
    // part of the name therefore matches the login too.
    user->setLogin(QString::fromLatin1(fixture.name).toLower() + QStringLiteral("_login"));
    user->setOnline(fixture.online);
    QSharedPointer<Chat> chat;
    if (fixture.group) {
        auto other = QSharedPointer<User>::create();
        other->setId(id + 500);
        other->setLogin(QStringLiteral("member%1").arg(id));
        chat = QSharedPointer<Chat>::create(QList<QSharedPointer<User>>{user, other});
    } else {
        chat = QSharedPointer<Chat>::create(user);
    }
    chat->setId(id);
    chat->setChatName(QString::fromUtf8(fixture.name));
    chat->setStatus(fixture.status);
    chat->setUnreadCount(fixture.unread);
    chat->setLastActive(fixture.lastActive);
    return chat;
}

// Reads the plain name from Qt::UserRole rather than the row's text, because the text of a search
// result also carries the login. Names come back in row order from the top; with visibleOnly, rows
// hidden by the search are left out.
QStringList shownNames(const QListWidget* list, bool visibleOnly = false)
{
    QStringList names;
    for (int i = 0; i < list->count(); ++i)
        if (!visibleOnly || !list->item(i)->isHidden())
            names << list->item(i)->data(Qt::UserRole).toString();
    return names;
}

// Builds a sort key in one expression for the data tables. The defaults let the normal order cases
// skip name, group and hidden.
ContactSortKey key(int status, bool unread, bool online, qint64 lastActive, QString name = {}, bool group = false,
                   bool hidden = false)
{
    ContactSortKey k;
    k.status = status;
    k.unread = unread;
    k.online = online;
    k.lastActive = lastActive;
    k.name = std::move(name);
    k.group = group;
    k.hidden = hidden;
    return k;
}

// Performs one full refresh as a single bracket: clearRows, one addChat per chat, finishRebuild.
// Chats with status Initial are skipped, since they stand for search results and not contacts.
// Rows of chats that return are expected to survive the bracket, as
// reconnectKeepsTheRowsAndTheirOrder checks.
void rebuild(ContactListPage& page, const QList<QSharedPointer<Chat>>& chats)
{
    page.clearRows();
    for (const QSharedPointer<Chat>& chat : chats)
        if (chat->getStatus() != ChatStatus::Initial)
            page.addChat(chat);
    page.finishRebuild();
}

// Plain ints, because both the status in ContactSortKey and the status column of the row test are
// ints.
const int kActive = int(ChatStatus::Active);
const int kInitial = int(ChatStatus::Initial);
const int kRequestReceived = int(ChatStatus::RequestReceived);

} // namespace

// Lets QTest store sort keys in its data columns through QVariant. It has to stand at global
// scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(ContactSortKey)

class TestContactList : public QObject
{
    Q_OBJECT
    std::unique_ptr<TempAppDir> m_dir;

private slots:
    void initTestCase()
    {
        // The temporary directory exists before Resources::init runs, and the member keeps it in
        // place for all the tests of this class.
        m_dir = std::make_unique<TempAppDir>();
        Resources::init();
    }

    // The profile menu's own style goes with the page.
    void profileMenuStyleGoesWithThePage()
    {
        // QPointer becomes null by itself when the style is destroyed, so it can be checked after
        // the page has left the inner scope. Qt's setStyle does not take ownership of a style, so
        // the page has to see to its end.
        QPointer<QStyle> style;
        {
            ContactListPage page;
            style = page.findChild<QPushButton*>(QStringLiteral("profileButton"))->menu()->style();
            // The application's shared style would outlive the page, so the menu must have one of
            // its own for the last check to mean anything.
            QVERIFY(style && style != QApplication::style());
        }
        QVERIFY(style.isNull());
    }

    void normalOrder_data()
    {
        QTest::addColumn<ContactSortKey>("lower");
        QTest::addColumn<ContactSortKey>("higher");
        // In the first four cases the losing key is better in the criteria that rank below the
        // tested one. Here the read chat has the higher status, is online and was active at 9
        // against 1, yet the unread one wins.
        QTest::newRow("unread above read") << key(kRequestReceived, false, true, 9) << key(kActive, true, false, 1);
        QTest::newRow("both unread: status") << key(kActive, true, true, 9) << key(kRequestReceived, true, false, 1);
        QTest::newRow("status number") << key(kInitial, false, true, 9) << key(kActive, false, false, 1);
        QTest::newRow("online above offline") << key(kActive, false, false, 9) << key(kActive, false, true, 1);
        QTest::newRow("recent above older") << key(kActive, false, true, 1) << key(kActive, false, true, 2);
    }

    void normalOrder()
    {
        QFETCH(ContactSortKey, lower);
        QFETCH(ContactSortKey, higher);
        QVERIFY(ContactOrder::lessNormal(lower, higher));
        // Asking the other way round as well catches a comparison that says true in both
        // directions, which would break sorting.
        QVERIFY(!ContactOrder::lessNormal(higher, lower));
    }

    void searchOrder_data()
    {
        QTest::addColumn<ContactSortKey>("lower");
        QTest::addColumn<ContactSortKey>("higher");
        // The shown row "zed" does not contain the search text, while the hidden "ann" does, so
        // the hidden flag has to be compared before the match.
        QTest::newRow("hidden below shown")
            << key(kInitial, false, true, 0, "ann", false, true) << key(kActive, false, true, 0, "zed");
        // The opposite of the normal order, where Initial ranks lowest: during a search, a result
        // from the server stands above existing contacts.
        QTest::newRow("search result first")
            << key(kRequestReceived, false, true, 0, "ann") << key(kInitial, false, true, 0, "ann");
        QTest::newRow("status number") << key(kActive, false, true, 0, "ann") << key(kRequestReceived, false, true, 0, "ann");
        QTest::newRow("dialogue above group")
            << key(kActive, false, true, 0, "ann", true) << key(kActive, false, true, 0, "ann");
        // With the search text "an", "joanna" matches at position 2 and "Annie" at 0, so "Annie"
        // ranks higher. This also needs a match that ignores case.
        QTest::newRow("earlier match") << key(kActive, false, true, 0, "joanna") << key(kActive, false, true, 0, "Annie");
        // A missing match must not count as an early one: "bob" has none and loses to "xxxxan",
        // which matches only at position 4.
        QTest::newRow("no match lowest") << key(kActive, false, true, 0, "bob") << key(kActive, false, true, 0, "xxxxan");
        QTest::newRow("shorter first") << key(kActive, false, true, 0, "annabel") << key(kActive, false, true, 0, "anna");
        QTest::newRow("alphabetical") << key(kActive, false, true, 0, "anne") << key(kActive, false, true, 0, "Anna");
    }

    void searchOrder()
    {
        QFETCH(ContactSortKey, lower);
        QFETCH(ContactSortKey, higher);
        QVERIFY(ContactOrder::lessInSearch(lower, higher, QStringLiteral("an")));
        QVERIFY(!ContactOrder::lessInSearch(higher, lower, QStringLiteral("an")));
    }

    // Rows of real chats, from the top: unread, then status, presence, activity.
    void rebuildOrdersAndKeepsTheSearch()
    {
        ContactListPage page;
        const QList<ChatFixture> fixtures{{"Dora", ChatStatus::Active, 0, false, 10},
                                    {"Anna", ChatStatus::Active, 0, true, 5},
                                    {"Boris", ChatStatus::Active, 2, false, 1},
                                    {"Carl", ChatStatus::RequestReceived, 0, false, 1},
                                    {"Search hit", ChatStatus::Initial, 0, true, 99},
                                    {"Hannah", ChatStatus::Active, 0, true, 7}};
        QList<QSharedPointer<Chat>> chats;
        for (int i = 0; i < fixtures.size(); ++i)
            chats << makeChat(fixtures.at(i), quint32(i + 2));
        rebuild(page, chats);
        // Boris leads with unread messages and Carl follows by status. Hannah and Anna are online,
        // with activity 7 before 5, and Dora comes last because she is offline, although her
        // activity is 10. "Search hit" was never added.
        QCOMPARE(shownNames(page.list()), (QStringList{"Boris", "Carl", "Hannah", "Anna", "Dora"}));

        auto* search = page.findChild<QLineEdit*>(QStringLiteral("searchLine"));
        search->setText(QStringLiteral("an"));
        // Anna matches "an" at position 0 and Hannah at 1, so the search turns their normal order
        // around.
        QCOMPARE(shownNames(page.list(), true), (QStringList{"Anna", "Hannah"}));
        QCOMPARE(shownNames(page.list()).mid(2).size(), 3); // hidden rows sink

        // A refresh in the middle of a search must keep the typed text and apply the filter and
        // search order to the rows again.
        rebuild(page, chats);
        QCOMPARE(search->text(), QStringLiteral("an"));
        QCOMPARE(shownNames(page.list(), true), (QStringList{"Anna", "Hannah"}));
        // The current row may be set only after control returns to the event loop, so the check is
        // repeated, and until then a missing current item reads as an empty name.
        QTRY_COMPARE(page.list()->currentItem() ? page.list()->currentItem()->text() : QString(),
                     QStringLiteral("Anna"));

        search->clear();
        QCOMPARE(shownNames(page.list(), true), (QStringList{"Boris", "Carl", "Hannah", "Anna", "Dora"}));
    }

    // A reconnect hands over the same list again: the rows stay, bound again,
    // and a list still in order is not sorted; a change of order sorts, a chat
    // gone from the list takes its row with it.
    void reconnectKeepsTheRowsAndTheirOrder()
    {
        ContactListPage page;
        const QList<ChatFixture> fixtures{{"Dora", ChatStatus::Active, 0, false, 10},
                                          {"Anna", ChatStatus::Active, 0, true, 5},
                                          {"Team", ChatStatus::Active, 0, false, 3, true},
                                          {"Boris", ChatStatus::Active, 0, false, 1}};
        QList<QSharedPointer<Chat>> chats;
        for (int i = 0; i < fixtures.size(); ++i)
            chats << makeChat(fixtures.at(i), quint32(i + 2));
        rebuild(page, chats);
        QListWidget* list = page.list();
        // Team's fixture says offline, yet it stands above Dora, whose activity is 10 against 3.
        // Anna is above Team with 5 against 3.
        const QStringList order{"Anna", "Team", "Dora", "Boris"}; // a group counts as online
        QCOMPARE(shownNames(list), order);
        QList<QListWidgetItem*> rows;
        for (int i = 0; i < list->count(); ++i)
            rows << list->item(i);

        // The model's own signals tell whether the widget was touched: layoutChanged for a sort,
        // the other two for rows taken out or put in. The spies start after the first rebuild, so
        // they count only the refreshes that follow.
        QSignalSpy sorts(list->model(), &QAbstractItemModel::layoutChanged);
        QSignalSpy removed(list->model(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(list->model(), &QAbstractItemModel::rowsInserted);
        rebuild(page, chats);
        QCOMPARE(shownNames(list), order);
        QCOMPARE(sorts.count(), 0);
        QCOMPARE(removed.count(), 0);
        QCOMPARE(inserted.count(), 0);
        // Comparing pointers proves that the same row objects are still there, not new ones with
        // equal names.
        for (int i = 0; i < list->count(); ++i)
            QCOMPARE(list->item(i), rows.at(i));

        // This index has to be used before the removal below, which moves Boris from 3 to 2 in the
        // chat list.
        chats.at(3)->setUnreadCount(1); // Boris goes to the top
        chats.removeAt(1);              // Anna is no longer a contact
        rebuild(page, chats);
        QCOMPARE(shownNames(list), (QStringList{"Boris", "Team", "Dora"}));
        QCOMPARE(sorts.count(), 1);
        QCOMPARE(list->count(), 3);
        // Boris was the last row in the first order, so his old row object is at index 3 of the
        // saved pointers and must now be on top.
        QCOMPARE(list->item(0), rows.at(3));
    }

    void rowsShowNameWeightAndLogin_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("unread");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("bold");
        // A row is bold when it has unread messages or is a request received. The tags in the name
        // must not affect the weight.
        QTest::newRow("active read") << kActive << 0 << "<b>Ann</b>" << false;
        QTest::newRow("active unread") << kActive << 3 << "<b>Ann</b>" << true;
        QTest::newRow("request") << kRequestReceived << 0 << "<b>Ann</b>" << true;
        // Only a search result shows the login, in brackets after two spaces and with a space at
        // the end. It is lower case because makeChat lowers it.
        QTest::newRow("search result") << kInitial << 0 << "<b>Ann</b>  (<b>ann</b>_login) " << false;
    }

    // Names from peers are text: markup in them is shown as written.
    void rowsShowNameWeightAndLogin()
    {
        QFETCH(int, status);
        QFETCH(int, unread);
        QFETCH(QString, shown);
        QFETCH(bool, bold);
        QListWidget list;
        auto* row = new ContactListWidgetItem(&list);
        row->setChat(makeChat({"<b>Ann</b>", ChatStatus(status), unread, true, 0}, 7));
        QCOMPARE(row->text(), shown);
        QCOMPARE(row->data(Qt::UserRole).toString(), QStringLiteral("<b>Ann</b>"));
        QCOMPARE(row->font().bold(), bold);
        QVERIFY(!row->icon().isNull());
    }

    // A group row is found by its members' logins and nicknames and by the
    // names the user gave the dialogues with them.
    void groupFoundByItsMembers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("found");
        // The search text differs in case from the stored "member9", as it does for the nickname,
        // the dialogue name and the group's name, so the match must ignore case.
        QTest::newRow("member's login") << "MEMBER9" << true;
        QTest::newRow("member's nickname") << "zed" << true;
        QTest::newRow("name of the dialogue with a member") << "old friend" << true;
        QTest::newRow("group's name") << "team" << true;
        QTest::newRow("nobody's") << "stranger" << false;
    }

    void groupFoundByItsMembers()
    {
        QFETCH(QString, text);
        QFETCH(bool, found);
        const QSharedPointer<Chat> team = makeChat({"Team", ChatStatus::Active, 0, true, 0, true}, 9);
        // makeChat gives the second member the chat id plus 500, hence 509 for chat 9.
        const QSharedPointer<User> member = team->getParticipant(509);
        QVERIFY(member);
        member->setNickname(QStringLiteral("Zed"));
        const auto withMember = QSharedPointer<Chat>::create(member);
        withMember->setCustomName(QStringLiteral("Old Friend"));
        // The group row can reach "Old Friend" only through the member, so the member has to know
        // its dialogue before the row is asked.
        member->setChat(withMember);
        QListWidget list;
        auto* row = new ContactListWidgetItem(&list);
        row->setChat(team);
        QCOMPARE(row->contains(text), found);
    }

    void dialogueRebindsGroupAdds()
    {
        ContactListPage page;
        const auto first = makeChat({"Ann", ChatStatus::RequestSent, 0, true, 0}, 3);
        page.addChat(first);
        const auto again = makeChat({"Ann", ChatStatus::Active, 0, true, 0}, 3);
        page.addChat(again);
        QCOMPARE(page.list()->count(), 1);
        // Shared pointers compare by address, so this checks that the row now holds the second
        // chat object and not merely one with the same id.
        QCOMPARE(dynamic_cast<ContactListWidgetItem*>(page.list()->item(0))->getChat(), again);
        const auto group = makeChat({"Team", ChatStatus::Active, 0, true, 0, true}, 9);
        page.addChat(group);
        // A group is not looked up among the existing rows: adding the same one twice gives two
        // rows, which with Ann's makes three.
        page.addChat(group);
        QCOMPARE(page.list()->count(), 3);
    }

    void leavingRowsGoAtTheNextTurn()
    {
        ContactListPage page;
        page.addChat(makeChat({"Gone", ChatStatus::NotInList, 0, true, 0}, 4));
        page.addChat(makeChat({"Group result", ChatStatus::Initial, 0, true, 0, true}, 5));
        page.addChat(makeChat({"Stays", ChatStatus::Active, 0, true, 0}, 6));
        // The rows of a chat that is not in the list and of a group with status Initial are taken
        // out later, from the event loop, so the check has to wait.
        QTRY_COMPARE(shownNames(page.list()), (QStringList{"Stays"}));
    }

    void statusChangeResorts()
    {
        ContactListPage page;
        QSignalSpy resorted(&page, &ContactListPage::resorted);
        const auto chat = makeChat({"Ann", ChatStatus::RequestSent, 0, true, 0}, 3);
        page.addChat(chat);
        page.addChat(makeChat({"Bob", ChatStatus::Active, 0, true, 0}, 4));
        // Adding chats may itself cause sorting, so the count is taken after both are in and the
        // test asks for one more signal.
        const int before = resorted.count();
        chat->setStatus(ChatStatus::Active);
        // The signal is emitted by hand to tell the page that the chat has changed.
        emit chat->dataUpdated();
        QVERIFY(TestWait::forSignals(resorted, before + 1));
    }

    void openingARowNamesItsChat()
    {
        ContactListPage page;
        const auto chat = makeChat({"Ann", ChatStatus::Active, 0, true, 0}, 3);
        page.addChat(chat);
        QSignalSpy opened(&page, &ContactListPage::chatActivated);
        page.activateRow(0);
        // There is no row 5, and the call must be ignored, so the count below stays at 1.
        page.activateRow(5);
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened.at(0).at(0).value<QSharedPointer<Chat>>(), chat);
    }

    // The server is asked only with two characters or more; its answers sit
    // on top as rows of new chats, are ignored once the search is over, and
    // go when the line is emptied.
    void serverSearchResults()
    {
        ContactListPage page;
        page.setServerReachable(true);
        // A child widget reports itself visible only when its window is shown, and the button's
        // visibility is checked below.
        page.show();
        page.addChat(makeChat({"Anna", ChatStatus::Active, 0, true, 0}, 3));
        auto* search = page.findChild<QLineEdit*>(QStringLiteral("searchLine"));
        QSignalSpy asked(&page, &ContactListPage::serverSearchRequested);
        QPushButton* button = nullptr;
        // The button is found by its label before any search starts, since the label changes to
        // "Searching..." while an answer is awaited.
        for (QPushButton* b : page.findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Search in Varno"))
                button = b;
        QVERIFY(button);

        search->setText(QStringLiteral("a"));
        QVERIFY(button->isVisible());
        // One character is too short: the button is visible, but a click neither asks the server
        // nor starts a search.
        button->click();
        QCOMPARE(asked.count(), 0);
        QVERIFY(!page.isServerSearchActive());

        search->setText(QStringLiteral("an"));
        button->click();
        QCOMPARE(asked.count(), 1);
        QCOMPARE(asked.at(0).at(0).toString(), QStringLiteral("an"));
        QCOMPARE(button->text(), QStringLiteral("Searching..."));

        auto found = QSharedPointer<User>::create();
        found->setId(900);
        found->setLogin(QStringLiteral("annika"));
        page.showSearchResults({found});
        QCOMPARE(button->text(), QStringLiteral("Search in Varno"));
        QCOMPARE(page.list()->count(), 2);
        const auto* top = dynamic_cast<ContactListWidgetItem*>(page.list()->item(0));
        QCOMPARE(top->getChat()->getStatus(), ChatStatus::Initial);
        // The user found has no nickname, so the login appears both as the name and in the
        // brackets.
        QCOMPARE(top->text(), QStringLiteral("annika  (annika) "));
        QVERIFY(!(top->flags() & Qt::ItemIsEditable));

        // An edit asks again 300 ms later; a new answer replaces the rows.
        search->setText(QStringLiteral("ann"));
        QVERIFY(TestWait::forSignals(asked, 2));
        QCOMPARE(asked.last().at(0).toString(), QStringLiteral("ann"));
        // The same user twice gives two rows, as results are not merged. With Anna that makes 3;
        // had the earlier result stayed, there would be 4.
        page.showSearchResults({found, found});
        QCOMPARE(page.list()->count(), 3);

        search->clear();
        // No waiting here: the result rows must be gone by the time clear returns.
        QCOMPARE(shownNames(page.list()), (QStringList{"Anna"}));
        QVERIFY(!button->isVisible());
        // An answer that arrives after the search has ended adds no row.
        page.showSearchResults({found});
        QCOMPARE(page.list()->count(), 1);
    }

    void keysOnTheSearchLine_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        // Rows from the top: Bob, Ann, Abe (all active, by activity).
        QTest::newRow("up to the row above") << int(Qt::Key_Up) << "" << 2 << 1;
        // Row -1 means that no row is current; going up then starts from the bottom.
        QTest::newRow("up from nothing takes the last") << int(Qt::Key_Up) << "" << -1 << 2;
        QTest::newRow("up on the first stays") << int(Qt::Key_Up) << "" << 0 << 0;
        // The filter "b" keeps Bob and Abe and hides Ann in the middle, so the step goes from 2
        // straight to 0.
        QTest::newRow("up skips hidden rows") << int(Qt::Key_Up) << "b" << 2 << 0;
        // With "an" only Ann in row 1 is shown. Going up finds nothing visible and ends on row 0
        // though it is hidden, while going down returns to row 1.
        QTest::newRow("up with only hidden above ends on the first") << int(Qt::Key_Up) << "an" << 1 << 0;
        QTest::newRow("down to the row below") << int(Qt::Key_Down) << "" << 0 << 1;
        QTest::newRow("down skips hidden rows") << int(Qt::Key_Down) << "b" << 0 << 2;
        QTest::newRow("down with only hidden below goes back") << int(Qt::Key_Down) << "an" << 1 << 1;
    }

    void keysOnTheSearchLine()
    {
        QFETCH(int, key);
        QFETCH(QString, filter);
        QFETCH(int, from);
        QFETCH(int, to);
        ContactListPage page;
        page.show();
        page.addChat(makeChat({"Bob", ChatStatus::Active, 0, true, 30}, 3));
        page.addChat(makeChat({"Ann", ChatStatus::Active, 0, true, 20}, 4));
        page.addChat(makeChat({"Abe", ChatStatus::Active, 0, true, 10}, 5));
        page.sort();
        QCOMPARE(shownNames(page.list()), (QStringList{"Bob", "Ann", "Abe"}));
        for (int i = 0; i < 3; ++i) // a filter of our own, so the order stays
            page.list()->item(i)->setHidden(!page.list()->item(i)->text().contains(filter, Qt::CaseInsensitive));
        // The search line stays empty here, because typing the filter would also sort the rows by
        // match and the row numbers in the table would no longer fit.
        auto* search = page.findChild<QLineEdit*>(QStringLiteral("searchLine"));
        search->setFocus();
        page.activateWindow();
        // Focus arrives only once the window system has activated the window, so the test waits
        // for it before sending the key.
        QTRY_VERIFY(search->hasFocus());
        page.list()->setCurrentRow(from);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        // The key counts as handled even when the current row does not move, as in the case that
        // stays on the first row.
        QVERIFY(page.handleKey(&press));
        QCOMPARE(page.list()->currentRow(), to);
    }

    // Enter opens the selected rows; with nothing shown it asks the server.
    void enterOpensOrSearches()
    {
        ContactListPage page;
        page.setServerReachable(true);
        page.show();
        page.addChat(makeChat({"Ann", ChatStatus::Active, 0, true, 0}, 3));
        auto* search = page.findChild<QLineEdit*>(QStringLiteral("searchLine"));
        search->setFocus();
        page.activateWindow();
        QTRY_VERIFY(search->hasFocus());
        QSignalSpy open(&page, &ContactListPage::openSelectedRequested);
        QSignalSpy asked(&page, &ContactListPage::serverSearchRequested);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        search->setText(QStringLiteral("an"));
        QVERIFY(page.handleKey(&enter));
        QCOMPARE(open.count(), 1);
        // "zz" matches no contact, so Enter turns into a server search; its two characters are
        // just enough for a request.
        search->setText(QStringLiteral("zz"));
        QVERIFY(page.handleKey(&enter));
        QCOMPARE(open.count(), 1);
        QCOMPARE(asked.count(), 1);
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // Escape on a filled search line is handled by the page and empties the line.
        QVERIFY(page.handleKey(&escape));
        QVERIFY(search->text().isEmpty());
    }
};

// The class is declared in a .cpp file, so moc's code for it is included below, after the class is
// complete.
VARNO_REGISTER_TEST(TestContactList)
#include "tst_contactlist.moc"
