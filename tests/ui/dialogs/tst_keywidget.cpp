/*
 * Checks the panel on which two people compare keys, and the list of group members still to be
 * verified. The panel shows the own key and the contact's key combined by XOR, so both sides read
 * the same digits. The own key is static in User: it is set before each test and cleared after it,
 * and a test that needs another one has to change it before calling setUser. Labels and buttons
 * are found by object name or type, and the results are read from texts, visibility and signals.
 */
#include "model/Chat.h"
#include "model/User.h"
#include "tests/support/BoxAnswer.h"
#include "tests/support/TestRegistry.h"
#include "ui/dialogs/GroupChatVerifyWidget.h"
#include "ui/dialogs/KeyWidget.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextBrowser>
#include <QtTest>

namespace {

// Two different keys of 64 hex digits, 32 bytes each. Their first bytes are 00 and 0f, so the
// shared text begins with 0f.
const QString kMine = QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
const QString kTheirs = QStringLiteral("0f0e0d0c0b0a09080706050403020100f0e0d0c0b0a090807060504030201000");

// Builds a contact in memory, untrusted unless asked otherwise. An empty key stands for a contact
// who has none.
QSharedPointer<User> contact(quint32 id, const QString& login, const QString& key, bool trusted = false)
{
    auto user = QSharedPointer<User>::create();
    user->setId(id);
    user->setLogin(login);
    user->setSigningKey(key);
    user->setTrusted(trusted);
    return user;
}

// Gives null if no child of type T carries the name, so the object names set in the widgets have
// to stay in step with the tests.
template <typename T>
T* part(QWidget& w, const char* name)
{
    return w.findChild<T*>(QString::fromLatin1(name));
}

} // namespace

class TestKeyWidget : public QObject
{
    Q_OBJECT

private slots:
    void init() { User::setMySigningKey(kMine); }
    void cleanup() { User::setMySigningKey(QString()); }

    void equalKeysGiveFourLinesOfZeroPairs()
    {
        // With the same key on both sides each byte is combined with itself and gives 00.
        User::setMySigningKey(kTheirs);
        KeyWidget panel;
        panel.setUser(contact(7, QStringLiteral("bob"), kTheirs));
        // Eight bytes a line with a wider gap after the fourth; four such lines hold the 32 bytes.
        const QString line = QStringLiteral("00 00 00 00   00 00 00 00");
        QCOMPARE(part<QLabel>(panel, "keyLabel")->text(), QStringList({line, line, line, line}).join(QLatin1Char('\n')));
        // The panel is tall enough for all four lines and the wrapped texts.
        panel.show();
        for (const char* name : {"keyLabel", "trustButton"}) {
            auto* w = part<QWidget>(panel, name);
            // A layout with too little room would squeeze the widget below the height it asks for.
            QVERIFY2(w->height() >= w->sizeHint().height(), name);
        }
    }

    void bothSidesSeeTheSameText()
    {
        KeyWidget mine;
        mine.setUser(contact(7, QStringLiteral("bob"), kTheirs));
        // From here on the same process plays the other side. The first panel has to keep the text
        // it got in setUser: made anew now, it would be all zeros.
        User::setMySigningKey(kTheirs);
        KeyWidget theirs;
        theirs.setUser(contact(8, QStringLiteral("alice"), kMine));
        const QString text = part<QLabel>(mine, "keyLabel")->text();
        // Three breaks make four lines.
        QCOMPARE(text.count(QLatin1Char('\n')), 3);
        QCOMPARE(text, part<QLabel>(theirs, "keyLabel")->text());
        QCOMPARE(text, text.toUpper());
    }

    void pastedTextIsCompared_data()
    {
        QTest::addColumn<QString>("paste");
        QTest::addColumn<QString>("result");
        // Works out the shared text independently of the panel, so the rows do not just compare
        // the widget with itself.
        QByteArray mixed = QByteArray::fromHex(kMine.toLatin1());
        const QByteArray theirs = QByteArray::fromHex(kTheirs.toLatin1());
        // Byte 0 is 00 ^ 0f = 0f, byte 1 is 11 ^ 0e = 1f.
        for (int i = 0; i < mixed.size(); ++i)
            mixed[i] = char(mixed.at(i) ^ theirs.at(i));
        const QString shared = QString::fromLatin1(mixed.toHex());
        const QString grouped = KeyWidget::groupKeyText(shared);
        QTest::newRow("as shown") << grouped.toUpper() << "The keys match";
        QTest::newRow("lower case") << grouped << "The keys match";
        QTest::newRow("no spaces") << shared << "The keys match";
        // Pasting through another program can change the line ends, so extra white space must not
        // count as a difference. The copy leaves grouped itself unchanged.
        QTest::newRow("other line breaks") << QString(grouped).replace(QLatin1Char('\n'), QLatin1String("\r\n ")) << "The keys match";
        // The shared text begins with 0, so putting f there is sure to change it.
        QTest::newRow("one digit off") << QString(shared).replace(0, 1, QLatin1String("f")) << "The keys do not match";
        // 32 of the 64 digits, all correct: a matching beginning is not a match.
        QTest::newRow("half of it") << shared.left(32) << "The keys do not match";
        QTest::newRow("no digits at all") << "just words" << "The keys do not match";
        // An emptied field takes the verdict away instead of reporting a mismatch.
        QTest::newRow("cleared") << "" << "";
    }

    void pastedTextIsCompared()
    {
        QFETCH(QString, paste);
        QFETCH(QString, result);
        KeyWidget panel;
        panel.setUser(contact(7, QStringLiteral("bob"), kTheirs));
        auto* edit = panel.findChild<QLineEdit*>();
        // QLineEdit signals a change only when the text differs. Without this first text, the
        // "cleared" row would set an empty field to empty and test nothing.
        edit->setText(QStringLiteral("x"));
        edit->setText(paste);
        QCOMPARE(part<QLabel>(panel, "compareResultLabel")->text(), result);
    }

    void noMatchWithoutAnOwnKey()
    {
        // Without an own key there is no key text: nothing pasted can match
        // it, and there is nothing to trust.
        User::setMySigningKey(QString());
        KeyWidget panel;
        panel.setUser(contact(7, QStringLiteral("bob"), kTheirs));
        QVERIFY(part<QLabel>(panel, "keyLabel")->text().isEmpty());
        panel.findChild<QLineEdit*>()->setText(QStringLiteral("no key here"));
        QCOMPARE(part<QLabel>(panel, "compareResultLabel")->text(), QStringLiteral("The keys do not match"));
        // isHidden() rather than isVisible(): the panel is not shown in this test, so isVisible()
        // would be false for every child, hidden on purpose or not.
        QVERIFY(part<QPushButton>(panel, "trustButton")->isHidden());
    }

    void copyGivesTheBareDigits()
    {
        KeyWidget panel;
        panel.setUser(contact(7, QStringLiteral("bob"), kTheirs));
        part<QPushButton>(panel, "copyButton")->click();
        const QString copied = QApplication::clipboard()->text();
        // Two digits for each of the 32 bytes.
        QCOMPARE(copied.size(), 64);
        // The label's text is grouped in lines and the copy is not, yet the two have to count as
        // the same key.
        QVERIFY(KeyWidget::sameKeyText(copied, part<QLabel>(panel, "keyLabel")->text()));
        QVERIFY(!copied.contains(QLatin1Char(' ')) && !copied.contains(QLatin1Char('\n')));
    }

    void contactWithoutAKeyGetsANotice()
    {
        KeyWidget panel;
        auto user = contact(7, QStringLiteral("bob"), QString());
        // The title uses the nickname, while the details below still give the login.
        user->setNickname(QStringLiteral("Bobby"));
        panel.setUser(user);
        QCOMPARE(part<QLabel>(panel, "titleLabel")->text(), QStringLiteral("Bobby hasn't updated to the latest version of Varno yet."));
        for (const char* name : {"trustButton", "copyButton"})
            QVERIFY(part<QWidget>(panel, name)->isHidden());
        QVERIFY(panel.findChild<QLineEdit*>()->isHidden());
        QVERIFY(part<QLabel>(panel, "keyLabel")->text().isEmpty());
        QVERIFY(panel.findChild<QTextBrowser*>()->toPlainText().contains(QStringLiteral("login: bob")));
    }

    void namesAreShownAsTyped()
    {
        KeyWidget panel;
        auto user = contact(7, QStringLiteral("<b>bob</b>"), kTheirs);
        // Read as HTML, the tag would vanish from the plain text and "&amp;" would shrink to "&".
        // Finding both unchanged shows that names are escaped before they are put into the
        // details.
        user->setNickname(QStringLiteral("<img src=x>&amp;"));
        panel.setUser(user);
        const QString info = panel.findChild<QTextBrowser*>()->toPlainText();
        QVERIFY2(info.contains(QStringLiteral("login: <b>bob</b>")), qPrintable(info));
        QVERIFY2(info.contains(QStringLiteral("Nickname: <img src=x>&amp;")), qPrintable(info));
    }

    void trustAsksFirst_data()
    {
        QTest::addColumn<int>("answer");
        // Number of trustClicked signals; it also decides whether the panel is expected to close.
        QTest::addColumn<int>("emitted");
        QTest::newRow("yes") << int(QMessageBox::Yes) << 1;
        QTest::newRow("no") << int(QMessageBox::No) << 0;
    }

    void trustAsksFirst()
    {
        QFETCH(int, answer);
        QFETCH(int, emitted);
        KeyWidget panel;
        panel.setUser(contact(7, QStringLiteral("bob"), kTheirs));
        panel.show();
        auto* trust = part<QPushButton>(panel, "trustButton");
        QVERIFY(trust->isVisible());
        // The contact has no nickname, so the login appears on the button.
        QVERIFY(trust->text().contains(QStringLiteral("bob's device")));
        QSignalSpy trusted(&panel, &KeyWidget::trustClicked);
        // The click is passed in as a function, since the question it opens has to be answered
        // while the click is still running. What comes back is the text of the question.
        const QString asked = BoxAnswer::answer(QMessageBox::StandardButton(answer), [&] { trust->click(); });
        QVERIFY(asked.startsWith(QStringLiteral("Are you sure the keys match?")));
        QCOMPARE(trusted.count(), emitted);
        // Yes closes the panel, No leaves it open to compare again.
        QCOMPARE(panel.isVisible(), emitted == 0);
    }

    void trustedContactComparesWithoutTrustButton()
    {
        KeyWidget panel;
        // Hidden before the contact is set: setUser must not bring the button back, though this
        // contact has a key.
        panel.hideTrustButton();
        panel.setUser(contact(7, QStringLiteral("bob"), kTheirs));
        QVERIFY(part<QPushButton>(panel, "trustButton")->isHidden());
        QVERIFY(!part<QLabel>(panel, "keyLabel")->text().isEmpty());
        QVERIFY(!panel.findChild<QLineEdit*>()->isHidden());
    }

    void memberListPutsUnverifiedFirst()
    {
        // The verified member stands first in the chat, so finding her last proves that the list
        // was sorted.
        auto carol = contact(3, QStringLiteral("carol"), kTheirs, true);
        auto dave = contact(4, QStringLiteral("dave"), kTheirs);
        auto erin = contact(5, QStringLiteral("erin"), kTheirs);
        auto keyless = contact(6, QStringLiteral("frank"), QString());
        auto chat = QSharedPointer<Chat>::create(QList<QSharedPointer<User>>{carol, dave, erin, keyless});
        chat->setId(40);
        chat->setChatName(QStringLiteral("<i>team</i>"));
        GroupChatVerifyWidget list(chat);
        const QList<QPushButton*> buttons = list.findChildren<QPushButton*>();
        // Four members but three buttons: the one without a key cannot be verified and is left
        // out.
        QCOMPARE(buttons.size(), 3);
        QCOMPARE(buttons.last()->text(), QStringLiteral("carol (Verified)"));
        QVERIFY(buttons.last()->styleSheet().contains(QStringLiteral("green")));
        // The two unverified members may come in either order; only their place before the
        // verified one is checked.
        for (QPushButton* b : buttons.mid(0, 2)) {
            QVERIFY(b->styleSheet().contains(QStringLiteral("black")));
            // The window has to be at least 50 pixels wider than the button needs, so that long
            // names are not cut.
            QVERIFY(list.minimumWidth() >= b->minimumSizeHint().width() + 50);
        }
        QVERIFY(list.findChild<QTextBrowser*>()->toPlainText().contains(QStringLiteral("Chat title: <i>team</i>")));
        QSignalSpy asked(&list, &GroupChatVerifyWidget::showVerifyWindow);
        buttons.first()->click();
        QCOMPARE(asked.count(), 1);
        QVERIFY(asked.at(0).at(0).value<QSharedPointer<User>>() != carol);
        // The second argument carries the position of the list window.
        QCOMPARE(asked.at(0).at(1).toPoint(), list.pos());
    }

    void memberListWithoutKeysIsEmpty()
    {
        auto chat = QSharedPointer<Chat>::create(QList<QSharedPointer<User>>{contact(3, "a", {}), contact(4, "b", {})});
        GroupChatVerifyWidget list(chat);
        QVERIFY(list.findChildren<QPushButton*>().isEmpty());
        // With no button to measure, the minimum width stays at Qt's default of 0.
        QCOMPARE(list.minimumWidth(), 0);
    }
};

VARNO_REGISTER_TEST(TestKeyWidget)
#include "tst_keywidget.moc"
