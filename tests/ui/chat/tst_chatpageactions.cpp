// The page actions of a real conversation window: what lies under the mouse,
// copying a selection of the page, searching the page.
#include "model/Chat.h"
#include "model/Message.h"
#include "model/User.h"
#include "ui/chat/ChatContextMenu.h"
#include "ui/chat/ChatPageActions.h"
#include "ui/chat/ChatSearch.h"
#include "ui/chat/ChatView.h"
#include "ui/chat/ChatWindow.h"
#include "ui/chat/PageHit.h"
#include "ui/chat/SearchWidget.h"

#include "tests/support/TestRegistry.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QWebFrame>
#include <QtTest>

namespace {
constexpr quint32 kMe = 3;

QSharedPointer<User> member(quint32 id, const QString& login)
{
    auto user = QSharedPointer<User>::create();
    user->setId(id);
    user->setLogin(login);
    user->setSigningKey(QString(64, QLatin1Char('a')));
    user->setKeys({{1, QStringLiteral("device key")}});
    return user;
}

QSharedPointer<Message> text(quint64 id, quint32 from, const QByteArray& body)
{
    auto m = QSharedPointer<Message>::create(id);
    m->setFromId(from);
    m->setText(body);
    m->setDate(QDateTime(QDate(2026, 12, 14), QTime(9, 30)));
    m->setServerId(1000 + id);
    m->setStatus(Message::Delivered, true);
    m->setVerified(true);
    return m;
}

QVariant js(ChatWindow& window, const QString& code)
{
    return window.chatView()->page()->mainFrame()->evaluateJavaScript(code);
}
} // namespace

class TestChatPageActions : public QObject
{
    Q_OBJECT

    std::unique_ptr<ChatWindow> m_window;

private slots:
    void init()
    {
        User::setMyId(kMe);
        User::setMyLogin(QStringLiteral("me"));
        auto chat = QSharedPointer<Chat>::create(
            QList<QSharedPointer<User>>{member(7, QStringLiteral("<b>Eve</b> & co")), member(8, QStringLiteral("carol"))});
        chat->setId(12);
        chat->setChatName(QStringLiteral("Team"));
        chat->setStatus(ChatStatus::Active);
        m_window = std::make_unique<ChatWindow>(chat);
        m_window->resize(500, 700);
        m_window->show();
        // History pages come newest first.
        m_window->setHistory({text(5, 8, "from carol"), text(4, kMe, "mine"), text(3, 7, "third"),
                              text(2, 7, "second\nline"), text(1, 7, "first")},
                             false);
        QTRY_VERIFY_WITH_TIMEOUT(m_window->chatView()->isPageReady() && m_window->chatView()->pendingScripts() == 0,
                                 10000);
    }

    void cleanup() { m_window.reset(); }

    void hitFindsTheMessageBlock()
    {
        const QVariantList r = js(*m_window, QStringLiteral(
            "var r = document.getElementById('2').querySelector('.text').getBoundingClientRect();"
            "[r.left, r.top, r.width, r.height]")).toList();
        QCOMPARE(r.size(), 4);
        const QRect box(r[0].toInt(), r[1].toInt(), r[2].toInt(), r[3].toInt());
        QVERIFY(box.isValid());
        const PageHit hit = PageHit::at(m_window->chatView()->page()->mainFrame(), box.center());
        QCOMPARE(hit.messageId, quint64(2));
        QVERIFY(hit.link.isEmpty());
        QCOMPARE(PageHit::at(m_window->chatView()->page()->mainFrame(), QPoint(-5, -5)).messageId, quint64(0));
    }

    void selectionCopiesWithEscapedHeaders()
    {
        js(*m_window, QStringLiteral("var r = document.createRange(); r.selectNodeContents(document.body);"
                                     "window.getSelection().removeAllRanges(); window.getSelection().addRange(r);"));
        QVERIFY(!m_window->chatView()->selectedHtml().isEmpty());
        m_window->pageActions()->contextMenu()->copyToClipboard(QVariant());
        QCOMPARE(QApplication::clipboard()->text(),
                 QStringLiteral("14-12-2026\n(14-12-26 09:30) <b>Eve</b> & co:\nfirst\nsecond\nline\nthird\n"
                                "(14-12-26 09:30) me:\nmine\n(14-12-26 09:30) carol:\nfrom carol"));
    }

    void pageSearchSelectsWithoutAskingTheChat()
    {
        m_window->pageActions()->showSearch();
        SearchWidget* bar = m_window->pageActions()->searchBar();
        QVERIFY(bar->isVisible());
        QTest::keyClicks(bar->edit(), QStringLiteral("second"));
        QTest::keyClick(bar->edit(), Qt::Key_Return);
        QCOMPARE(m_window->chatView()->selectedText(), QStringLiteral("second"));
        QVERIFY(!m_window->pageActions()->search()->isPending());
    }
};

VARNO_REGISTER_TEST(TestChatPageActions)
#include "tst_chatpageactions.moc"
