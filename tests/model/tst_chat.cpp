/*
 * Drives Chat through its public calls and checks the outcome in its getters, in signals caught by
 * QSignalSpy and in the rows a FakeStore recorded. The store, the cipher and the server link are
 * looked up through ModelServices, so a case that needs one binds a fake before the call and
 * unbinds it when done. The own user's data and the unread total are static and outlive a single
 * chat, which is why they are reset ahead of each case. Messages carry a local id and a server id,
 * and many checks depend on which of the two is meant.
 */
#include "model/Chat.h"
#include "core/Helpers.h"
#include "model/ChatCipher.h"
#include "model/FileDescription.h"
#include "model/ModelServices.h"
#include "model/ServerLink.h"
#include "model/User.h"
#include "tests/model/FakeStore.h"
#include "tests/support/TestRegistry.h"
#include "tests/support/Waits.h"

#include <QtTest>

#include <memory>

namespace {

QSharedPointer<User> makeUser(quint32 id, const QString& nickname = QString())
{
    QSharedPointer<User> u(new User, deleteLaterDeleter);
    u->setId(id);
    u->setNickname(nickname);
    return u;
}

// The sending cases pass server id 0, for a message that the server has not numbered yet. The text
// stays empty until the caller sets it.
QSharedPointer<Message> makeMessage(quint64 localId, quint64 serverId, quint32 fromId, Message::Status status)
{
    QSharedPointer<Message> m(new Message(localId), deleteLaterDeleter);
    m->setServerId(serverId);
    m->setFromId(fromId);
    m->setStatus(status, true);
    return m;
}

// Answers every encryption with a set result; a new key is wrapped for each device as "wrapped".
class FakeCipher : public ChatCipher
{
public:
    // Picks the step at which encrypt stops, and so whether a key was made before the failure.
    Result result = Result::Encrypted;
    int newKeys = 0;

    // The key belongs to the caller and is filled in place: empty means that one must be made,
    // anything else is reused. NoRecipient returns before a key exists, so newKeys stays 0. Failed
    // returns after the key was made and counted, which lets a test see whether the chat kept a
    // key from a failed send.
    Result encrypt(SecureBuffer& key, const QMap<quint32, QString>& devices, Message& m) override
    {
        if (key.isEmpty()) {
            if (result == Result::NoRecipient)
                return result;
            key = SecureBuffer(32);
            ++newKeys;
            m.setEncryptedKeys(wrapKey(key, devices));
        }
        if (result == Result::Failed)
            return result;
        // The prefix shows in a check that the text passed through here, and the plain text after
        // it shows which message it was.
        m.setEncryptedText(QStringLiteral("sealed:") + QString::fromUtf8(m.getText()));
        return Result::Encrypted;
    }
    QMap<quint32, QString> wrapKey(const SecureBuffer&, const QMap<quint32, QString>& devices) override
    {
        QMap<quint32, QString> wrapped;
        for (quint32 id : devices.keys())
            wrapped.insert(id, QStringLiteral("wrapped"));
        return wrapped;
    }
};

// Counts the objects that asked to be connected.
class FakeServerLink : public ServerLink
{
public:
    // Counts connections and is not lowered when an object dies, so a test may let the objects go
    // before it reads the numbers.
    int chats = 0;
    int users = 0;
    void connectChat(Chat&) override { ++chats; }
    void connectUser(User&) override { ++users; }
};

} // namespace

class TestChat : public QObject
{
    Q_OBJECT
private slots:
    // QtTest runs this before every test function and every data row. The own id is 1, so messages
    // from 1 count as own, and partners are numbered from 2.
    void init()
    {
        User::clearMyData();
        User::setMyId(1);
        User::setMyLogin("me");
        Chat::clearTotalUnreadCount();
    }

    void names_data()
    {
        QTest::addColumn<uint>("id");
        QTest::addColumn<bool>("group");
        QTest::addColumn<int>("members");
        QTest::addColumn<QString>("custom");
        QTest::addColumn<QString>("chatName");
        QTest::addColumn<QString>("expected");
        // The number stays within 0001 to 9999, and the rows fit id % 9999 + 1: 42 gives 0043,
        // 9998 gives 9999, and both 0 and 9999 give 0001.
        QTest::newRow("group 9999") << 9999u << true << 2 << "" << "" << "Group chat 0001";
        QTest::newRow("group 0") << 0u << true << 2 << "" << "" << "Group chat 0001";
        QTest::newRow("group 42") << 42u << true << 2 << "" << "" << "Group chat 0043";
        QTest::newRow("group 9998") << 9998u << true << 2 << "" << "" << "Group chat 9999";
        QTest::newRow("group with a name") << 42u << true << 2 << "" << "Team" << "Team";
        // The order of choice is the custom name, then the chat's name, then the generated one. A
        // dialogue without names shows the partner's nickname, or the own login when nobody else
        // is in it.
        QTest::newRow("custom name wins") << 42u << true << 2 << "Mine" << "Team" << "Mine";
        QTest::newRow("dialogue") << 5u << false << 1 << "" << "" << "Alice";
        QTest::newRow("self") << 6u << false << 0 << "" << "" << "me";
    }

    void names()
    {
        QFETCH(uint, id);
        QFETCH(bool, group);
        QFETCH(int, members);
        QFETCH(QString, custom);
        QFETCH(QString, chatName);
        QFETCH(QString, expected);
        Chat chat;
        chat.setId(id);
        chat.setGroup(group);
        chat.setCustomName(custom);
        chat.setChatName(chatName);
        const QStringList nicks = {"Alice", "Bob"};
        // Ids start at 2 because 1 is the own user. There are two nicknames, so a row may ask for
        // two members at most.
        for (int i = 0; i < members; ++i)
            chat.addParticipant(makeUser(quint32(2 + i), nicks.at(i)));
        QCOMPARE(chat.getName(), expected);
    }

    void userNames()
    {
        Chat chat;
        const QSharedPointer<User> alice = makeUser(2, "Alice");
        chat.addParticipant(alice);
        chat.addFormerParticipant(makeUser(3, "Bob"));
        QCOMPARE(chat.getUserName(2), QString("Alice"));
        QCOMPARE(chat.getUserName(3), QString("Bob"));
        // An id that is neither a current nor a former participant still gets a printable name,
        // made of "User" and the id.
        QCOMPARE(chat.getUserName(77), QString("User77"));
        QCOMPARE(chat.getUserId(), 2u);
        QCOMPARE(chat.removeParticipant(2), alice);
        QVERIFY(chat.getParticipants().isEmpty());
        // A removed participant leaves the list but can still be looked up, so old messages keep
        // their sender's name.
        QCOMPARE(chat.getParticipant(2), alice);
        // With no partner left, a dialogue answers with the own id; a group has no single partner
        // and answers 0.
        QCOMPARE(chat.getUserId(), 1u);
        chat.setGroup(true);
        QCOMPARE(chat.getUserId(), 0u);
        QVERIFY(!chat.removeParticipant(99));
    }

    void trust()
    {
        Chat chat;
        QVERIFY(chat.isTrusted());
        const QSharedPointer<User> keyless = makeUser(2);
        const QSharedPointer<User> keyed = makeUser(3);
        keyed->setSigningKey("abcd");
        chat.addParticipant(keyless);
        chat.addParticipant(keyed);
        QVERIFY(!chat.isTrusted());
        keyed->setTrusted(true);
        // The keyless user was never marked trusted, yet the chat is trusted now: a participant
        // without a signing key does not hold it back.
        QVERIFY(chat.isTrusted());
    }

    // The contact list sets every count again after clearing the total; a
    // second round with the same counts, with or without the clear, must not
    // grow the total.
    void unreadTotalSurvivesRepeatedSets_data()
    {
        QTest::addColumn<bool>("clearBetween");
        QTest::newRow("clear, then set") << true;
        QTest::newRow("set again") << false;
    }

    void unreadTotalSurvivesRepeatedSets()
    {
        QFETCH(bool, clearBetween);
        Chat a, b, c;
        for (int round = 0; round < 3; ++round) {
            if (clearBetween)
                Chat::clearTotalUnreadCount();
            // Each chat has to replace its own share of the total, 3 + 2 + 0 = 5 in all rounds.
            // After a clear the same count must be added again, so skipping a set because the
            // number has not changed would leave the total at 0; without a clear, plain adding
            // would reach 10 in the second round.
            a.setUnreadCount(3);
            b.setUnreadCount(2);
            c.setUnreadCount(0);
            QCOMPARE(Chat::getTotalUnreadCount(), 5);
        }
        a.setUnreadCount(0);
        QCOMPARE(Chat::getTotalUnreadCount(), 2);
        b.setUnreadCount(7);
        QCOMPARE(Chat::getTotalUnreadCount(), 7);
    }

    void unreadTotalFollowsEveryChange()
    {
        // Held by pointer so that the chat can be destroyed halfway through, while b lives on.
        auto a = std::make_unique<Chat>();
        Chat b;
        QSignalSpy dataUpdated(a.get(), &Chat::dataUpdated);
        a->setUnreadCount(3);
        QCOMPARE(dataUpdated.count(), 1);
        b.setUnreadCount(4);
        // A Delivered message from a partner adds one: b goes from 4 to 5, and the total to 3 + 5
        // = 8.
        b.addReceivedMessage(makeMessage(1, 10, 2, Message::Delivered));
        QCOMPARE(b.getUnreadCount(), 5);
        QCOMPARE(Chat::getTotalUnreadCount(), 8);

        QSignalSpy alert(&b, &Chat::clearReadAlert);
        b.clearUnreadMessages();
        QCOMPARE(alert.count(), 1);
        QCOMPARE(b.getUnreadCount(), 0);
        QCOMPARE(Chat::getTotalUnreadCount(), 3);

        // A destroyed chat takes its share along: the 3 still in the total was all from a.
        a.reset();
        QCOMPARE(Chat::getTotalUnreadCount(), 0);

        // Outside input: a negative count counts as none, a huge one does not overflow.
        Chat c, d;
        c.setUnreadCount(-5);
        QCOMPARE(c.getUnreadCount(), 0);
        QCOMPARE(Chat::getTotalUnreadCount(), 0);
        c.setUnreadCount(std::numeric_limits<int>::max());
        // Two counts of the largest int would wrap to a negative sum in plain int arithmetic.
        d.setUnreadCount(std::numeric_limits<int>::max());
        QVERIFY(Chat::getTotalUnreadCount() >= 0);

        // After a logout clear, chats dropped later take nothing from the new total.
        Chat::clearTotalUnreadCount();
        {
            // The clear already dropped c's huge share, so setting c to 0 must subtract nothing.
            // The new chat adds 2 and takes the same 2 back at the end of the scope, which leaves
            // 0.
            Chat e;
            e.setUnreadCount(2);
            c.setUnreadCount(0);
        }
        QCOMPARE(Chat::getTotalUnreadCount(), 0);
    }

    void receivedMessages()
    {
        Chat chat;
        chat.setId(5);
        QSignalSpy received(&chat, &Chat::messageReceived);

        // The own message raises the newest id and the activity, but nothing unread.
        auto own = makeMessage(1, 50, 1, Message::Sent);
        own->setDate(QDateTime::fromMSecsSinceEpoch(123456));
        chat.addReceivedMessage(own);
        QCOMPARE(chat.getLastMessageId(), 50ull);
        QCOMPARE(chat.getLastActive(), 123456ull);
        QCOMPARE(chat.getUnreadCount(), 0);

        // A Read message of the partner counts nothing; an older one lowers nothing.
        chat.addReceivedMessage(makeMessage(2, 40, 2, Message::Read));
        QCOMPARE(chat.getUnreadCount(), 0);
        QCOMPARE(chat.getLastMessageId(), 50ull);

        chat.addReceivedMessage(makeMessage(3, 60, 2, Message::Delivered));
        QCOMPARE(chat.getUnreadCount(), 1);
        QCOMPARE(Chat::getTotalUnreadCount(), 1);
        QCOMPARE(chat.getLastMessageId(), 60ull);
        // All three were signalled, including the own message and the older, already read one; the
        // unread count and the signal are separate matters.
        QCOMPARE(received.count(), 3);
        // The same message coming again is counted once.
        chat.addReceivedMessage(makeMessage(4, 60, 2, Message::Delivered));
        // The local ids differ, 3 and 4, while the server id is 60 both times, so the repeat has
        // to be recognised by the server id.
        QCOMPARE(chat.getUnreadCount(), 1);

        chat.setServerMsgId(9, 70);
        QCOMPARE(chat.getLastMessageId(), 70ull);
        // A late answer with a smaller server id must not move the newest id back from 70 to 65.
        chat.setServerMsgId(9, 65);
        QCOMPARE(chat.getLastMessageId(), 70ull);
    }

    void systemMessages_data()
    {
        QTest::addColumn<bool>("withStore");
        QTest::addColumn<uint>("fromId");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("unread");
        QTest::newRow("own event") << true << 1u << int(Message::Read) << 0;
        QTest::newRow("partner's event") << true << 2u << int(Message::Delivered) << 1;
        // The status here is a filler: without a store the test returns before it is compared.
        QTest::newRow("no store") << false << 2u << 0 << 0;
    }

    void systemMessages()
    {
        QFETCH(bool, withStore);
        QFETCH(uint, fromId);
        QFETCH(int, status);
        QFETCH(int, unread);
        // FakeStore binds itself, so a null pointer here means that no store is bound for this
        // row.
        std::unique_ptr<FakeStore> store(withStore ? new FakeStore : nullptr);
        Chat chat;
        chat.setId(5);
        QSignalSpy received(&chat, &Chat::messageReceived);
        const QByteArray json = R"({"type":"created","participant_ids":[2]})";
        chat.addSystemMessage(json, 88, fromId);
        QCOMPARE(received.count(), withStore ? 1 : 0);
        QCOMPARE(chat.getUnreadCount(), unread);
        if (!withStore)
            return;
        QCOMPARE(store->lastCreate.chatId, 5ll);
        QCOMPARE(store->lastCreate.text, json);
        QCOMPARE(store->lastCreate.status, status);
        QCOMPARE(store->lastCreate.serverId, 88ull);
        QCOMPARE(store->lastCreate.lifetime, 0u);
        QCOMPARE(store->lastCreate.fromId, qint64(fromId));
        QVERIFY(store->lastCreate.system && store->lastCreate.verified);
        const auto m = received.at(0).at(0).value<QSharedPointer<Message>>();
        QVERIFY(m->isSystem());
        QCOMPARE(chat.getLastMessageId(), 88ull);

        // When the store cannot create the row there is no message to show, so the signal count
        // stays at 1.
        store->failCreate = true;
        chat.addSystemMessage(json, 89, fromId);
        QCOMPARE(received.count(), 1);
    }

    void removingTheNewestMessageAsksTheStore()
    {
        FakeStore store;
        Chat chat;
        chat.setId(5);
        chat.setLastMessageId(90);
        QSignalSpy removed(&chat, &Chat::messagesRemoved);
        QSignalSpy askServer(&chat, &Chat::updateLastMessage);

        store.lastMessage = makeMessage(1, 80, 2, Message::Delivered);
        // The store's newest message is now 80, but 85 to 86 is known to be absent locally.
        // Falling back to 80 would claim that nothing newer exists, so the id stays at 90.
        store.gaps = {MsgGap{85, 86}};
        chat.removeMessages({90});
        QCOMPARE(chat.getLastMessageId(), 90ull);   // a gap lies between: keep the server's id

        store.gaps.clear();
        // The newest id is still 90, so removing it again recomputes, this time with no gap in the
        // way. The signal carries the whole list, including 12, which is not the newest.
        chat.removeMessages({12, 90});
        QCOMPARE(chat.getLastMessageId(), 80ull);
        QCOMPARE(removed.count(), 2);
        QCOMPARE(removed.at(1).at(0).value<QList<quint64>>(), (QList<quint64>{12, 90}));

        chat.removeMessages({70});                   // not the newest: nothing recomputed
        QCOMPARE(chat.getLastMessageId(), 80ull);

        // An empty store cannot name a new newest message, so the chat asks for it by signal, with
        // its own id 5 and the removed id 80.
        store.lastMessage.reset();
        chat.removeMessages({80});
        QCOMPARE(askServer.count(), 1);
        QCOMPARE(askServer.at(0).at(0).toUInt(), 5u);
        QCOMPARE(askServer.at(0).at(1).toULongLong(), 80ull);
    }

    void downloads()
    {
        Chat chat;
        QSignalSpy requested(&chat, &Chat::downloadFileRequest);
        QSignalSpy cancelled(&chat, &Chat::cancleTransfer);
        const QByteArray key(32, 'k'), iv(16, 'i');
        QSharedPointer<Message> m(new Message(7), deleteLaterDeleter);
        // The name comes from the sender and must not choose a place on disk: the request below
        // carries "a.b.txt", with the directory part gone and the colon replaced.
        m->setText(FileDescription::build("abc123", "../a:b.txt", 99, key, iv));
        chat.downloadFile(m);
        chat.downloadFile(m);   // already running: refused
        QCOMPARE(requested.count(), 1);
        const QList<QVariant> args = requested.at(0);
        QCOMPARE(args.at(0).toString(), QString("a.b.txt"));
        QCOMPARE(args.at(1).toString(), QString("abc123"));
        QCOMPARE(args.at(3).toLongLong(), 99ll);
        QCOMPARE(args.at(4).toByteArray(), key);
        QCOMPARE(args.at(5).toByteArray(), iv);

        // A finished transfer leaves the table; without its local file it can be fetched again.
        m->setFileTranserFinished();
        chat.downloadFile(m);
        QCOMPARE(requested.count(), 2);
        // The second download is still running, so removing its message has to cancel the
        // transfer.
        chat.removeMessages({m->getId()});
        QCOMPARE(cancelled.count(), 1);

        // Bad descriptions are refused with a text, and nothing is requested.
        for (const QByteArray& bad : {QByteArray("[1]"), QByteArray("{\"id\":\"x/../y\",\"size\":\"1\"}")}) {
            QSharedPointer<Message> b(new Message(8), deleteLaterDeleter);
            // The marker makes the text count as a file description, so the refusal is due to what
            // follows it: first an array, then an object whose id contains path parts.
            b->setText(FileDescription::marker() + bad);
            chat.downloadFile(b);
            QVERIFY(!b->getLastError().isEmpty());
        }
        QCOMPARE(requested.count(), 2);
    }

    // A file already downloaded whole is opened where it is: asking again
    // (the autoload and a click racing) fetches nothing.
    void finishedFileIsNotFetchedAgain_data()
    {
        QTest::addColumn<int>("bytesOnDisk");   // -1: no local file
        QTest::addColumn<bool>("finished");
        QTest::addColumn<int>("requests");
        // The description gives a size of 99 bytes. Just a finished transfer with all 99 on disk
        // spares the request; 40 bytes, no file, or a full file without the finished mark each
        // lead to one.
        QTest::newRow("whole file, finished") << 99 << true << 0;
        QTest::newRow("file gone") << -1 << true << 1;
        QTest::newRow("file cut short") << 40 << true << 1;
        QTest::newRow("not finished yet") << 99 << false << 1;
    }

    void finishedFileIsNotFetchedAgain()
    {
        QFETCH(int, bytesOnDisk);
        QFETCH(bool, finished);
        QFETCH(int, requests);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("report.pdf"));
        if (bytesOnDisk >= 0) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The file is closed at the end of this block, so all its bytes are written before the
            // chat looks at its size.
            file.write(QByteArray(bytesOnDisk, 'x'));
        }
        Chat chat;
        QSignalSpy requested(&chat, &Chat::downloadFileRequest);
        QSharedPointer<Message> m(new Message(7), deleteLaterDeleter);
        m->setText(FileDescription::build("abc123", "report.pdf", 99, QByteArray(32, 'k'), QByteArray(16, 'i')));
        // Set even when no file was made, which is how the "file gone" row gets a path that leads
        // nowhere.
        m->setFilePath(path);
        if (finished)
            m->setFileTranserFinished();
        chat.downloadFile(m);
        QCOMPARE(requested.count(), requests);
        QCOMPARE(m->hasLocalFile(), finished && bytesOnDisk == 99);
    }

    // A message is sent only encrypted: without a cipher, or when encryption or
    // the new key fails, it becomes Error (in the store too) and nothing goes out.
    void sendingGoesThroughTheCipher_data()
    {
        QTest::addColumn<bool>("bound");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("sent");
        // Keys made over two sends and an edit: a key that went to nobody is never reused.
        QTest::addColumn<int>("keysMade");
        QTest::addColumn<QString>("why");   // what the log says of a message not sent
        QTest::newRow("encrypted") << true << int(ChatCipher::Result::Encrypted) << true << 1 << QString();
        QTest::newRow("key reaches no device") << true << int(ChatCipher::Result::NoRecipient) << false << 0
                                               << "the chat key reached no device";
        // Both sends and the edit each make a key and then fail. The chat must drop the key every
        // time, so the next attempt starts with an empty one: 3 keys. A kept key would give 1.
        QTest::newRow("encryption failed") << true << int(ChatCipher::Result::Failed) << false << 3
                                           << "encryption failed";
        QTest::newRow("no cipher bound") << false << int(ChatCipher::Result::Encrypted) << false << 0
                                         << "no chat cipher is available";
    }

    void sendingGoesThroughTheCipher()
    {
        QFETCH(bool, bound);
        QFETCH(int, result);
        QFETCH(bool, sent);
        QFETCH(int, keysMade);
        QFETCH(QString, why);
        // The expected warnings have to be announced before the calls that log them, and QtTest
        // fails the case if one of them does not come.
        if (!sent) {
            QTest::ignoreMessage(QtWarningMsg, qPrintable("Chat: message 11 not sent: " + why));
            QTest::ignoreMessage(QtWarningMsg, qPrintable("Chat: message 12 not sent: " + why));
            QTest::ignoreMessage(QtWarningMsg, qPrintable("Chat: edit of message 11 not sent: " + why));
        }
        // The chat has no participants, so the own device 3 is the one device that the key is
        // wrapped for. The check on the encrypted keys below relies on that.
        User::setMyDeviceId(3);
        User::setMyPublicKey(QStringLiteral("own device key"));
        FakeStore store;
        FakeCipher cipher;
        cipher.result = ChatCipher::Result(result);
        ModelServices::bindChatCipher(bound ? &cipher : nullptr);
        Chat chat;
        chat.setId(5);
        chat.setStatus(ChatStatus::Active);
        QSignalSpy created(&chat, &Chat::messageCreated);
        QSignalSpy errors(&chat, &Chat::messageError);
        QSignalSpy edited(&chat, &Chat::messageEdited);

        const auto m = makeMessage(11, 0, 1, Message::Sending);
        m->setText("hello");
        chat.sendMessage(m);
        QCOMPARE(created.count(), sent ? 1 : 0);
        QCOMPARE(errors.count(), sent ? 0 : 1);
        QCOMPARE(m->getStatus(), sent ? Message::Sending : Message::Error);
        // A failed send writes one status to the store, so the message is still shown as failed
        // after a reload; a successful one writes none here.
        QCOMPARE(store.statusUpdates.size(), sent ? 0 : 1);
        QCOMPARE(chat.hasKey(), sent);
        QCOMPARE(m->getEncryptedKeys().keys(), sent ? QList<quint32>{3} : QList<quint32>{});
        QCOMPARE(m->getEncryptedText(), sent ? QString("sealed:hello") : QString());

        // The key is made once; an edit goes out under it, or not at all.
        chat.sendMessage(makeMessage(12, 0, 1, Message::Sending));
        chat.editMessage("changed", m);
        QCOMPARE(cipher.newKeys, keysMade);
        QCOMPARE(edited.count(), sent ? 1 : 0);
        ModelServices::bindChatCipher(nullptr);
    }

    // A typed text is stored as an own, verified Sending row under the chat's
    // lifetime, shown, and then sent; only an Active chat takes one.
    void typedTextIsStoredThenSent_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("taken");
        QTest::newRow("active") << int(ChatStatus::Active) << true;
        QTest::newRow("request sent") << int(ChatStatus::RequestSent) << false;
    }

    void typedTextIsStoredThenSent()
    {
        QFETCH(int, status);
        QFETCH(bool, taken);
        User::setMyId(1);
        FakeStore store;
        FakeCipher cipher;
        ModelServices::bindChatCipher(&cipher);
        Chat chat;
        chat.setId(5);
        chat.setStatus(ChatStatus(status));
        chat.setMessagesLifetime(30);
        QSignalSpy shown(&chat, &Chat::messageReceived);
        QSignalSpy created(&chat, &Chat::messageCreated);
        // A refused text gives a null pointer and leaves no row in the store.
        const QSharedPointer<Message> m = chat.sendTextAsyncTest("typed");
        QCOMPARE(!m.isNull(), taken);
        QCOMPARE(store.creates, taken ? 1 : 0);
        if (taken) {
            QCOMPARE(store.lastCreate.chatId, 5ll);
            QCOMPARE(store.lastCreate.text, QByteArray("typed"));
            QCOMPARE(store.lastCreate.status, int(Message::Sending));
            QCOMPARE(store.lastCreate.serverId, 0ull);
            QCOMPARE(store.lastCreate.lifetime, 30u);
            QCOMPARE(store.lastCreate.fromId, 1ll);
            QVERIFY(store.lastCreate.verified && !store.lastCreate.system && !store.lastCreate.edited);
            QCOMPARE(shown.count(), 1);
            QCOMPARE(created.count(), 0);   // sent once the window has it
            // The send waits for the event loop, which this macro keeps running until the signal
            // arrives or its time is up.
            QTRY_COMPARE(created.count(), 1);
        }
        ModelServices::bindChatCipher(nullptr);
    }

    // A bound link hears of every new chat and user; unbound, they stay on their own.
    void newObjectsConnectThroughTheLink()
    {
        FakeServerLink link;
        ModelServices::bindServerLink(&link);
        {
            Chat chat;
            User user;
        }
        QCOMPARE(link.chats, 1);
        QCOMPARE(link.users, 1);
        ModelServices::bindServerLink(nullptr);
        // Created after the unbinding, so the counts must stay at 1 from the pair above.
        Chat chat;
        User user;
        QCOMPARE(link.chats, 1);
        QCOMPARE(link.users, 1);
    }

    void muteSignalsOnlyChanges()
    {
        Chat chat;
        QSignalSpy updated(&chat, &Chat::dataUpdated);
        chat.setMuted(true);
        chat.setMuted(true);
        QCOMPARE(updated.count(), 1);
    }

    // A request of the chat ends failed: whether the chat then says newer
    // messages are missing, and a later successful catch-up takes it back.
    void aFailedFetchOfNewerMessagesIsKept_data()
    {
        QTest::addColumn<int>("type");   // HistoryRequestType
        QTest::addColumn<bool>("missing");
        // The types that fetch newer messages leave a hole when they fail, so the chat has to
        // remember it. A failed page or search leaves the known history as it was.
        QTest::newRow("a catch-up") << int(HistoryRequestType::NewMessages) << true;
        QTest::newRow("a gap download") << int(HistoryRequestType::GapDownload) << true;
        QTest::newRow("a page asked by scrolling") << int(HistoryRequestType::Paging) << false;
        QTest::newRow("a text search") << int(HistoryRequestType::TextSearch) << false;
        QTest::newRow("a date search") << int(HistoryRequestType::DateSearch) << false;
    }

    void aFailedFetchOfNewerMessagesIsKept()
    {
        QFETCH(int, type);
        QFETCH(bool, missing);
        Chat chat;
        chat.setId(10);
        chat.setLastMessageId(20);
        QSignalSpy failed(&chat, &Chat::newerHistoryFailed);
        HistoryRequest hr;
        hr.type = HistoryRequestType(type);
        hr.chatId = 10;
        hr.relativeTo = 20;
        hr.above = true;
        // The last argument is the outcome: false ends the request as failed, with no messages
        // delivered.
        chat.finishHistoryRequest({}, hr, 0, 0, false);
        QCOMPARE(chat.history().newerHistoryMissing(), missing);
        QCOMPARE(failed.count(), missing ? 1 : 0);
        if (missing)
            QCOMPARE(failed.at(0).at(0).toBool(), true);
        HistoryRequest catchUp = hr;
        catchUp.type = HistoryRequestType::NewMessages;
        // A successful catch-up clears the mark whichever type had set it. The signal follows
        // changes only: a second one, carrying false, where the mark was set, and none where there
        // was nothing to clear.
        chat.finishHistoryRequest({}, catchUp, 0, 0, true);
        QVERIFY(!chat.history().newerHistoryMissing());
        QCOMPARE(failed.count(), missing ? 2 : 0);
        if (missing)
            QCOMPARE(failed.at(1).at(0).toBool(), false);
    }
};

VARNO_REGISTER_TEST(TestChat)
#include "tst_chat.moc"
