// The page actions of a real conversation window: what lies under the mouse,
// copying a selection of the page, searching the page.
#include "model/Chat.h"
#include "model/FileDescription.h"
#include "model/Message.h"
#include "model/User.h"
#include "ui/chat/ChatContextMenu.h"
#include "ui/chat/ChatPageActions.h"
#include "ui/chat/ChatSearch.h"
#include "ui/chat/ChatView.h"
#include "ui/chat/ChatWindow.h"
#include "ui/chat/InputBox.h"
#include "ui/chat/PageHit.h"
#include "ui/chat/SearchWidget.h"

#include "tests/support/TestRegistry.h"

#include <QApplication>
#include <QClipboard>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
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

    void searchModeEnds_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("searchModeAfter");
        QTest::newRow("End in the page") << "end" << false;
        QTest::newRow("a message sent") << "send" << false;
        QTest::newRow("Enter in a blank box sends nothing") << "blank" << true;
        QTest::newRow("another key in the page") << "home" << true;
    }

    void searchModeEnds()
    {
        QFETCH(QString, how);
        QFETCH(bool, searchModeAfter);
        ChatSearch* search = m_window->pageActions()->search();
        search->setSearchMode(true);
        m_window->enableInput();
        InputBox* input = m_window->inputBox();
        if (how == QLatin1String("end") || how == QLatin1String("home")) {
            QTest::keyClick(m_window->chatView(), how == QLatin1String("end") ? Qt::Key_End : Qt::Key_Home);
        } else {
            input->setPlainText(how == QLatin1String("send") ? QStringLiteral("hello") : QStringLiteral("  "));
            QTest::keyClick(input, Qt::Key_Return);
        }
        QCOMPARE(search->isSearchMode(), searchModeAfter);
    }

    // A voice file whose download ends while the window is open turns into a
    // player with its length and waveform.
    void finishedVoiceFileGetsItsPlayer()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("it's voice.ogg"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("ogg") == 3);
        file.close();
        const QJsonObject description{{"id", "f9"}, {"name", "voice.ogg"}, {"size", 3}, {"type", "voice"},
                                      {"duration", 7}, {"volume_peaks", QJsonArray{10, 200, 30}}};
        auto voice = text(9, 7, FileDescription::marker() + QJsonDocument(description).toJson());
        m_window->addMessage(voice);
        QTRY_VERIFY(m_window->chatView()->pendingScripts() == 0);
        const QString player = QStringLiteral("var v = document.querySelector('#f9 .voice_message');"
                                              "v ? v.getAttribute('data-duration') + ' ' + v.getAttribute('data-source') : 'none'");
        QCOMPARE(js(*m_window, player).toString(), QStringLiteral("none"));
        voice->setFileTranserFinished(path);
        QTRY_COMPARE(js(*m_window, player).toString(), QStringLiteral("7000 ") + path);
        QVERIFY(js(*m_window, QStringLiteral("document.querySelector('#f9 .progress').getAttribute('style')"))
                    .toString()
                    .contains(QStringLiteral("svg")));
    }
};

VARNO_REGISTER_TEST(TestChatPageActions)
#include "tst_chatpageactions.moc"
