/*
 * Checks how a chat page decides which links may be fetched as pictures and how it asks for them.
 * Tables drive the link filter and the rule built from settings and senders, while the request
 * path runs against a fake checker. There checkImage asks, the test plays the checker's answer by
 * calling onImageCheckFinished, and the outcome is kept in the Message, so a later ask needs no
 * new request. The bound settings are shared by the tests, so they are unbound after each one.
 */
#include "model/Chat.h"
#include "model/User.h"
#include "ui/chat/ChatFileSettings.h"
#include "ui/chat/ChatWebWidget.h"
#include "ui/chat/PagePictures.h"

#include "tests/support/TestRegistry.h"

#include <QtTest>
#include "tests/support/Waits.h"

namespace {
constexpr quint32 kMe = 3;

// Stands in for the link checker on the transfer thread: records what it is asked.
class FakeChecker : public QObject
{
    Q_OBJECT
public:
    QStringList asked;

public slots:
    // One line per call holds verb, link, message id and link number, so a single comparison
    // covers a whole request and its order.
    void checkLinkImage(QString link, qlonglong id, int number) { asked << QStringLiteral("check %1 %2 %3").arg(link).arg(id).arg(number); }
    void downloadImage(QString link, qlonglong id, int number) { asked << QStringLiteral("download %1 %2 %3").arg(link).arg(id).arg(number); }

signals:
    // The fake never emits this itself, so an emission seen by a test comes from the code under
    // test.
    void checked(bool result, qlonglong id, qlonglong number, QString link);
};

QSharedPointer<Message> from(quint64 localId, quint32 sender)
{
    auto message = QSharedPointer<Message>::create(localId);
    message->setFromId(sender);
    return message;
}
} // namespace

class TestPagePictures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { User::setMyId(kMe); }
    // Runs after each data row too, so no row inherits the settings bound by the one before.
    void cleanup() { ChatFileSettings::bindLinkImages(nullptr, nullptr); }

    void candidates_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("candidate");
        QTest::newRow("png, any case") << "https://example.com/a.PNG" << true;
        QTest::newRow("jpeg") << "http://example.com/x/photo.jpeg" << true;
        // No picture suffix here: the host alone makes it a candidate, whatever its case.
        QTest::newRow("image host") << "https://IMGUR.com/gallery/abc" << true;
        QTest::newRow("text file") << "https://example.com/a.txt" << false;
        QTest::newRow("png in the middle") << "https://example.com/a.png/page" << false;
        // Nothing of this machine or its network, whatever the link looks like.
        QTest::newRow("loopback") << "http://127.0.0.1:8080/a.png" << false;
        // The rows from loopback down all end in a picture suffix, so the refusal has to come from
        // the host or the scheme.
        QTest::newRow("localhost") << "http://localhost/a.png" << false;
        QTest::newRow("private network") << "http://192.168.1.1/cam.jpg" << false;
        QTest::newRow("link-local") << "http://169.254.169.254/latest.png" << false;
        QTest::newRow("IPv6 loopback") << "http://[::1]/a.gif" << false;
        QTest::newRow("not http") << "file:///home/me/a.png" << false;
    }

    void candidates()
    {
        QFETCH(QString, link);
        QFETCH(bool, candidate);
        QCOMPARE(PagePictures::isCandidate(link, PagePictures::defaultImageHosts()), candidate);
    }

    void linkImagesAllowed_data()
    {
        QTest::addColumn<bool>("fromLinks");
        QTest::addColumn<bool>("onlySelected");
        QTest::addColumn<qlonglong>("messageId");
        QTest::addColumn<bool>("allowed");
        // Message 1 is mine, 2 from a contact who allows pictures, 3 from one
        // who does not, 4 from someone no longer in the chat; 9 is not shown.
        QTest::newRow("pictures from links off") << false << false << 2LL << false;
        // Sender 8 refuses pictures, yet the answer is yes: without onlySelected the sender does
        // not count.
        QTest::newRow("everyone") << true << false << 3LL << true;
        QTest::newRow("everyone, message not shown") << true << false << 9LL << true;
        QTest::newRow("selected: own message") << true << true << 1LL << true;
        QTest::newRow("selected: contact allowing") << true << true << 2LL << true;
        QTest::newRow("selected: contact not allowing") << true << true << 3LL << false;
        QTest::newRow("selected: not a participant") << true << true << 4LL << false;
        // With onlySelected the answer depends on the sender, and a message that is not shown
        // gives none to look up.
        QTest::newRow("selected: message not shown") << true << true << 9LL << false;
    }

    void linkImagesAllowed()
    {
        QFETCH(bool, fromLinks);
        QFETCH(bool, onlySelected);
        QFETCH(qlonglong, messageId);
        QFETCH(bool, allowed);
        // The flags are captured by value because the functions stay bound after this body
        // returns, until cleanup.
        ChatFileSettings::bindLinkImages([fromLinks] { return fromLinks; }, [onlySelected] { return onlySelected; });
        auto allowing = QSharedPointer<User>::create();
        allowing->setId(7);
        allowing->setAllowImages(true);
        auto refusing = QSharedPointer<User>::create();
        refusing->setId(8);
        refusing->setAllowImages(false);
        ChatWebWidget view;
        // Sender 5 of message 4 is neither kMe nor one of the participants 7 and 8 set below.
        const PagePictures::Shown shown{{1, from(1, kMe)}, {2, from(2, 7)}, {3, from(3, 8)}, {4, from(4, 5)}};
        PagePictures pictures(&view, shown);
        pictures.setChat(QSharedPointer<Chat>::create(QList<QSharedPointer<User>>{allowing, refusing}));
        QCOMPARE(pictures.linkImagesAllowed(messageId), allowed);
    }

    void askedOnceThenReplayed()
    {
        ChatWebWidget view;
        PagePictures::Shown shown;
        auto message = QSharedPointer<Message>::create(5);
        shown.insert(5, message);
        PagePictures pictures(&view, shown);
        FakeChecker checker;
        pictures.setChecker(&checker);
        QSignalSpy replayed(&checker, &FakeChecker::checked);
        const QString link = QStringLiteral("https://example.com/cat.gif");

        // Link numbers count from 0, so kMaxLinks is the first one past the limit. The three
        // refused asks come before the valid one, and the full list compared afterwards shows that
        // none of them reached the checker.
        QVERIFY(pictures.checkImage(link, 5, PagePictures::kMaxLinks).isEmpty()); // the sixteenth link
        QVERIFY(pictures.checkImage(link, 6, 0).isEmpty()); // not shown
        QVERIFY(pictures.checkImage(QStringLiteral("https://example.com/a.txt"), 5, 0).isEmpty());
        QVERIFY(pictures.checkImage(link, 5, 2).isEmpty());
        QTRY_COMPARE(checker.asked, QStringList{"check https://example.com/cat.gif 5 2"});

        // A positive answer leads to the download, with the same link, id and number.
        pictures.onImageCheckFinished(true, 5, 2, link);
        QTRY_COMPARE(checker.asked.size(), 2);
        QCOMPARE(checker.asked.last(), QStringLiteral("download https://example.com/cat.gif 5 2"));
        QVERIFY(message->isLinkChecked() && message->isLinkImage());

        // Asked again, the stored result comes back without a request.
        QVERIFY(pictures.checkImage(link, 5, 2).isEmpty());
        QVERIFY(TestWait::forSignals(replayed));
        QCOMPARE(replayed.first(), (QList<QVariant>{true, qlonglong(5), qlonglong(2), link}));
        // Still the one check and the one download from above.
        QCOMPARE(checker.asked.size(), 2);
    }

    void storedPictureComesAtOnce()
    {
        ChatWebWidget view;
        PagePictures::Shown shown;
        auto message = QSharedPointer<Message>::create(5);
        // The cache is indexed by link number: entry 0 is empty, entry 1 holds the picture asked
        // for below.
        message->setImageCache({QByteArray(), QByteArray("data:image/png;base64,AAAA")});
        shown.insert(5, message);
        PagePictures pictures(&view, shown);
        // No checker is set, so the picture can only come from the message's cache, and it is
        // returned directly instead of through a signal.
        QCOMPARE(pictures.checkImage(QStringLiteral("https://example.com/b.png"), 5, 1),
                 QStringLiteral("data:image/png;base64,AAAA"));
    }
};

VARNO_REGISTER_TEST(TestPagePictures)
#include "tst_pagepictures.moc"
