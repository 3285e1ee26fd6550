/*
 * Builds real ChatWindow objects around hand-made users, chats and messages, then checks what they
 * show and which signals they emit, with spies in the place of a server. Chat 10 is the dialogue,
 * usually with user 7, and chat 11 the group with users 7 and 8; the expected signal arguments
 * rest on these ids. Tests of the chat's status call updateChatData() to bring it into the
 * widgets, and setSignedIn() first where the controls must work. Tests that run JavaScript show
 * the window and wait for isPageReady() before they do.
 */
#include "model/Chat.h"
#include "model/Message.h"
#include "model/User.h"
#include "ui/chat/ChatWebWidget.h"
#include "ui/chat/ChatWindow.h"
#include "ui/chat/CustomTextEdit.h"
#include "ui/chat/ElidedButton.h"
#include "ui/chat/ElidedLabel.h"
#include "ui/chat/MemberList.h"
#include "ui/chat/ScrollTracker.h"

#include "tests/support/TestRegistry.h"

#include <QAbstractButton>
#include <QAction>
#include <QFile>
#include <QFontMetricsF>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTranslator>
#include <QWebFrame>
#include <QWebSettings>
#include <QtTest>
#include "tests/support/Waits.h"

namespace {
QSharedPointer<User> makeUser(quint32 id, const QString& login, bool keys = true)
{
    auto user = QSharedPointer<User>::create();
    user->setId(id);
    user->setLogin(login);
    // An active chat unlocks its input only for a partner with device keys, so the default gives
    // them. partnerWithoutDeviceKeysKeepsTheInputLocked takes them away again.
    if (keys) {
        user->setSigningKey(QString(64, QLatin1Char('a')));
        user->setKeys({{1, QStringLiteral("device key")}});
    }
    return user;
}

QSharedPointer<Chat> dialogue(const QSharedPointer<User>& partner, ChatStatus status)
{
    auto chat = QSharedPointer<Chat>::create(partner);
    chat->setId(10);
    chat->setStatus(status);
    return chat;
}

QSharedPointer<Chat> group(ChatStatus status)
{
    // The list names two users, yet the window counts three members, as oneMenuPerMemberButton
    // expects: the local user is one of them.
    auto chat = QSharedPointer<Chat>::create(QList<QSharedPointer<User>>{makeUser(7, QStringLiteral("bob")),
                                                                         makeUser(8, QStringLiteral("carol"))});
    chat->setId(11);
    chat->setChatName(QStringLiteral("Team"));
    chat->setStatus(status);
    return chat;
}

// The sender is the local user. The id is a local one, and the page builds its element names from
// it: message 5 is the element "5" and its status image "s5".
QSharedPointer<Message> ownMessage(quint64 id, const QByteArray& text, Message::Status status)
{
    auto m = QSharedPointer<Message>::create(id);
    m->setFromId(User::getMyId());
    m->setText(text);
    m->setDate(QDateTime::currentDateTime());
    m->setStatus(status, true);
    return m;
}

// Evaluates the code in the page's main frame and returns the value of its last expression. The
// page is made only when the window is first seen, so callers show the window and wait for
// isPageReady() first.
QVariant js(ChatWindow& window, const QString& code)
{
    return window.chatView()->page()->mainFrame()->evaluateJavaScript(code);
}
} // namespace

// Qt Test runs each test slot once for every row that the slot of the same name with the suffix
// _data adds, and once if there is no such slot.
class TestChatWindow : public QObject
{
    Q_OBJECT
private slots:
    void statusTable_data()
    {
        QTest::addColumn<bool>("isGroup");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("accept");  // shown buttons: "a" accept, "d" decline
        QTest::addColumn<QString>("label");    // the request label's text when shown, else empty
        QTest::addColumn<QString>("placeholder"); // %1 = the partner's name
        QTest::addColumn<bool>("locked");
        QTest::addColumn<int>("icon");

        // The %1 stays in the table; statusTable() puts the chat's name in before it compares.
        const QString notInList = QStringLiteral("%1 is not in your contact list. You cannot chat with them.");
        const QString notParticipant =
            QStringLiteral("You are not a participant of this chat, you won't be able to chat until then.");
        const int pending = ChatWindow::OfflinePending;
        // The numbers 0 to 6 are cast to ChatStatus, and each is tried for a dialogue and for a
        // group. Reordering that enum would silently give the rows another meaning.
        QTest::newRow("dialogue removed") << false << 0 << "a" << "Bob is not in your contact list" << notInList
                                          << true << int(ChatWindow::Inactive);
        QTest::newRow("dialogue declined") << false << 1 << "a" << "Bob declined your request"
                                           << "%1 declined your request. You cannot chat with them." << true
                                           << int(ChatWindow::Inactive);
        QTest::newRow("dialogue initial") << false << 2 << "a" << "Bob is not in your contact list" << notInList
                                          << true << pending;
        QTest::newRow("dialogue active") << false << 3 << "" << "" << "Enter a message" << false
                                         << int(ChatWindow::Offline);
        QTest::newRow("dialogue request sent") << false << 4 << "" << "You have already sent a request" << notInList
                                               << true << pending;
        QTest::newRow("dialogue request received")
            << false << 5 << "ad" << ""
            << "%1 is not in your contact list yet. Accept the request to start chatting." << true << pending;
        QTest::newRow("dialogue not in list") << false << 6 << "a" << "Bob is not in your contact list" << notInList
                                              << true << pending;

        const int groupIcon = ChatWindow::Group;
        // In the states 0, 2 and 6 a dialogue offers the accept button but a group offers none:
        // one can ask a person for contact, but not let oneself into a group. The icon of a group
        // changes only when it is removed.
        QTest::newRow("group removed") << true << 0 << "" << "You are not a participant of this chat"
                                       << notParticipant << true << int(ChatWindow::GroupRemoved);
        QTest::newRow("group declined") << true << 1 << "a" << "Team declined your request"
                                        << "%1 declined your request. You cannot chat with them." << true
                                        << groupIcon;
        QTest::newRow("group initial") << true << 2 << "" << "You are not a participant of this chat"
                                       << notParticipant << true << groupIcon;
        QTest::newRow("group active") << true << 3 << "" << "" << "Enter a message" << false << groupIcon;
        QTest::newRow("group request sent") << true << 4 << "" << "You have already sent a request" << notInList
                                            << true << groupIcon;
        QTest::newRow("group request received")
            << true << 5 << "ad" << ""
            << "%1 is not in your contact list yet. Accept the request to start chatting." << true << groupIcon;
        QTest::newRow("group not in list") << true << 6 << "" << "You are not a participant of this chat"
                                           << notParticipant << true << groupIcon;
    }

    void statusTable()
    {
        QFETCH(bool, isGroup);
        QFETCH(int, status);
        QFETCH(QString, accept);
        QFETCH(QString, label);
        QFETCH(QString, placeholder);
        QFETCH(bool, locked);
        QFETCH(int, icon);
        const QSharedPointer<Chat> chat = isGroup ? group(ChatStatus(status))
                                                  : dialogue(makeUser(7, QStringLiteral("Bob")), ChatStatus(status));
        ChatWindow window(chat);
        window.setSignedIn(true);
        window.updateChatData();
        // The window is not shown here, so isVisible() would be false for every child.
        // isVisibleTo() tells whether the button would appear if the window did.
        QCOMPARE(window.acceptButton()->isVisibleTo(&window), accept.contains(QLatin1Char('a')));
        QCOMPARE(window.declineButton()->isVisibleTo(&window), accept.contains(QLatin1Char('d')));
        // A hidden label counts as empty whatever text it still holds, which is how the table
        // writes it.
        QCOMPARE(window.requestLabel()->isVisibleTo(&window) ? window.requestLabel()->text() : QString(), label);
        // Calling arg() on a text without a place marker, such as "Enter a message", would make Qt
        // print a warning, hence the check.
        if (placeholder.contains(QLatin1String("%1")))
            placeholder = placeholder.arg(chat->getUserName(chat->getUserId()));
        QCOMPARE(window.inputBox()->placeholderText(), placeholder);
        QCOMPARE(window.inputBox()->isLocked(), locked);
        QCOMPARE(int(window.activityIcon()), icon);
        QCOMPARE(window.addUserButton()->isVisibleTo(&window), isGroup);
        // Members can be added in the states 1, 3, 4 and 5. In the other three the button is still
        // visible but disabled.
        if (isGroup)
            QCOMPARE(window.addUserButton()->isEnabled(), status != int(ChatStatus::Removed) && status != 2 &&
                                                               status != 6);
    }

    // Every widget a window makes goes with it, the hidden ones outside any layout too.
    void windowLeavesNoWidgetBehind_data()
    {
        QTest::addColumn<bool>("isGroup");
        QTest::newRow("dialogue") << false;
        QTest::newRow("group") << true;
    }

    void windowLeavesNoWidgetBehind()
    {
        QFETCH(bool, isGroup);
        const QSharedPointer<Chat> chat =
            isGroup ? group(ChatStatus::Active) : dialogue(makeUser(7, QStringLiteral("Bob")), ChatStatus::Active);
        // allWidgets() counts widgets without a parent too, so one that the window made but never
        // placed or deleted would raise the second count.
        const int before = QApplication::allWidgets().size();
        {
            ChatWindow window(chat);
            window.updateChatData();
        }
        QCOMPARE(QApplication::allWidgets().size(), before);
    }

    void partnerWithoutDeviceKeysKeepsTheInputLocked()
    {
        auto partner = makeUser(7, QStringLiteral("Bob"));
        partner->setKeys({});
        ChatWindow window(dialogue(partner, ChatStatus::Active));
        window.setSignedIn(true);
        window.updateChatData();
        // A direct request to unlock must not win over the missing keys.
        window.enableInput();
        QVERIFY(window.inputBox()->isLocked());
        QVERIFY(window.inputBox()->placeholderText().startsWith(QStringLiteral("Bob hasn't updated")));
        // The chat shares this user object, so the new keys are seen without another
        // updateChatData().
        partner->setKeys({{1, QStringLiteral("device key")}});
        window.enableInput();
        QVERIFY(!window.inputBox()->isLocked());
    }

    void requestButtonsConnectOnce()
    {
        ChatWindow window(dialogue(makeUser(7, QStringLiteral("Bob")), ChatStatus::RequestReceived));
        window.setSignedIn(true);
        window.show();
        // Refreshed twice on purpose: if each refresh connected the buttons again, one click below
        // would emit its signal twice.
        window.updateChatData();
        window.updateChatData();
        QSignalSpy adds(&window, &ChatWindow::sendAddRequest);
        QSignalSpy declines(&window, &ChatWindow::deleteContact);
        window.acceptButton()->click();
        QCOMPARE(adds.count(), 1);
        // The two signals carry different ids: accepting names the partner, 7, while declining
        // names the chat, 10.
        QCOMPARE(adds.at(0).at(0).toUInt(), 7u);
        window.declineButton()->click();
        QCOMPARE(declines.count(), 1);
        QCOMPARE(declines.at(0).at(0).toUInt(), 10u);
        // Declining also hides the window, which is why the test had to show it first.
        QVERIFY(!window.isVisible());
    }

    // What the request bar and the member editing ask goes to the server at
    // once or never: while the account is not signed in they are off, say
    // why, and a click asks nothing; signed in again, they work.
    void serverRequestsWaitForTheSignIn_data()
    {
        QTest::addColumn<bool>("isGroup");
        QTest::addColumn<int>("status");
        QTest::newRow("contact request") << false << int(ChatStatus::RequestReceived);
        QTest::newRow("declined request") << false << int(ChatStatus::RequestDeclined);
        QTest::newRow("not in the list") << false << int(ChatStatus::NotInList);
        QTest::newRow("group") << true << int(ChatStatus::Active);
    }

    void serverRequestsWaitForTheSignIn()
    {
        QFETCH(bool, isGroup);
        QFETCH(int, status);
        const QSharedPointer<Chat> chat =
            isGroup ? group(ChatStatus(status)) : dialogue(makeUser(7, QStringLiteral("Bob")), ChatStatus(status));
        ChatWindow window(chat);
        window.updateChatData();
        window.show();
        // clickAll() skips buttons that are not visible, so with an unshown window the checks for
        // no signal would prove nothing.
        QVERIFY(QTest::qWaitForWindowExposed(&window, TestWait::kEvent));
        QSignalSpy adds(&window, &ChatWindow::sendAddRequest);
        QSignalSpy declines(&window, &ChatWindow::deleteContact);
        QSignalSpy removals(&window, &ChatWindow::deleteUsersFromChat);
        QSignalSpy addMembers(&window, &ChatWindow::needShowAddUserDialog);
        const auto controls = [&window, isGroup] {
            QList<QWidget*> widgets;
            if (isGroup)
                widgets << window.addUserButton();
            else
                widgets << window.acceptButton() << window.declineButton();
            return widgets;
        };
        // Gives the first entry of the first member's menu, or null while the button, its menu or
        // the entry is not there yet, so that the caller can poll it.
        const auto removal = [&window]() -> QAction* {
            const QList<QPushButton*> members = window.memberList()->buttons();
            QMenu* menu = members.isEmpty() ? nullptr : members.first()->findChild<QMenu*>();
            return menu && !menu->actions().isEmpty() ? menu->actions().first() : nullptr;
        };
        const auto clickAll = [&] {
            // A hidden button is passed over because click() would work on it all the same. In the
            // declined and not-in-list rows that leaves only the accept button.
            for (QWidget* control : controls())
                if (auto* button = qobject_cast<QAbstractButton*>(control); button && button->isVisible())
                    button->click();
        };
        // Off, on and off again checks the change in both directions, and leaves the window signed
        // out for the clicks that follow.
        for (const bool signedIn : {false, true, false}) {
            if (signedIn)
                window.setSignedIn(true);
            else
                window.onDisconnected();
            // A refresh comes after every change, so updateChatData() must not enable again what
            // the disconnection has just disabled.
            window.updateChatData();
            for (QWidget* control : controls()) {
                QCOMPARE(control->isEnabled(), signedIn);
                QCOMPARE(control->toolTip(), signedIn ? QString() : QStringLiteral("Varno is offline"));
            }
            if (isGroup) {
                // The member buttons need not exist as soon as updateChatData() returns, so this
                // polls. The message names the reason if they never come.
                QTRY_VERIFY2(removal(), "no member button with its menu");
                QCOMPARE(removal()->isEnabled(), signedIn);
            }
        }
        clickAll();
        // click() does nothing on a disabled button, so none of the four signals may have come.
        // The sum is enough, as no count can be negative.
        QCOMPARE(adds.count() + declines.count() + removals.count() + addMembers.count(), 0);
        window.setSignedIn(true);
        window.updateChatData();
        clickAll();
        if (isGroup) {
            QCOMPARE(addMembers.count(), 1);
        } else {
            QCOMPARE(adds.count(), 1);
            // Only a received request shows the decline button; in the other two dialogue rows it
            // is hidden and was not clicked.
            QCOMPARE(declines.count(), status == int(ChatStatus::RequestReceived) ? 1 : 0);
        }
    }

    // The request buttons of a 400 px window hold their whole texts in
    // every language, under the program's style sheet.
    void requestButtonsWholeInEveryLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << QStringLiteral("en");
        QTest::newRow("ru") << QStringLiteral("ru");
    }

    void requestButtonsWholeInEveryLanguage()
    {
        QFETCH(QString, language);
        QTranslator translator;
        QVERIFY(translator.load(QStringLiteral(":/varno_%1.qm").arg(language)));
        // Installed before the window is built, so that the window takes its texts from this
        // translation.
        QCoreApplication::installTranslator(&translator);
        QFile style(QStringLiteral(":/qss/mainstyle.css"));
        QVERIFY(style.open(QIODevice::ReadOnly));
        // The style sheet belongs to the whole application and would change how later tests draw,
        // so the previous one is kept and put back.
        const QString previousStyle = qApp->styleSheet();
        qApp->setStyleSheet(QString::fromUtf8(style.readAll()));
        // Cut texts are collected instead of checked in the loop: a failing QVERIFY2 returns at
        // once and would skip the restoring below.
        QStringList cut;
        {
            ChatWindow window(dialogue(makeUser(7, QStringLiteral("Bob")), ChatStatus::RequestReceived));
            window.setSignedIn(true);
            window.updateChatData();
            window.resize(400, 600);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            for (ElidedButton* button : {window.acceptButton(), window.declineButton()}) {
                button->grab(); // paints: the button now holds the text it shows
                // A button too narrow for its text holds a shortened one after painting, so any
                // difference from the full text means it was cut.
                if (button->text() != button->fullText())
                    cut << button->fullText() + QStringLiteral(" -> ") + button->text();
            }
        }
        qApp->setStyleSheet(previousStyle);
        QCoreApplication::removeTranslator(&translator);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral(", "))));
    }

    void namesArePlainText()
    {
        // Read as rich text, this name would show a bold Eve and a single ampersand. As plain text
        // every character stays.
        const QString name = QStringLiteral("<b>Eve</b> &amp;");
        ChatWindow window(dialogue(makeUser(7, name), ChatStatus::Removed));
        window.updateChatData();
        QCOMPARE(window.titleLabel()->fullText(), name);
        QCOMPARE(window.windowTitle(), name);
        // The cast gives both elements the type QLabel*, without which the type of the braced list
        // could not be deduced.
        for (QLabel* label : {static_cast<QLabel*>(window.titleLabel()), window.requestLabel()})
            QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(window.requestLabel()->text(), name + QStringLiteral(" is not in your contact list"));
    }

    void oneMenuPerMemberButton()
    {
        ChatWindow window(group(ChatStatus::Active));
        window.setSignedIn(true);
        // Three refreshes of the same members; buttons or menus left from an earlier one would
        // show up in the counts below.
        window.updateChatData();
        window.updateChatData();
        window.updateChatData();
        // Polled, because the list may reach its final two buttons only after events have run. The
        // local user gets no button, although the label counts three users.
        QTRY_COMPARE(window.memberList()->findChildren<QPushButton*>().size(), 2);
        QCOMPARE(window.memberList()->findChildren<QMenu*>().size(), 2);
        QCOMPARE(window.membersButton()->fullText(), QStringLiteral("    Number of users: 3"));
        QSignalSpy removals(&window, &ChatWindow::deleteUsersFromChat);
        // The second button is for carol, user 8, so the signal has to name 8 and the group's id,
        // 11.
        QMenu* menu = window.memberList()->buttons().at(1)->findChild<QMenu*>();
        menu->actions().at(0)->trigger();
        QCOMPARE(removals.count(), 1);
        QCOMPARE(removals.at(0).at(0).value<QList<qint64>>(), QList<qint64>{8});
        QCOMPARE(removals.at(0).at(1).toLongLong(), 11ll);
    }

    void theInspectorGoesWithTheWindow()
    {
        // A QPointer turns null when its object is destroyed, so it can be asked after the block
        // whether the inspector went with the window.
        QPointer<QWebInspector> inspector;
        {
            ChatWindow window(group(ChatStatus::Active));
            window.showInspector();
            window.showInspector();
            inspector = window.inspector();
            QVERIFY(inspector);
        }
        QVERIFY(inspector.isNull());
    }

    void sendFailureAndUnverifiedSenderAreMarked()
    {
        ChatWindow window(dialogue(makeUser(7, QStringLiteral("Bob")), ChatStatus::Active));
        window.updateChatData();
        // Everything up to the status error happens while there is no page, so the window must
        // keep the messages and their marks until it makes one.
        window.addMessage(ownMessage(5, "mine", Message::Sending));
        auto theirs = QSharedPointer<Message>::create(6);
        theirs->setFromId(7);
        theirs->setText("forged?");
        theirs->setDate(QDateTime::currentDateTime());
        theirs->setStatus(Message::Delivered, true);
        // Only this flag brings the authenticity warning; the message is otherwise an ordinary
        // delivered one.
        theirs->setVerified(false);
        window.addMessage(theirs);
        window.onMessageStatusError(5);
        // The page is made when the window is first seen, with what came before.
        QVERIFY(!window.chatView()->hasPage());
        window.show();
        QTRY_VERIFY(window.chatView()->isPageReady());
        QCOMPARE(js(window, QStringLiteral("document.getElementById('s5').getAttribute('src')")).toString(),
                 QStringLiteral("qrc:/html/img/error.png"));
        QCOMPARE(js(window, QStringLiteral("document.getElementById('5').querySelector('.tooltip').textContent"))
                     .toString(),
                 QStringLiteral("Error: message not sent"));
        QCOMPARE(js(window, QStringLiteral("document.getElementById('6').querySelector('.tooltip').textContent"))
                     .toString(),
                 QStringLiteral("Authenticity of this message is not guaranteed because it is not signed or has "
                                "incorrect signature"));
        // Both messages are dated to the present moment, so they share one date line.
        QCOMPARE(js(window, QStringLiteral("document.querySelectorAll('.date').length")).toInt(), 1);
    }

    void serverIdAndStatusesReachThePage()
    {
        ChatWindow window(dialogue(makeUser(7, QStringLiteral("Bob")), ChatStatus::Active));
        window.show();
        window.addMessage(ownMessage(5, "mine", Message::Sending));
        // From here on the server's id, 900, names the message in status updates, while the page's
        // element keeps the local id and is still "s5" below.
        window.messageServerIdReceived(5, 900);
        window.messageStatusUpdated({{900, Message::Read}});
        window.messageStatusUpdated({{900, Message::Delivered}}); // Read stays
        // The updates came without waiting for the page, so they must reach it even if they were
        // sent before it was ready.
        QTRY_VERIFY(window.chatView()->isPageReady());
        QCOMPARE(js(window, QStringLiteral("document.getElementById('s5').getAttribute('src')")).toString(),
                 QStringLiteral("qrc:/html/img/read.png"));
    }

    void contentFont_data()
    {
        QTest::addColumn<QFont>("font");
        QTest::addColumn<QString>("css");
        QTest::addColumn<int>("pixels");
        // The page and the input field take pixels: at 96 dots per inch, 12 points are 12 * 96 /
        // 72 = 16 pixels.
        QFont plain(QStringLiteral("DejaVu Sans"), 12);
        QTest::newRow("12 points") << plain << "font-family:\"DejaVu Sans\";font-size:16px;" << 16;
        QFont italic = plain;
        italic.setItalic(true);
        italic.setUnderline(true);
        QTest::newRow("italic, underline")
            << italic << "font-family:\"DejaVu Sans\";font-size:16px;font-style: italic;text-decoration: underline ;"
            << 16;
        QFont oblique = plain;
        // Oblique is a style of its own beside italic and must reach the CSS under its own name.
        oblique.setStyle(QFont::StyleOblique);
        oblique.setUnderline(true);
        oblique.setBold(true);
        QTest::newRow("oblique, bold, underline")
            << oblique
            << "font-family:\"DejaVu Sans\";font-size:16px;font-weight: bold;font-style: oblique;"
               "text-decoration: underline ;"
            << 16;
    }

    void contentFont()
    {
        QFETCH(QFont, font);
        QFETCH(QString, css);
        QFETCH(int, pixels);
        ChatWindow window(group(ChatStatus::Active));
        window.setContentFont(font);
        QCOMPARE(window.inputBox()->font().pixelSize(), pixels);
        const QString url = window.chatView()->settings()->userStyleSheetUrl().toString();
        // The style reaches the page as a base64 data URL. The prefix is checked first, because
        // the rest is cut out by its length and decoded.
        const QString prefix = QStringLiteral("data:text/css;charset=utf-8;base64,");
        QVERIFY(url.startsWith(prefix));
        QCOMPARE(QString::fromUtf8(QByteArray::fromBase64(url.mid(prefix.size()).toLatin1())),
                 QStringLiteral("body {margin:0px; %1}\n").arg(css));
    }

    // The page draws its text in a family fontconfig knows, as wide as Qt
    // draws it in that face: Qt's generic names and a family missing here
    // would otherwise fall back to the page's serif default.
    void pageDrawsAnInstalledFamily_data()
    {
        QTest::addColumn<QString>("family");
        QTest::newRow("Qt's sans serif") << "Sans Serif";
        QTest::newRow("Qt's monospace") << "Monospace";
        QTest::newRow("installed") << "DejaVu Sans";
        QTest::newRow("in other letters") << "dejavu sans mono";
        QTest::newRow("not installed") << "No Such Face";
    }

    void pageDrawsAnInstalledFamily()
    {
        QFETCH(QString, family);
        QProcess list;
        list.start(QStringLiteral("fc-list"), {QStringLiteral(":"), QStringLiteral("family")});
        QVERIFY(list.waitForFinished(TestWait::kEvent));
        // fc-list prints one line per font, with the names of a family separated by commas when it
        // has several; each name counts as known.
        QStringList known;
        for (const QString& line : QString::fromUtf8(list.readAllStandardOutput()).split(QLatin1Char('\n')))
            known += line.split(QLatin1Char(','));
        QVERIFY(!known.isEmpty());

        ChatWindow window(dialogue(makeUser(7, QStringLiteral("Bob")), ChatStatus::Active));
        window.setContentFont(QFont(family, 15));
        window.show();
        QTRY_VERIFY(window.chatView()->isPageReady());
        const QString computed = js(window, QStringLiteral("getComputedStyle(document.body).fontFamily")).toString();
        // The computed value may carry quotes, which fc-list does not print. The comparison is
        // case-sensitive and takes the whole value, so the page has to name a single family in
        // fontconfig's own spelling, also for "dejavu sans mono".
        QString drawn = computed;
        drawn.remove(QLatin1Char('"')).remove(QLatin1Char('\''));
        QVERIFY2(known.contains(drawn), qPrintable(computed));
        // 15 points at 96 dots per inch are 15 * 96 / 72 = 20 pixels, the size the comparison face
        // gets below.
        QCOMPARE(js(window, QStringLiteral("getComputedStyle(document.body).fontSize")).toString(), QStringLiteral("20px"));
        // As wide as in that face: a fallback face would draw it otherwise.
        const QString sample = QStringLiteral("Hamburgefontsiv WWW iii 0123");
        // A span is as wide as its text, whereas a block element would take the width of the page.
        // The sample mixes wide and narrow letters and digits, so that another face gives a
        // clearly different sum.
        const double width = js(window, QStringLiteral("var s = document.createElement('span');"
                                                       "s.textContent = '%1'; document.body.appendChild(s);"
                                                       "s.getBoundingClientRect().width").arg(sample)).toDouble();
        QFont face(drawn);
        face.setPixelSize(20);
        const double expected = QFontMetricsF(face).horizontalAdvance(sample);
        // Qt and the page may round the letters' advances differently, so the widths may differ by
        // up to 2 pixels.
        QVERIFY2(qAbs(width - expected) <= 2.0, qPrintable(QStringLiteral("%1: %2 px, %3 px in Qt")
                                                              .arg(computed).arg(width).arg(expected)));
    }

    // F7 writes one debug line: the scroll the window tracks (taken from the
    // page at each paint of the view, and from the page's scroll reports),
    // then the page's own.
    void f7LogsTheTrackedScroll()
    {
        ChatWindow window(dialogue(makeUser(7, QStringLiteral("Bob")), ChatStatus::Active));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, TestWait::kEvent));
        QTRY_VERIFY(window.chatView()->isPageReady());
        // The body is stretched because an empty page has nowhere to scroll to.
        js(window, QStringLiteral("document.body.style.height = '5000px'; window.scrollTo(0, 1234);"));
        const QWebFrame* frame = window.chatView()->page()->mainFrame();
        QTRY_COMPARE(frame->scrollBarValue(Qt::Vertical), 1234);
        const int maximum = frame->scrollBarMaximum(Qt::Vertical);
        // With a maximum above 1234 the page was not stopped at its end, and the logged maximum
        // and value are different numbers that cannot be mistaken for each other.
        QVERIFY(maximum > 1234);
        // Asks for a paint, at which the tracker takes over the scroll from the page.
        window.chatView()->update();
        QTRY_COMPARE(window.scrollTracker()->value(), qint64(1234));
        QCOMPARE(window.scrollTracker()->maximum(), qint64(maximum));

        const QString line = QStringLiteral("scroll: tracked maximum %1 value %2, page maximum %3 value %4");
        // The expectation must stand before the key is sent. Qt Test also fails the test if the
        // announced line is never written.
        QTest::ignoreMessage(QtDebugMsg, qPrintable(line.arg(maximum).arg(1234).arg(maximum).arg(1234)));
        QTest::keyRelease(&window, Qt::Key_F7);
        // A scroll report the paints have not caught up with yet.
        window.scrollTracker()->noteScroll(10, 0, 99);
        QTest::ignoreMessage(QtDebugMsg, qPrintable(line.arg(99).arg(10).arg(maximum).arg(1234)));
        // Sent to the input field this time: the key has to work while the user is typing as well.
        QTest::keyRelease(window.inputBox(), Qt::Key_F7);
    }

    void closingLeavesItsState()
    {
        // Held by a pointer so that the test can destroy the window in the middle and look at what
        // it left behind.
        auto window = std::make_unique<ChatWindow>(group(ChatStatus::Active));
        window->inputBox()->setPlainText(QStringLiteral("unsent"));
        ChatWindowInfo info;
        connect(window.get(), &ChatWindow::closed, this, [&info](ChatWindowInfo i) { info = i; });
        // Nothing else closes the window, so the closed signal has to come during its destruction,
        // with the text and geometry still readable.
        window.reset();
        QCOMPARE(info.text, QStringLiteral("unsent"));
        QVERIFY(!info.isOpen);
        // The window was never shown, yet it must report a usable geometry.
        QVERIFY(!info.geometry.isEmpty());
    }

    // A history request of the chat ends failed: the window says messages are
    // missing after a failed catch-up or sync (one open then, or opened after
    // it), not after a failed page asked by scrolling or a failed search; the
    // next successful catch-up takes the notice back.
    void missingMessagesAreNoticed_data()
    {
        QTest::addColumn<int>("type");   // HistoryRequestType
        QTest::addColumn<bool>("openedAfter");
        QTest::addColumn<bool>("shown");
        QTest::newRow("a failed catch-up") << int(HistoryRequestType::NewMessages) << false << true;
        QTest::newRow("a failed sync") << int(HistoryRequestType::GapDownload) << false << true;
        QTest::newRow("a window opened after a failed catch-up") << int(HistoryRequestType::NewMessages) << true
                                                                 << true;
        QTest::newRow("a failed page asked by scrolling") << int(HistoryRequestType::Paging) << false << false;
        QTest::newRow("a failed search") << int(HistoryRequestType::TextSearch) << false << false;
    }

    void missingMessagesAreNoticed()
    {
        QFETCH(int, type);
        QFETCH(bool, openedAfter);
        QFETCH(bool, shown);
        const QSharedPointer<Chat> chat = dialogue(makeUser(7, QStringLiteral("Bob")), ChatStatus::Active);
        chat->setLastMessageId(20);
        std::unique_ptr<ChatWindow> window;
        // The row decides whether the window exists when the request fails. One opened afterwards
        // missed that moment and can only learn of it from what the chat has kept.
        if (!openedAfter)
            window = std::make_unique<ChatWindow>(chat);
        HistoryRequest hr;
        hr.type = HistoryRequestType(type);
        hr.chatId = chat->getId();
        hr.relativeTo = 20;
        hr.above = true;
        // The last argument tells whether the request succeeded: false here, true for the later
        // catch-up.
        chat->finishHistoryRequest({}, hr, 0, 0, false);
        if (openedAfter)
            window = std::make_unique<ChatWindow>(chat);
        QLabel* notice = window->historyNotice();
        // Delivers what is still queued, so that a notice on its way has arrived. Polling would
        // not do for the rows that expect none, as they would pass before it came.
        QCoreApplication::sendPostedEvents();
        // The window is never shown, so isVisible() would be false in every row; isHidden()
        // reports the notice's own state.
        QCOMPARE(!notice->isHidden(), shown);
        // Rows without a notice end here, as there is nothing to take back.
        if (!shown)
            return;
        QCOMPARE(notice->text(),
                 QStringLiteral("Some messages could not be loaded from the server. They will be loaded again later."));
        // Only the type changes from the failed request, so a successful catch-up has to remove
        // the notice of a failed sync as well.
        HistoryRequest catchUp = hr;
        catchUp.type = HistoryRequestType::NewMessages;
        chat->finishHistoryRequest({}, catchUp, 0, 0, true);
        QTRY_VERIFY(notice->isHidden());
    }
};

VARNO_REGISTER_TEST(TestChatWindow)
#include "tst_chatwindow.moc"
