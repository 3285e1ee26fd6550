// A conversation window shown minimized on a display without a window
// manager stands on the screen like any other: its page is made at once, and
// the messages that came before show on it without the user doing anything.
#include "model/Chat.h"
#include "model/User.h"
#include "ui/chat/ChatWebWidget.h"
#include "ui/chat/ChatWindow.h"

#include "tests/support/TestRegistry.h"
#include "tests/support/Waits.h"
#include "tests/ui/chat/ChatFixtures.h"

#include <QWebFrame>
#include <QWebPage>
#include <QWindow>
#include <QtTest>

class TestUnseenWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { User::setMyId(3); }

    void minimizedButMappedShowsItsPage()
    {
        auto chat = QSharedPointer<Chat>::create(ChatFixtures::member(7, QStringLiteral("bob")));
        chat->setId(10);
        chat->setStatus(ChatStatus::Active);
        ChatWindow window(chat);
        window.resize(400, 600);
        window.addMessage(ChatFixtures::storedText(1, 7, "are you there?"));
        window.showMinimized();
        QVERIFY(QTest::qWaitForWindowExposed(&window, TestWait::kEvent));
        QVERIFY(window.isMinimized());
        QTRY_VERIFY_WITH_TIMEOUT(window.chatView()->hasPage() && window.chatView()->isPageReady(), TestWait::kEvent);
        QTRY_VERIFY_WITH_TIMEOUT(window.chatView()->page()->mainFrame()->toPlainText().contains(
                                     QLatin1String("are you there?")),
                                 TestWait::kEvent);
    }
};

VARNO_REGISTER_TEST(TestUnseenWindow)
#include "tst_unseenwindow.moc"
