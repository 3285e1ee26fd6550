/*
 * Drives the details window the way its callers would: a chat goes in through setData, then the
 * text, button label, size, signal and visibility are compared. The own login and nickname are
 * static values on User, set before the first test and blanked after the last, and the tests with
 * the user's own chat depend on them. Each test makes its own ContactInfo, so no text carries
 * over.
 */
#include "ui/main/ContactInfo.h"

#include "model/User.h"
#include "tests/support/TestRegistry.h"
#include "tests/support/Waits.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {

QSharedPointer<User> user(quint32 id, const QString& login, const QString& nickname)
{
    auto u = QSharedPointer<User>::create();
    u->setId(id);
    u->setLogin(login);
    u->setNickname(nickname);
    return u;
}

} // namespace

// The details window of a chat: which lines for which chat, names as plain text.
class TestContactInfo : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        User::setMyId(1);
        User::setMyLogin(QStringLiteral("me"));
        User::setMyNickname(QStringLiteral("Myself"));
    }

    // Static values outlive this test object, so they are blanked for whatever runs later in the
    // same process.
    void cleanupTestCase()
    {
        User::setMyLogin(QString());
        User::setMyNickname(QString());
    }

    void linesFollowTheKindOfChat_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("button");
        // Each line ends with a newline, and the custom name line is there even when the name is
        // empty. A group has no nickname line.
        QTest::newRow("dialogue") << "dialogue"
                                  << "Varno: <b>bob</b>\nNickname: Bob & <i>co</i>\nCustom name: \n"
                                  << "Show dialogue key";
        QTest::newRow("group") << "group" << "Chat title: <script>x</script>\nCustom name: friends\n"
                               << "Show chat participants' public keys";
        QTest::newRow("own chat") << "self" << "login: me\nNickname: Myself\nCustom name: \n" << "Show dialogue key";
    }

    void linesFollowTheKindOfChat()
    {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(QString, button);
        QSharedPointer<Chat> chat;
        if (kind == QLatin1String("dialogue")) {
            // The constructor decides the kind of chat: one user makes a dialogue, a list makes a
            // group, no argument makes the user's own chat.
            chat = QSharedPointer<Chat>::create(user(2, "<b>bob</b>", "Bob & <i>co</i>"));
        } else if (kind == QLatin1String("group")) {
            chat = QSharedPointer<Chat>::create(QList<QSharedPointer<User>>{user(2, "a", "A"), user(3, "b", "B")});
            chat->setChatName(QStringLiteral("<script>x</script>"));
            chat->setCustomName(QStringLiteral("friends"));
        } else {
            chat = QSharedPointer<Chat>::create();
        }
        ContactInfo info;
        info.setData(chat);
        // The text shows exactly what was set: markup in names stays text.
        QCOMPARE(info.text(), text);
        QCOMPARE(info.buttonText(), button);
    }

    void secondChatIsAppendedBelow()
    {
        ContactInfo info;
        info.setData(QSharedPointer<Chat>::create());
        // A second setData adds its lines after the first ones instead of replacing them.
        info.setData(QSharedPointer<Chat>::create(user(2, "bob", "Bob")));
        QCOMPARE(info.text(),
                 QStringLiteral("login: me\nNickname: Myself\nCustom name: \nVarno: bob\nNickname: Bob\nCustom name: \n"));
    }

    void windowButtonAndEscape()
    {
        ContactInfo info;
        QVERIFY(info.isWindow());
        QCOMPARE(info.size(), QSize(400, 210));
        QSignalSpy showKey(&info, &ContactInfo::showKey);
        info.setData(QSharedPointer<Chat>::create());
        QTest::mouseClick(info.findChild<QPushButton*>(), Qt::LeftButton);
        QCOMPARE(showKey.count(), 1);
        info.show();
        QVERIFY(QTest::qWaitForWindowExposed(&info, TestWait::kEvent));
        // An ordinary key must leave the window open, which shows that the later hiding is due to
        // Escape.
        QTest::keyClick(&info, Qt::Key_A);
        QVERIFY(info.isVisible());
        QTest::keyClick(&info, Qt::Key_Escape);
        QVERIFY(!info.isVisible());
    }
};

VARNO_REGISTER_TEST(TestContactInfo)
#include "tst_contactinfo.moc"
