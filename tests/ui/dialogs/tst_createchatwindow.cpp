/*
 * Feeds in-memory dialogues and a group to a CreateChatWindow through addItem and checks which
 * contacts it offers, how they are picked and what it emits on accept. The free helpers find the
 * child widgets by object name, read rows and chosen buttons, and imitate a click on a row, so
 * most tests run without showing the window. The own user id is static state in User, which is why
 * it is set before each test and reset after it. The last tests check the title rules, first on
 * the validator alone and then by typing into the field.
 */
#include "model/Chat.h"
#include "model/User.h"
#include "tests/support/TestRegistry.h"
#include "tests/support/Waits.h"
#include "ui/dialogs/ChatTitleValidator.h"
#include "ui/dialogs/CreateChatWindow.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {

// The chat id is the user id plus 1000, so bob's user id 7 goes with chat id 1007. A window that
// mixed up the two ids would fail the comparisons below.
QSharedPointer<Chat> dialogue(quint32 userId, const QString& name, ChatStatus status = ChatStatus::Active)
{
    auto user = QSharedPointer<User>::create();
    user->setId(userId);
    user->setLogin(name);
    auto chat = QSharedPointer<Chat>::create(user);
    chat->setId(userId + 1000);
    chat->setStatus(status);
    return chat;
}

QListWidget* candidates(CreateChatWindow& w)
{
    return w.findChild<QListWidget*>(QStringLiteral("candidateList"));
}

// The names come from Qt::UserRole and are sorted, so expected lists must be alphabetical and say
// nothing about row order. A test that cares about order has to read the rows itself.
QStringList shown(CreateChatWindow& w)
{
    QStringList names;
    QListWidget* list = candidates(w);
    for (int i = 0; i < list->count(); ++i)
        if (!list->item(i)->isHidden())
            names << list->item(i)->data(Qt::UserRole).toString();
    names.sort();
    return names;
}

// Buttons count as chosen users when they carry an "id" property and are direct children of the
// window. isHidden() is asked instead of !isVisible(), because no child of a window that was never
// shown is visible.
QList<QPushButton*> chosen(CreateChatWindow& w)
{
    QList<QPushButton*> buttons;
    for (QPushButton* b : w.findChildren<QPushButton*>())
        if (b->property("id").isValid() && !b->isHidden() && b->parent() == &w)
            buttons << b;
    return buttons;
}

// Emits the list's clicked signal with the row's index, so no mouse position is needed and a row
// hidden by the search can be picked too. QFAIL records the failure but returns only from this
// helper; the calling test goes on.
void pick(CreateChatWindow& w, const QString& name)
{
    QListWidget* list = candidates(w);
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->data(Qt::UserRole).toString() == name) {
            emit list->clicked(list->model()->index(i, 0));
            return;
        }
    }
    QFAIL("no such row");
}

} // namespace

class TestCreateChatWindow : public QObject
{
    Q_OBJECT

private slots:
    void init() { User::setMyId(5); }
    void cleanup() { User::setMyId(0); }

    void offersOnlyOtherPeoplesDialogues()
    {
        CreateChatWindow w;
        // The list holds shared pointers, so both users outlive the temporary dialogues they are
        // taken from.
        auto group = QSharedPointer<Chat>::create(
            QList<QSharedPointer<User>>{dialogue(20, "x")->getParticipant(20), dialogue(21, "y")->getParticipant(21)});
        for (const auto& chat : {dialogue(1, "service"), dialogue(5, "me"), group, dialogue(7, "bob"), dialogue(8, "carol")})
            w.addItem(chat);
        // User 1, the own id 5 and the two-person group must all be left out, which leaves 7 and
        // 8.
        QCOMPARE(shown(w), (QStringList{"bob", "carol"}));
    }

    void pickedUsersBecomeAChat()
    {
        CreateChatWindow w;
        for (const auto& chat : {dialogue(9, "dave"), dialogue(7, "bob"), dialogue(8, "carol", ChatStatus::RequestSent)})
            w.addItem(chat);
        pick(w, "dave");
        pick(w, "bob");
        pick(w, "carol"); // not an active contact: stays in the list
        QCOMPARE(shown(w), QStringList{"carol"});
        QCOMPARE(chosen(w).size(), 2);
        w.findChild<QLineEdit*>(QStringLiteral("titleEdit"))->setText(QStringLiteral("  Our   plans "));
        QSignalSpy created(&w, &CreateChatWindow::createChat);
        w.accept();
        QCOMPARE(created.count(), 1);
        // The ids are expected in ascending order, not in picking order: 9 was picked before 7.
        QCOMPARE(created.at(0).at(0).value<QList<quint32>>(), (QList<quint32>{7, 9}));
        // Outer spaces go and inner runs shrink to one space.
        QCOMPARE(created.at(0).at(1).toString(), QStringLiteral("Our plans"));
        QCOMPARE(w.getIds(), (QList<quint32>{7, 9}));
        QCOMPARE(w.result(), int(QDialog::Accepted));
        // deleteLater() takes effect only when its event is delivered. No event loop runs here, so
        // the events are sent by hand before the remaining buttons are counted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(chosen(w).isEmpty());
        // Accepting also resets the window: the picked users are back in the list and the title is
        // empty, ready for the next chat.
        QCOMPARE(shown(w), (QStringList{"bob", "carol", "dave"}));
        QVERIFY(w.findChild<QLineEdit*>(QStringLiteral("titleEdit"))->text().isEmpty());
    }

    void nothingPickedKeepsTheDialogOpen()
    {
        CreateChatWindow w;
        w.addItem(dialogue(7, "bob"));
        // Without show() the isVisible() check below would fail whatever accept() did.
        w.show();
        QSignalSpy created(&w, &CreateChatWindow::createChat);
        w.accept();
        QVERIFY(w.isVisible());
        QCOMPARE(created.count(), 0);
    }

    void chosenButtonReturnsTheUser()
    {
        CreateChatWindow w;
        w.addItem(dialogue(7, "bob"));
        // No name contains "zzz", so the search alone would keep bob out of sight.
        w.findChild<QLineEdit*>(QStringLiteral("searchLine"))->setText(QStringLiteral("zzz"));
        pick(w, "bob");
        QCOMPARE(chosen(w).size(), 1);
        chosen(w).first()->click();
        QCOMPARE(shown(w), QStringList{"bob"}); // back whatever the search text
        // No deferred deletion is run here, so the clicked button must be hidden or gone at once.
        QVERIFY(chosen(w).isEmpty());
    }

    void searchAndExclusionHideRows_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QList<quint32>>("excluded");
        QTest::addColumn<QStringList>("visible");
        QTest::newRow("all") << "" << QList<quint32>{} << QStringList{"bob", "bobby", "carol"};
        QTest::newRow("by text") << "bob" << QList<quint32>{} << QStringList{"bob", "bobby"};
        QTest::newRow("members excluded") << "" << QList<quint32>{7} << QStringList{"bobby", "carol"};
        // "bob" matches bob and bobby, and excluding id 7 then takes bob away, so one row is left.
        QTest::newRow("both") << "bob" << QList<quint32>{7} << QStringList{"bobby"};
    }

    void searchAndExclusionHideRows()
    {
        QFETCH(QString, search);
        QFETCH(QList<quint32>, excluded);
        QFETCH(QStringList, visible);
        // With true as the second argument the window has its title field hidden, as the last
        // check confirms. The exclusion is set after the rows are added, so it has to reach
        // existing rows.
        CreateChatWindow w(nullptr, true);
        for (const auto& chat : {dialogue(7, "bob"), dialogue(8, "bobby"), dialogue(9, "carol")})
            w.addItem(chat);
        w.setExcludedIds(excluded);
        w.findChild<QLineEdit*>(QStringLiteral("searchLine"))->setText(search);
        QCOMPARE(shown(w), visible);
        QVERIFY(w.findChild<QLineEdit*>(QStringLiteral("titleEdit"))->isHidden());
    }

    void reloadKeepsTheChosen()
    {
        CreateChatWindow w;
        w.addItem(dialogue(7, "bob"));
        w.addItem(dialogue(8, "carol"));
        pick(w, "bob");
        // clear() takes away rows and buttons but not the memory of who was picked: when user 7 is
        // added again he returns as a button, while carol returns as a row.
        w.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(chosen(w).isEmpty());
        w.addItem(dialogue(7, "bob"));
        w.addItem(dialogue(8, "carol"));
        QCOMPARE(shown(w), QStringList{"carol"});
        QCOMPARE(chosen(w).size(), 1);
        QCOMPARE(chosen(w).first()->property("id").toUInt(), 7u);
    }

    // A contact list's rebuild hands every contact to the hidden dialog one
    // by one: nothing is sorted until the dialog shows, and a user handed
    // over again keeps one row.
    void hiddenListSortsWhenShown()
    {
        CreateChatWindow w;
        QListWidget* list = candidates(w);
        // The list's model emits layoutChanged when it is sorted, so the spy counts sorts.
        QSignalSpy sorts(list->model(), &QAbstractItemModel::layoutChanged);
        const QStringList names{"ann", "bob", "carol", "dave", "eve"};
        for (int i = 0; i < names.size(); ++i) {
            auto chat = dialogue(quint32(10 + i), names.at(i));
            chat->setLastActive(quint64(i + 1)); // the later, the higher
            w.addItem(chat);
        }
        // Carol's activity rises from 3 to 99 while her row stays the same one. The order on
        // showing is therefore 99, 5, 4, 2, 1: carol, eve, dave, bob, ann.
        auto again = dialogue(12, "carol");
        again->setLastActive(99);
        w.addItem(again);
        QCOMPARE(list->count(), names.size());
        QCOMPARE(sorts.count(), 0);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w, TestWait::kEvent));
        QCOMPARE(sorts.count(), 1);
        QStringList order;
        for (int i = 0; i < list->count(); ++i)
            order << list->item(i)->data(Qt::UserRole).toString();
        QCOMPARE(order, (QStringList{"carol", "eve", "dave", "bob", "ann"}));
        auto fred = dialogue(20, "fred");
        fred->setLastActive(50);
        w.addItem(fred); // shown: sorted at once
        QCOMPARE(sorts.count(), 2);
        // Activity 50 falls between carol's 99 and eve's 5, hence row 1.
        QCOMPARE(list->item(1)->data(Qt::UserRole).toString(), QStringLiteral("fred"));
    }

    void titlesKeepToTheirCharacters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("acceptable");
        QTest::newRow("latin") << "Tea time, 5 (or 6) @home #1 [a-b]_+." << true;
        QTest::newRow("cyrillic") << "Чай и кофе Ёё" << true;
        QTest::newRow("markup") << "<b>x</b>" << false;
        QTest::newRow("ampersand") << "Tom & Jerry" << false;
        QTest::newRow("other script") << "茶" << false;
        QTest::newRow("70 characters") << QString(70, QLatin1Char('a')) << true;
        QTest::newRow("71 characters") << QString(71, QLatin1Char('a')) << false;
    }

    void titlesKeepToTheirCharacters()
    {
        QFETCH(QString, text);
        QFETCH(bool, acceptable);
        ChatTitleValidator validator;
        int position = 0;
        // Intermediate and Invalid both count as a refusal here.
        QCOMPARE(validator.validate(text, position) == QValidator::Acceptable, acceptable);
    }

    void titleFieldRefusesWhatDoesNotFit()
    {
        CreateChatWindow w;
        auto* title = w.findChild<QLineEdit*>(QStringLiteral("titleEdit"));
        // Keys arrive one at a time, so each refused character (<, >, & and /) is dropped alone
        // and the rest of the text stays.
        QTest::keyClicks(title, QStringLiteral("Tea <b>& more</b>"));
        QCOMPARE(title->text(), QStringLiteral("Tea b moreb"));
    }
};

VARNO_REGISTER_TEST(TestCreateChatWindow)
#include "tst_createchatwindow.moc"
