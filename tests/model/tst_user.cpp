/*
 * Exercises User both as a peer object and as the holder of the own account's static data. The
 * peer tests cover which name is shown, when change signals fire and how the dialogue key follows
 * from two signing keys. The own account's values are static and outlive a test function, so they
 * are reset before each one, and dialogueKey switches them to play both sides of a conversation.
 */
#include "model/Chat.h"
#include "core/Helpers.h"
#include "model/Device.h"
#include "model/User.h"
#include "tests/support/TestRegistry.h"

#include <QCryptographicHash>
#include <QtTest>
#include "tests/support/Waits.h"

class TestUser : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // The signing key set by dialogueKey would otherwise still be there for a later test,
        // while dialogueKey itself begins by expecting none.
        User::clearMyData();
        User::setMySigningKey(QString());
    }

    void names_data()
    {
        QTest::addColumn<QString>("custom");
        QTest::addColumn<QString>("nickname");
        QTest::addColumn<QString>("login");
        QTest::addColumn<bool>("withChat");
        QTest::addColumn<QString>("expected");
        // The rows walk the fallback order: the chat's custom name, then the nickname, then the
        // login, then "User " with the id.
        QTest::newRow("nothing") << "" << "" << "" << false << "User 42";
        QTest::newRow("login") << "" << "" << "bob" << false << "bob";
        QTest::newRow("nickname") << "" << "Bobby" << "bob" << false << "Bobby";
        QTest::newRow("custom wins") << "My Bob" << "Bobby" << "bob" << true << "My Bob";
        // A peer's nickname is kept at a length that lays out: 70 characters and an ellipsis.
        QTest::newRow("200,000-character nickname") << "" << QString(200000, 'W') << "bob" << false
                                                    << QString(70, 'W') + QChar(0x2026);
        // The emoji takes two UTF-16 units, the 70th and 71st here. A plain cut at 70 would keep
        // half of it, so the expected name stops after 69 letters.
        QTest::newRow("cut between a surrogate pair") << "" << QString(69, 'a') + QString::fromUtf8("\U0001F600") + "tail"
                                                      << "bob" << false << QString(69, 'a') + QChar(0x2026);
        // The limit is inclusive: exactly 70 characters get no ellipsis.
        QTest::newRow("70 characters kept whole") << "" << QString(70, 'n') << "bob" << false << QString(70, 'n');
        QTest::newRow("empty custom") << "" << "Bobby" << "bob" << true << "Bobby";
    }

    void names()
    {
        QFETCH(QString, custom);
        QFETCH(QString, nickname);
        QFETCH(QString, login);
        QFETCH(bool, withChat);
        QFETCH(QString, expected);
        QSharedPointer<User> u(new User, deleteLaterDeleter);
        u->setId(42);
        u->setNickname(nickname);
        u->setLogin(login);
        QSharedPointer<Chat> chat(new Chat(u), deleteLaterDeleter);
        chat->setCustomName(custom);
        if (withChat)
            u->setChat(chat);
        QCOMPARE(u->getName(), expected);
        QCOMPARE(u->getCustomName(), withChat ? custom : QString());
        // The user does not keep its chat alive.
        chat.reset();
        // The reset dropped the test's own reference. QTRY_VERIFY retries while events are
        // processed, so a chat released only through the event loop passes too.
        QTRY_VERIFY(u->getChat().isNull());
        QVERIFY(u->getCustomName().isEmpty());
    }

    void signalsOnlyOnChange()
    {
        User u;
        QSignalSpy data(&u, &User::dataChanged);
        QSignalSpy keys(&u, &User::keysChanged);
        u.setNickname("a");
        u.setNickname("a");
        u.setOnline(true);
        u.setOnline(true);
        u.setTrusted(true);
        u.setTrusted(true);
        // Six calls but three changes: the second call of each pair repeats the value and stays
        // silent.
        QCOMPARE(data.count(), 3);
        u.setOffline();
        u.setOffline();
        QCOMPARE(data.count(), 4);
        u.addKey(1, "pem");
        u.addKey(1, "pem");
        // Unlike the setters above, addKey signals even when the same id and text are added again.
        QCOMPARE(keys.count(), 2);
        // A removed device's key changes the keys too (its chats end their keys); an unknown one does not.
        QCOMPARE(u.removeKey(1), 1);
        QCOMPARE(keys.count(), 3);
        QCOMPARE(u.removeKey(1), 0);
        QCOMPARE(keys.count(), 3);
        u.setKeys({{2, "pem"}});
        u.setKeys({{2, "pem"}});
        // Only the first setKeys adds to the count, from 3 to 4; an identical map is no change.
        QCOMPARE(keys.count(), 4);
    }

    // Both accounts of a conversation compute the same text, and a changed
    // key on either side is never compared through an old cached text.
    void dialogueKey()
    {
        const QString aliceKey = "0f0f0f0f";
        const QString bobKey = "f0f0f00f";
        User bobSeenByAlice;
        bobSeenByAlice.setSigningKey(bobKey);
        QVERIFY(bobSeenByAlice.getDialogueKey().isEmpty());   // own key missing
        User::setMySigningKey(aliceKey);
        const QString onAlice = bobSeenByAlice.getDialogueKey();
        // The keys are combined by XOR, byte by byte: 0f with f0 gives ff three times, and 0f with
        // 0f gives 00. XOR ignores order, which is why both sides agree.
        QCOMPARE(onAlice, QString("ffffff00"));

        User aliceSeenByBob;
        aliceSeenByBob.setSigningKey(aliceKey);
        User::setMySigningKey(bobKey);
        QCOMPARE(aliceSeenByBob.getDialogueKey(), onAlice);

        // Changes first the peer's key and then the own one, reading the result after each, so a
        // cached text that missed either change would show.
        User::setMySigningKey(aliceKey);
        bobSeenByAlice.setSigningKey("00000000");
        QCOMPARE(bobSeenByAlice.getDialogueKey(), QString("0f0f0f0f"));
        User::setMySigningKey("ffffffff");
        QCOMPARE(bobSeenByAlice.getDialogueKey(), QString("ffffffff"));
        bobSeenByAlice.setSigningKey("00");
        QVERIFY(bobSeenByAlice.getDialogueKey().isEmpty());    // lengths differ
    }

    void ownAccount()
    {
        User::setMyLogin("login");
        QCOMPARE(User::getMyName(), QString("login"));
        User::setMyNickname("nick");
        QCOMPARE(User::getMyName(), QString("nick"));

        const QString pem = "-----BEGIN RSA PUBLIC KEY-----\nAAAA\n-----END RSA PUBLIC KEY-----\n";
        User::setMyPublicKey(pem);
        // The hash covers the UTF-8 text of the whole PEM, header lines and final newline
        // included, not the decoded key.
        QCOMPARE(User::getMyPublicKeyHash(),
                 QString(QCryptographicHash::hash(pem.toUtf8(), QCryptographicHash::Sha1).toHex()));

        QSharedPointer<Device> device(new Device, deleteLaterDeleter);
        device->setId(3);
        device->setName("laptop");
        User::addMyDevice(device);
        QCOMPARE(User::getMyDevices().value(3)->getName(), QString("laptop"));
        User::removeMyDevice(3);
        QVERIFY(User::getMyDevices().isEmpty());

        // Nonzero values, so that the zeros expected below can only come from clearMyData.
        User::setMyId(5);
        User::setMyDeviceId(6);
        User::setTimeDifference(7);
        User::setPinSet(true);
        User::setSelfChatId(8);
        User::clearMyData();
        QCOMPARE(User::getMyId(), 0u);
        QCOMPARE(User::getMyDeviceId(), 0u);
        QCOMPARE(User::getTimeDifference(), 0ll);
        QVERIFY(!User::isPinSet());
        QVERIFY(User::getMyName().isEmpty());
        QVERIFY(User::getMyPublicKey().isEmpty());
        QCOMPARE(User::getSelfChatId(), 8u);   // left for the next login to overwrite
    }
};

VARNO_REGISTER_TEST(TestUser)
#include "tst_user.moc"
