/*
 * Tests how the storage service keeps chats, signing keys and device keys, mostly by calling the
 * service and then reading the tables with plain SQL. One database is opened for the whole class
 * and its tables are emptied before each test, so a test that closes it has to open it again.
 * Hashes of device keys are worked out in the background: data is queued with setUserKeys(),
 * started by startHashCalculation() and then awaited in the users table.
 */
#include "model/Chat.h"
#include "storage/SQLiteManager.h"
#include "tests/storage/StorageTestUtil.h"
#include "tests/support/TestRegistry.h"

#include <QCryptographicHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>
#include "tests/support/Waits.h"

namespace {

// The chats row of a chat, every column as an SQL literal, in a fixed order.
QStringList chatRow(quint32 chatId)
{
    // The expected lists in the tests follow this order, so a column added or moved here has to be
    // changed there too.
    QStringList columns = {"chat_id", "status", "messages_lifetime", "mute", "oldest_sync_msg_id", "name",
                           "custom_name", "users", "former_users", "last_active", "is_group",
                           "newest_messages_event_id"};
    // quote() turns NULL, empty text and an empty blob into NULL, '' and X'', so they can be told
    // apart. It also keeps one NULL from making the whole joined string NULL.
    for (QString& c : columns)
        c = QStringLiteral("quote(%1)").arg(c);
    // The columns are joined into one string because column() returns only the first column of a
    // row. A value with '|' in it would be split wrongly.
    const QVariantList rows = column(
        QStringLiteral("SELECT %1 FROM chats WHERE chat_id = ?").arg(columns.join(QStringLiteral(" || '|' || "))),
        {chatId});
    return rows.isEmpty() ? QStringList() : rows.first().toString().split('|');
}

// The two variants differ in every field but the id, so a column that is not replaced shows up.
// Variant 1 also has both kinds of quotes in its name, and an event id above the signed 32-bit
// limit.
QSharedPointer<Chat> makeChat(quint32 id, int variant)
{
    auto chat = QSharedPointer<Chat>::create();
    chat->setId(id);
    chat->setStatus(variant == 0 ? ChatStatus::Active : ChatStatus::RequestSent);
    chat->setMessagesLifetime(variant == 0 ? 0 : 86400);
    chat->setMuted(variant != 0);
    chat->setOldestSyncMsgId(variant == 0 ? 10 : 5);
    chat->setChatName(variant == 0 ? QStringLiteral("Team") : QStringLiteral("Team's \"new\" name"));
    chat->setCustomName(variant == 0 ? QString() : QStringLiteral("Mine"));
    chat->setLastActive(variant == 0 ? 1000 : 2000);
    chat->setGroup(variant != 0);
    chat->setNewestMessagesEventId(variant == 0 ? 70 : 4000000000ull);
    return chat;
}

QString sha1Hex(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex());
}

using KeyMap = QMap<quint32, QString>;

} // namespace

// Chats, contacts' signing keys and device keys, and the device-key hashes,
// against a real encrypted database.
class TestContactStore : public QObject
{
    Q_OBJECT

private:
    SQLiteManager* s = nullptr;
    QTemporaryDir m_dir;
    // Kept so that a test can open the same database again after closing it.
    QByteArray m_key;

    // A missing row and a NULL hash both give an empty string.
    QString hashOf(quint32 userId)
    {
        const QVariantList v = column(QStringLiteral("SELECT device_key_hashes FROM users WHERE user_id = ?"), {userId});
        return v.isEmpty() ? QString() : v.first().toString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        s = openFreshStorage(m_dir.path(), &m_key);
        QVERIFY(s);
    }

    void init()
    {
        // Tables that are not listed here keep their rows from one test to the next.
        for (const char* table : {"messages", "gaps", "chats", "users", "devices"})
            QVERIFY(execSql(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table))));
    }

    void cleanupTestCase() { SQLiteManager::resetForTesting(); }

    void addChatReplacesEveryColumn()
    {
        s->addChat(makeChat(3, 0));
        // The second value is the status: Active is stored as 3 and RequestSent, in the next list,
        // as 4. Other numbers for the enum would change the meaning of stored rows.
        QCOMPARE(chatRow(3), (QStringList{"3", "3", "0", "0", "10", "'Team'", "NULL", "X''", "X''", "1000", "0", "70"}));
        s->addChat(makeChat(3, 1));
        QCOMPARE(chatRow(3), (QStringList{"3", "4", "86400", "1", "5", "'Team''s \"new\" name'", "'Mine'", "X''",
                                          "X''", "2000", "1", "4000000000"}));
        QCOMPARE(column(QStringLiteral("SELECT count(*) FROM chats")), QVariantList{qlonglong(1)});
        // A null chat must neither crash nor add a row.
        s->addChat({}); // nothing to store
        QCOMPARE(column(QStringLiteral("SELECT count(*) FROM chats")), QVariantList{qlonglong(1)});
    }

    void deleteChatTakesItsMessages()
    {
        s->addChat(makeChat(3, 0));
        s->addChat(makeChat(4, 0));
        s->writeMessageData(MessageData{3, "a", 0, Message::Read, 10, 0, 0.0f, 1, {}, false, false, true});
        s->writeMessageData(MessageData{4, "b", 0, Message::Read, 11, 0, 0.0f, 1, {}, false, false, true});
        s->addGaps(3, 1, 5);
        s->deleteChat(3);
        QCOMPARE(column(QStringLiteral("SELECT chat_id FROM chats")), QVariantList{qlonglong(4)});
        QCOMPARE(column(QStringLiteral("SELECT chat_id FROM messages")), QVariantList{qlonglong(4)});
        // Only the chat and its messages go; the gap recorded for chat 3 stays.
        QCOMPARE(column(QStringLiteral("SELECT contact_id FROM gaps")), QVariantList{qlonglong(3)});
    }

    void chatSettings()
    {
        // Without a row: the defaults, and the updates change nothing.
        QVERIFY(!s->isChatMuted(9));
        QCOMPARE(s->getLastMessagesEventId(9), quint64(0));
        QCOMPARE(s->getMinSyncedId(9), qint64(0));
        s->updateChatMute(9, true);
        s->updateLastMessagesEventId(9, 5);
        QCOMPARE(column(QStringLiteral("SELECT count(*) FROM chats")), QVariantList{qlonglong(0)});

        s->addChat(makeChat(9, 0));
        s->updateChatMute(9, true);
        QVERIFY(s->isChatMuted(9));
        s->updateChatMute(9, false);
        QVERIFY(!s->isChatMuted(9));
        // The value needs more than 32 bits, so a narrower type on the way would cut it.
        s->updateLastMessagesEventId(9, 123456789012ull);
        QCOMPARE(s->getLastMessagesEventId(9), quint64(123456789012ull));

        // The lowest id is in the middle, so neither the first nor the last row written gives the
        // right answer by chance.
        for (quint64 id : {400, 300, 350})
            s->writeMessageData(MessageData{9, "m", 0, Message::Read, id, 0, 0.0f, 1, {}, false, false, true});
        // A message still being sent has server id 0 and must not count as the minimum; neither
        // must id 7 of chat 10 below.
        s->writeMessageData(MessageData{9, "pending", 0, Message::Sending, 0, 0, 0.0f, 1, {}, false, false, true});
        s->writeMessageData(MessageData{10, "other", 0, Message::Read, 7, 0, 0.0f, 1, {}, false, false, true});
        // The chat was added with an oldest id of 10. The result of 300 shows that the value is
        // replaced from the messages, not kept because it is lower.
        s->syncMinId(9);
        QCOMPARE(s->getMinSyncedId(9), qint64(300));
    }

    void signingKeys()
    {
        // Saving a signing key only updates a row that exists; it does not create the user.
        s->saveSigningKey(5, "key5", "sig5"); // no row: nothing
        QVERIFY(s->getSigningKeys().isEmpty());

        // The three rows cover a real, an empty and a NULL hash. All three appear among the
        // signing keys, but only user 5 among the key hashes.
        QVERIFY(execSql(QStringLiteral("INSERT INTO users (user_id, device_key_hashes) VALUES (5, 'h5'), (6, ''), (7, NULL)")));
        s->saveSigningKey(5, "key5", "sig5");
        const auto keys = s->getSigningKeys();
        // The count matters, because value(6) would give the same empty pair if user 6 were
        // missing.
        QCOMPARE(keys.size(), 3);
        QCOMPARE(keys.value(5), qMakePair(QByteArray("key5"), QByteArray("sig5")));
        QCOMPARE(keys.value(6), qMakePair(QByteArray(), QByteArray()));
        QCOMPARE(s->getContactsKeyHashes(), (KeyMap{{5, "h5"}}));

        // The whole user row is deleted, signing key included, and the unknown id 99 is ignored.
        s->removeFromConstatsKeyHashes({5, 7, 99});
        QCOMPARE(column(QStringLiteral("SELECT user_id FROM users")), QVariantList{qlonglong(6)});
        // An empty list must delete nothing, rather than turn into a condition that fits every
        // row.
        s->removeFromConstatsKeyHashes({});
        QCOMPARE(column(QStringLiteral("SELECT user_id FROM users")), QVariantList{qlonglong(6)});
        QVERIFY(s->getUsers().isEmpty());
    }

    void deviceKeys_data()
    {
        QTest::addColumn<KeyMap>("first");   // user 1's devices, then
        QTest::addColumn<KeyMap>("second");  // user 2's devices
        QTest::addColumn<KeyMap>("user1");
        QTest::addColumn<KeyMap>("user2");

        QTest::newRow("separate devices") << KeyMap{{10, "pem10"}, {11, "pem11"}} << KeyMap{{20, "pem20"}}
                                          << KeyMap{{10, "pem10"}, {11, "pem11"}} << KeyMap{{20, "pem20"}};
        // A device belongs to one user at a time: when user 2 reports device 11, user 1 loses it
        // and only the new key remains.
        QTest::newRow("device moves to another user") << KeyMap{{10, "pem10"}, {11, "pem11"}}
                                                       << KeyMap{{11, "pem11b"}} << KeyMap{{10, "pem10"}}
                                                       << KeyMap{{11, "pem11b"}};
        QTest::newRow("no devices") << KeyMap{} << KeyMap{{20, "pem20"}} << KeyMap{} << KeyMap{{20, "pem20"}};
    }

    void deviceKeys()
    {
        QFETCH(KeyMap, first);
        QFETCH(KeyMap, second);
        QFETCH(KeyMap, user1);
        QFETCH(KeyMap, user2);
        // Devices 1 and 99 must be gone after the next call, since each call replaces the user's
        // whole set. In the row without devices an empty map has to clear them too.
        s->setUserKeys(1, {{1, "stale"}, {99, "stale"}}, "x");
        s->setUserKeys(1, first, "one");
        s->setUserKeys(2, second, "two");
        QCOMPARE(s->getUserKeys(1), user1);
        QCOMPARE(s->getUserKeys(2), user2);
        QCOMPARE(s->getUserKeys(3), KeyMap());

        // Every user's data was queued for hashing, the later data for user 1.
        s->startHashCalculation();
        // The hash arrives later, so this waits for it. User 2 was queued last, and once its hash
        // is there the one of user 1 is expected without waiting.
        QTRY_COMPARE(hashOf(2), sha1Hex("two"));
        QCOMPARE(hashOf(1), sha1Hex("one"));
    }

    void keyHashesKeepSigningKeys()
    {
        QVERIFY(execSql(QStringLiteral("INSERT INTO users (user_id, signing_key, trust_signature, device_key_hashes) "
                                       "VALUES (4, 'k', 's', 'old')")));
        // No devices are given, only data to hash. Storing the new hash must update the row and
        // leave the signing key and its signature alone.
        s->setUserKeys(4, {}, "new data");
        s->startHashCalculation();
        QTRY_COMPARE(hashOf(4), sha1Hex("new data"));
        QCOMPARE(s->getSigningKeys().value(4), qMakePair(QByteArray("k"), QByteArray("s")));
        QCOMPARE(hashOf(4).size(), 40);
    }

    // A hash still waiting when the database closes must not be written after it is opened again.
    // The save while closed has nowhere to write, and the save after reopening must find nothing
    // left.
    void keyHashesDroppedWhenClosed()
    {
        s->addUserKeyHash(6, QStringLiteral("h6"));
        s->close();
        s->saveUserKeyHashes();
        // A copy is passed because initDatabase() takes a writable buffer, and m_key has to stay
        // intact.
        QByteArray key = m_key;
        bool newDatabase = false;
        QVERIFY(s->initDatabase(QString(), key.data(), newDatabase));
        s->saveUserKeyHashes();
        QCOMPARE(hashOf(6), QString());
    }

    // Names and argument types are looked up as text at run time, so renaming a slot or changing a
    // parameter type still compiles and fails only here. The direct connection runs each slot
    // before invokeMethod returns, so the rows can be read at once.
    void slotsResolveByName()
    {
        // The protocol client calls these across threads by name.
        QVERIFY(QMetaObject::invokeMethod(s, "addChat", Qt::DirectConnection,
                                          Q_ARG(QSharedPointer<Chat>, makeChat(2, 0))));
        QVERIFY(QMetaObject::invokeMethod(s, "reserveKeyHashes", Qt::DirectConnection, Q_ARG(int, 2)));
        QVERIFY(QMetaObject::invokeMethod(s, "startHashCalculation", Qt::DirectConnection));
        QVERIFY(QMetaObject::invokeMethod(s, "addUserKeyHash", Qt::DirectConnection, Q_ARG(uint, 8),
                                          Q_ARG(QString, QStringLiteral("abc"))));
        QVERIFY(QMetaObject::invokeMethod(s, "saveUserKeyHashes", Qt::DirectConnection));
        QCOMPARE(hashOf(8), QStringLiteral("abc"));
        QCOMPARE(chatRow(2).value(0), QStringLiteral("2"));
    }
};

VARNO_REGISTER_TEST(TestContactStore)

#include "tst_contactstore.moc"
