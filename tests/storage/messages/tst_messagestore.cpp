#include "app/ModelBinding.h"
#include "model/Chat.h"
#include "model/FileDescription.h"
#include "model/Message.h"
#include "model/ModelServices.h"
#include "model/stickers/StickerConfigStore.h"
#include "storage/SQLiteManager.h"
#include "storage/driver/SqlCipherDriver.h"
#include "tests/storage/StorageTestUtil.h"
#include "tests/support/ScopedThread.h"
#include "tests/support/TestRegistry.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <atomic>
#include <limits>
#include <memory>
#include "tests/support/Waits.h"

namespace {

using MessagePtr = std::unique_ptr<Message>;

// One messages row by local id, column name -> value (empty when there is none).
QVariantMap messageRow(quint64 id)
{
    QSqlQuery q(QSqlDatabase::database());
    q.prepare(QStringLiteral("SELECT * FROM messages WHERE id = ?"));
    q.addBindValue(id);
    QVariantMap row;
    if (q.exec() && q.next()) {
        const QSqlRecord r = q.record();
        for (int i = 0; i < r.count(); ++i)
            row.insert(r.fieldName(i), q.value(i));
    }
    return row;
}

QByteArray fileText(const QByteArray& json)
{
    return FileDescription::marker() + json;
}

// A row made by createNewMessage with the usual values of a received text.
quint64 addMessage(SQLiteManager* s, quint32 chatId, quint64 serverId, int status = Message::Delivered,
                   const QByteArray& text = "text")
{
    MessagePtr m(s->createNewMessage(chatId, text, 1700000000000, status, serverId, 0, 0.0f, 7));
    return m ? m->getId() : 0;
}

using Gaps = QList<QPair<quint64, quint64>>;

// The chat's gaps straight from the table, in id order.
Gaps gapsOf(quint32 chatId)
{
    Gaps out;
    QSqlQuery q(QSqlDatabase::database());
    q.prepare(QStringLiteral("SELECT start_id, end_id FROM gaps WHERE contact_id = ? ORDER BY start_id, end_id"));
    q.addBindValue(chatId);
    q.exec();
    while (q.next())
        out << qMakePair(q.value(0).toULongLong(), q.value(1).toULongLong());
    return out;
}

} // namespace

Q_DECLARE_METATYPE(Gaps)

// The messages table and the history gaps against a real encrypted database,
// and the model's calls into the store.
class TestMessageStore : public QObject
{
    Q_OBJECT

private:
    SQLiteManager* s = nullptr;
    QTemporaryDir m_dir;

    // Every field the store keeps, as the message object shows it.
    static QVariantList fieldsOf(const Message& m)
    {
        return {m.getId(), m.getChatId(), m.getText(), m.getStoredDate().toMSecsSinceEpoch(),
                m.getServerId(true), m.getVirtualServerId(), m.getFromId(), m.getProgress(),
                m.getFilePath(), int(m.getStatus()), m.getDeathTime(), m.isSystem(), m.isEdited(),
                m.isVerified(), m.isFile(), m.getFileName()};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        s = openFreshStorage(m_dir.path());
        QVERIFY(s);
    }

    void init()
    {
        ModelBinding::bind(nullptr, s);
        for (const char* table : {"messages", "gaps", "chats", "image_cache", "image_cache_proxy"})
            QVERIFY(execSql(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table))));
    }

    void cleanupTestCase()
    {
        ModelBinding::unbind();
        SQLiteManager::resetForTesting();
    }

    void virtualServerId_data()
    {
        QTest::addColumn<QList<quint64>>("stored");   // server ids already in chat 1
        QTest::addColumn<quint64>("serverId");
        QTest::addColumn<quint64>("virtualId");
        QTest::addColumn<QVariant>("storedServerId");

        QTest::newRow("first pending message of an empty chat") << QList<quint64>{} << quint64(0) << quint64(1)
                                                                << QVariant();
        QTest::newRow("pending after the newest 500") << QList<quint64>{300, 500} << quint64(0) << quint64(500)
                                                      << QVariant();
        QTest::newRow("with a server id") << QList<quint64>{300, 500} << quint64(42) << quint64(42)
                                          << QVariant(qlonglong(42));
    }

    void virtualServerId()
    {
        QFETCH(QList<quint64>, stored);
        QFETCH(quint64, serverId);
        QFETCH(quint64, virtualId);
        QFETCH(QVariant, storedServerId);
        for (quint64 id : stored)
            QVERIFY(addMessage(s, 1, id));
        addMessage(s, 2, 900); // another chat's newer message does not count

        MessagePtr m(s->createNewMessage(1, "hi", 0, Message::Sending, serverId));
        QVERIFY(m);
        QCOMPARE(m->getVirtualServerId(), virtualId);
        const QVariantMap row = messageRow(m->getId());
        QCOMPARE(row.value("virtual_server_msg_id").toULongLong(), virtualId);
        QCOMPARE(row.value("server_msg_id").isNull(), storedServerId.isNull());
        if (!storedServerId.isNull())
            QCOMPARE(row.value("server_msg_id"), storedServerId);

        // The same through writeMessageData.
        MessageData d;
        d.chatId = 1;
        d.text = "history";
        d.serverId = serverId == 0 ? 0 : serverId + 1;
        QVERIFY(s->writeMessageData(d));
        const QVariantList rows = column(QStringLiteral(
            "SELECT virtual_server_msg_id FROM messages WHERE chat_id = 1 AND text = ?"),
            {QString::fromLatin1(QByteArray("history").toBase64())});
        QCOMPARE(rows, QVariantList{qlonglong(serverId == 0 ? virtualId : serverId + 1)});
    }

    void storedTexts_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("upper");
        QTest::addColumn<int>("isFile");

        QTest::newRow("text") << QByteArray("Hello") << "HELLO" << 0;
        QTest::newRow("UTF-8 text") << QByteArray("stra\xc3\x9f" "e \xd0\xbc\xd0\xb8\xd1\x80") << "STRASSE МИР" << 0;
        QTest::newRow("file name") << fileText("{\n    \"name\": \"report.pdf\",\n    \"size\": \"12\"\n}\n")
                                   << "REPORT.PDF" << 1;
        QTest::newRow("file JSON not an object") << fileText("[\"report.pdf\"]") << "[\"REPORT.PDF\"]" << 1;
        QTest::newRow("file name not a string") << fileText("{\"name\": 5}") << "" << 1;
        QTest::newRow("marker in the middle") << QByteArray("see ") + fileText("{\"name\":\"a.txt\"}")
                                              << "SEE {\"NAME\":\"A.TXT\"}" << 1;
        QTest::newRow("empty") << QByteArray() << "" << 0;
    }

    void storedTexts()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, upper);
        QFETCH(int, isFile);
        MessagePtr m(s->createNewMessage(1, text));
        QVERIFY(m);
        const QVariantMap row = messageRow(m->getId());
        QCOMPARE(row.value("text").toByteArray(), text.toBase64());
        QCOMPARE(row.value("upper_text").toString(), upper);
        QCOMPARE(row.value("is_file").toInt(), isFile);
        QVERIFY(qAbs(row.value("timestamp").toLongLong() - QDateTime::currentMSecsSinceEpoch()) < 60000);
        QCOMPARE(s->getLastMessage(1)->getText(), text);
    }

    // The pages a large text filled the cache with, and the statement that
    // stored it with the values it ran with (the text in two forms), are let
    // go on request; the text is read back whole afterwards, and the next
    // one is stored as before.
    void largeTextsLeaveTheCacheWhenReleased()
    {
        const QByteArray text(4 * 1024 * 1024, 'a');
        MessagePtr m(s->createNewMessage(1, text));
        QVERIFY(m);
        const auto* driver = qobject_cast<const SqlCipherDriver*>(s->database().connection().driver());
        QVERIFY(driver && driver->connection());
        const auto used = [&](int what) {
            int current = 0;
            int highest = 0;
            sqlite3_db_status(driver->connection(), what, &current, &highest, 0);
            return current;
        };
        const int filled = used(SQLITE_DBSTATUS_CACHE_USED);
        const int bound = used(SQLITE_DBSTATUS_STMT_USED);
        QVERIFY2(filled > text.size(), qPrintable(QString::number(filled)));
        QVERIFY2(bound > text.size(), qPrintable(QString::number(bound)));
        s->database().releaseCache();
        QVERIFY2(used(SQLITE_DBSTATUS_CACHE_USED) < filled / 8,
                 qPrintable(QStringLiteral("%1 of %2").arg(used(SQLITE_DBSTATUS_CACHE_USED)).arg(filled)));
        QVERIFY2(used(SQLITE_DBSTATUS_STMT_USED) < 1024 * 1024,
                 qPrintable(QStringLiteral("%1 of %2").arg(used(SQLITE_DBSTATUS_STMT_USED)).arg(bound)));
        QCOMPARE(s->getLastMessage(1)->getText(), text);
        MessagePtr next(s->createNewMessage(1, "after"));
        QVERIFY(next && next->getId() > m->getId());
    }

    // What createNewMessage hands out is what the loader gives back.
    void reloadGivesEqualMessage_data()
    {
        QTest::addColumn<QVariantList>("args"); // createNewMessage arguments 2 to 12

        const QByteArray file = fileText("{\n    \"name\": \"photo.jpg\",\n    \"size\": \"2048\"\n}\n");
        QTest::newRow("received text") << QVariantList{QByteArray("Hello"), qint64(1700000000123), int(Message::Delivered),
                                                       quint64(77), 0u, 0.0f, qint64(9), QString(), false, false, true};
        QTest::newRow("pending own text") << QVariantList{QByteArray("draft"), qint64(1700000000456), int(Message::Sending),
                                                          quint64(0), 0u, 0.0f, qint64(1), QString(), false, false, false};
        QTest::newRow("half-loaded file") << QVariantList{file, qint64(1), int(Message::Uploading), quint64(0), 0u, 0.5f,
                                                          qint64(1), QStringLiteral("/tmp/photo.jpg"), false, false, true};
        QTest::newRow("edited, lifetime, unread") << QVariantList{QByteArray("x"), qint64(5), int(Message::Sent), quint64(78),
                                                                  3600u, 0.0f, qint64(3), QString(), false, true, true};
        QTest::newRow("system event is verified") << QVariantList{QByteArray("{\"type\":\"created\"}"), qint64(6),
                                                                  int(Message::Read), quint64(79), 0u, 1.0f, qint64(3),
                                                                  QString(), true, false, false};
    }

    void reloadGivesEqualMessage()
    {
        QFETCH(QVariantList, args);
        MessagePtr created(s->createNewMessage(
            5, args[0].toByteArray(), args[1].toLongLong(), args[2].toInt(), args[3].toULongLong(), args[4].toUInt(),
            args[5].toFloat(), args[6].toLongLong(), args[7].toString(), args[8].toBool(), args[9].toBool(),
            args[10].toBool()));
        QVERIFY(created);
        const QSharedPointer<Message> loaded = s->getLastMessage(5);
        QVERIFY(loaded);
        QCOMPARE(fieldsOf(*loaded), fieldsOf(*created));
        QCOMPARE(created->isVerified(), args[8].toBool() || args[10].toBool());
        // The row keeps the file path that was given: nothing queued writes over it.
        QCoreApplication::processEvents();
        QCOMPARE(messageRow(created->getId()).value("file_path").toString(), args[7].toString());
    }

    void failedAndSilentInserts()
    {
        QVERIFY(addMessage(s, 1, 100));
        // server_msg_id is unique: the second copy fails.
        QVERIFY(!s->createNewMessage(1, "again", 0, Message::Delivered, 100));
        MessageData d;
        d.chatId = 1;
        d.serverId = 100;
        QVERIFY(!s->writeMessageData(d));
        d.chatId = 0;
        d.serverId = 101;
        QVERIFY(!s->writeMessageData(d));
        // onlyAdd: the row without a message.
        QVERIFY(!s->createNewMessage(1, "stored", 0, Message::Delivered, 102, 0, 0.0f, 7, QString(), false, false,
                                     false, true));
        QCOMPARE(column(QStringLiteral("SELECT server_msg_id FROM messages ORDER BY id")),
                 (QVariantList{qlonglong(100), qlonglong(102)}));
    }

    void loaderDropsExpiredReadRows_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("lifetime");
        QTest::addColumn<int>("storedSecondsAgo");
        QTest::addColumn<bool>("kept");

        QTest::newRow("read, expired") << int(Message::Read) << 60 << 120 << false;
        QTest::newRow("read, expires now") << int(Message::Read) << 60 << 60 << false;
        QTest::newRow("unread, same fields") << int(Message::Delivered) << 60 << 120 << true;
        QTest::newRow("read, time left") << int(Message::Read) << 3600 << 120 << true;
        QTest::newRow("read, no lifetime") << int(Message::Read) << 0 << 100000 << true;
    }

    void loaderDropsExpiredReadRows()
    {
        QFETCH(int, status);
        QFETCH(int, lifetime);
        QFETCH(int, storedSecondsAgo);
        QFETCH(bool, kept);
        MessagePtr m(s->createNewMessage(3, "secret", 0, status, 50, quint32(lifetime)));
        QVERIFY(m);
        QVERIFY(execSql(QStringLiteral("UPDATE messages SET timestamp = ?"),
                        {QDateTime::currentMSecsSinceEpoch() - qint64(storedSecondsAgo) * 1000}));
        const QSharedPointer<Message> loaded = s->getLastMessage(3);
        QCOMPARE(bool(loaded), kept);
        QCOMPARE(messageRow(m->getId()).isEmpty(), !kept);
        if (loaded) // a Read message with a lifetime counts down from the load
            QCOMPARE(loaded->isDeathTimerStarted(), status == Message::Read && lifetime != 0);
    }

    // Rows are read back whatever they hold: damaged values give a message, never a crash.
    void loaderSurvivesDamagedRows_data()
    {
        QTest::addColumn<QString>("values"); // SQL values for text, date, status, lifetime, file_progress
        QTest::addColumn<QByteArray>("text");

        QTest::newRow("not Base64") << "'%%not base64%%', 1, 4, 0, 0" << QByteArray::fromBase64("%%not base64%%");
        QTest::newRow("all NULL") << "NULL, NULL, NULL, NULL, NULL" << QByteArray();
        QTest::newRow("odd numbers") << "X'00ff', -1, 99, -5, 'abc'" << QByteArray::fromBase64("\x00\xff");
        QTest::newRow("huge lifetime, read") << "'aGk=', 0, 5, 9223372036854775807, 1e300" << QByteArray("hi");
    }

    void loaderSurvivesDamagedRows()
    {
        QFETCH(QString, values);
        QFETCH(QByteArray, text);
        QVERIFY(execSql(QStringLiteral("INSERT INTO messages (chat_id, server_msg_id, text, date, status, lifetime, "
                                       "file_progress, timestamp) VALUES (4, 60, %1, 0)").arg(values)));
        const QSharedPointer<Message> loaded = s->getLastMessage(4);
        QVERIFY(loaded);
        QCOMPARE(loaded->getText(), text);
        QCOMPARE(loaded->getServerId(), quint64(60));
    }

    // Callers may leave out any of the trailing arguments.
    void createNewMessageByName()
    {
        Message* m = nullptr;
        QVERIFY(QMetaObject::invokeMethod(s, "createNewMessage", Qt::DirectConnection, Q_RETURN_ARG(Message*, m),
                                          Q_ARG(qint64, 6)));
        MessagePtr first(m);
        QVERIFY(first);
        QCOMPARE(first->getFromId(), quint32(-1));
        QCOMPARE(first->getVirtualServerId(), quint64(1));
        QVERIFY(QMetaObject::invokeMethod(
            s, "createNewMessage", Qt::DirectConnection, Q_RETURN_ARG(Message*, m), Q_ARG(qint64, 6),
            Q_ARG(QByteArray, "t"), Q_ARG(qint64, 1), Q_ARG(int, 3), Q_ARG(quint64, 61), Q_ARG(quint32, 0),
            Q_ARG(float, 0.0f), Q_ARG(qint64, 2), Q_ARG(QString, QString()), Q_ARG(bool, true)));
        MessagePtr second(m); // ten arguments: the most a call by name takes
        QVERIFY(second && second->isSystem() && second->isVerified());
        QCOMPARE(column(QStringLiteral("SELECT count(*) FROM messages WHERE chat_id = 6")), QVariantList{qlonglong(2)});
    }

    // Read changes only to Deleted; Deleted never changes.
    void statusChanges_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("next");
        QTest::addColumn<bool>("byServerId");
        QTest::addColumn<int>("expected");

        const bool server = true;
        QTest::newRow("delivered -> read") << int(Message::Delivered) << int(Message::Read) << server << int(Message::Read);
        QTest::newRow("sent -> delivered") << int(Message::Sent) << int(Message::Delivered) << server
                                           << int(Message::Delivered);
        QTest::newRow("read kept") << int(Message::Read) << int(Message::Delivered) << server << int(Message::Read);
        QTest::newRow("read -> deleted") << int(Message::Read) << int(Message::Deleted) << server << int(Message::Deleted);
        QTest::newRow("deleted stays") << int(Message::Deleted) << int(Message::Delivered) << server
                                       << int(Message::Deleted);
        QTest::newRow("deleted, late read") << int(Message::Deleted) << int(Message::Read) << server
                                            << int(Message::Deleted);
        QTest::newRow("local: sending -> error") << int(Message::Sending) << int(Message::Error) << !server
                                                 << int(Message::Error);
        QTest::newRow("local: read kept") << int(Message::Read) << int(Message::Error) << !server << int(Message::Read);
        QTest::newRow("local: deleted stays") << int(Message::Deleted) << int(Message::Sent) << !server
                                              << int(Message::Deleted);
    }

    void statusChanges()
    {
        QFETCH(int, stored);
        QFETCH(int, next);
        QFETCH(bool, byServerId);
        QFETCH(int, expected);
        const quint64 id = addMessage(s, 1, 300, stored);
        const quint64 other = addMessage(s, 1, 301, Message::Sent);
        QVERIFY(id && other);
        if (byServerId)
            QCOMPARE(s->updateMessageStatus(300, Message::Status(next)), expected != stored);
        else
            s->updateMessageStatusByLocalId(id, Message::Status(next));
        QCOMPARE(messageRow(id).value("status").toInt(), expected);
        QCOMPARE(messageRow(other).value("status").toInt(), int(Message::Sent));
    }

    // A status given to many messages of a chat at once, by key: the rules
    // of one row hold for each, a row of another chat or one that has the
    // status already is not changed, and the ids that changed come back,
    // however many ids are named and however few of them are stored.
    void manyStatusesByKey_data()
    {
        QTest::addColumn<QString>("named");   // "first-last[/step]" ranges, space apart
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("changed");
        QTest::newRow("the rules of one row") << "1 601 611 1001 0" << int(Message::Read) << "1";
        QTest::newRow("the status it has") << "1-5" << int(Message::Delivered) << "";
        QTest::newRow("thousands no row has, three that one has")
            << "1-3 100000-103000" << int(Message::Read) << "1-3";
        QTest::newRow("every other of many stored") << "1-599/2" << int(Message::Read) << "1-599/2";
        QTest::newRow("all stored and more") << "1-700" << int(Message::Read) << "1-600";
    }
    void manyStatusesByKey()
    {
        QFETCH(QString, named);
        QFETCH(int, status);
        QFETCH(QString, changed);
        const auto ids = [](const QString& ranges) {
            QList<quint64> out;
            for (const QString& range : ranges.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                const QStringList parts = range.split(QLatin1Char('/'));
                const quint64 step = parts.size() > 1 ? parts[1].toULongLong() : 1;
                const quint64 first = parts[0].section(QLatin1Char('-'), 0, 0).toULongLong();
                const quint64 last = parts[0].contains(QLatin1Char('-')) ? parts[0].section(QLatin1Char('-'), 1).toULongLong()
                                                                          : first;
                for (quint64 id = first; id <= last; id += step)
                    out << id;
            }
            return out;
        };
        // Chat 1: 1-600 delivered, 601-610 read, 611-615 deleted; chat 2: 1001-1010 sent.
        {
            Database::Transaction transaction(s->database());
            for (quint64 id = 1; id <= 615; ++id)
                QVERIFY(addMessage(s, 1, id, id <= 600 ? Message::Delivered : id <= 610 ? Message::Read : Message::Deleted));
            for (quint64 id = 1001; id <= 1010; ++id)
                QVERIFY(addMessage(s, 2, id, Message::Sent));
            QVERIFY(transaction.commit().stored());
        }
        const auto statuses = [] {
            QMap<quint64, int> out;
            QSqlQuery q(QSqlDatabase::database());
            q.exec(QStringLiteral("SELECT server_msg_id, status FROM messages"));
            while (q.next())
                out.insert(q.value(0).toULongLong(), q.value(1).toInt());
            return out;
        };
        QMap<quint64, int> expected = statuses();
        const QList<quint64> expectedChanged = ids(changed);
        for (quint64 id : expectedChanged)
            expected[id] = status;
        QList<quint64> got = s->messages().markStatus(1, ids(named), Message::Status(status));
        std::sort(got.begin(), got.end());
        QCOMPARE(got, expectedChanged);
        QCOMPARE(statuses(), expected);
    }

    void statusOfServerIdZero()
    {
        // Pending rows have no server id: 0 must not reach them.
        const quint64 pending = addMessage(s, 1, 0, Message::Sending);
        QVERIFY(!s->updateMessageStatus(0, Message::Error));
        s->updateMessageStatusByLocalId(0, Message::Error);
        s->updateMessageText(0, "changed");
        s->updateMessageLifetime(0, 10);
        s->updateEdited(0);
        const QVariantMap row = messageRow(pending);
        QCOMPARE(row.value("status").toInt(), int(Message::Sending));
        QCOMPARE(row.value("text").toByteArray(), QByteArray("text").toBase64());
        QCOMPARE(row.value("lifetime").toInt(), 0);
        QCOMPARE(row.value("is_edited").toInt(), 0);
    }

    void serverIdAfterSending()
    {
        const quint64 sending = addMessage(s, 1, 0, Message::Sending);
        const quint64 deleted = addMessage(s, 1, 0, Message::Sending);
        s->deleteMessage(deleted);
        s->setMessageServerId(sending, 900);
        s->setMessageServerId(deleted, 901);
        QCOMPARE(messageRow(sending).value("status").toInt(), int(Message::Sent));
        QCOMPARE(messageRow(sending).value("server_msg_id").toULongLong(), quint64(900));
        QCOMPARE(messageRow(sending).value("virtual_server_msg_id").toULongLong(), quint64(900));
        QCOMPARE(messageRow(deleted).value("status").toInt(), int(Message::Deleted));
        QCOMPARE(s->getMaxServerId(1), quint64(901));
        QCOMPARE(s->getMaxServerId(2), quint64(0));
    }

    // A server id that another row holds already (the message came with the
    // history first) fails inside a burst of writes: that row stays as it
    // was, the burst goes on and everything else it wrote is committed.
    void takenServerIdInABurst()
    {
        const quint64 received = addMessage(s, 1, 700, Message::Delivered, "from history");
        const quint64 sending = addMessage(s, 1, 0, Message::Sending, "mine");
        const quint64 next = addMessage(s, 1, 0, Message::Sending, "mine too");
        QVERIFY(received && sending && next);
        Database& db = s->database();
        {
            Database::Transaction burst(db);
            s->setMessageServerId(sending, 700);
            s->setMessageServerId(next, 701);
            QVERIFY(s->updateMessageStatus(701, Message::Delivered));
            QVERIFY(burst.commit().ok());
        }
        QVERIFY(!db.inTransaction());
        const QVariantMap kept = messageRow(sending);
        QVERIFY(kept.value("server_msg_id").isNull());
        QCOMPARE(kept.value("status").toInt(), int(Message::Sending));
        QCOMPARE(messageRow(received).value("status").toInt(), int(Message::Delivered));
        QCOMPARE(messageRow(received).value("text").toByteArray(), QByteArray("from history").toBase64());
        QCOMPARE(messageRow(next).value("server_msg_id").toULongLong(), quint64(701));
        QCOMPARE(messageRow(next).value("status").toInt(), int(Message::Delivered));
        QCOMPARE(column(QStringLiteral("SELECT count(*) FROM messages WHERE server_msg_id = 700"), {}),
                 QVariantList{qlonglong(1)});
    }

    void editsAndTombstones()
    {
        const quint64 id = addMessage(s, 1, 10, Message::Read, "old");
        s->updateMessageText(10, "Neu \xc3\xa4");
        QVariantMap row = messageRow(id);
        QCOMPARE(row.value("text").toByteArray(), QByteArray("Neu \xc3\xa4").toBase64());
        QCOMPARE(row.value("upper_text").toString(), QStringLiteral("NEU Ä"));
        QCOMPARE(row.value("is_edited").toInt(), 1);

        const quint64 other = addMessage(s, 1, 11);
        s->updateEdited(11);
        s->updateMessageLifetime(11, 30);
        QCOMPARE(messageRow(other).value("is_edited").toInt(), 1);
        QCOMPARE(messageRow(other).value("lifetime").toInt(), 30);

        // A tombstone keeps the row, loses the text, and a late edit does not bring it back.
        s->deleteMessage(id);
        s->updateMessageText(10, "back again");
        row = messageRow(id);
        QCOMPARE(row.value("status").toInt(), int(Message::Deleted));
        QCOMPARE(row.value("text").toString(), QString(""));
        QVERIFY(!row.value("text").isNull());
        QCOMPARE(row.value("upper_text").toString(), QString(""));
    }

    void fileData()
    {
        MessagePtr m(s->createNewMessage(1, fileText("{\"name\":\"a.bin\"}"), 0, Message::Delivered, 20));
        s->updateMessageFileData(m->getId(), 0.25f, "/data/a.bin", "IVIVIVIVIVIVIVIV", 4096, "network down");
        QVariantMap row = messageRow(m->getId());
        QCOMPARE(row.value("file_progress").toInt(), 25);
        QCOMPARE(row.value("file_path").toString(), QStringLiteral("/data/a.bin"));
        QCOMPARE(row.value("lastiv").toByteArray(), QByteArray("IVIVIVIVIVIVIVIV"));
        QCOMPARE(row.value("transferred_bytes").toLongLong(), qint64(4096));
        QCOMPARE(row.value("last_error_string").toString(), QStringLiteral("network down"));
        const QSharedPointer<Message> loaded = s->getLastMessage(1);
        QCOMPARE(loaded->getProgress(), 0.25f);
        QCOMPARE(loaded->getTransferredBytes(), qint64(4096));
        QCOMPARE(loaded->getLastIv(), QByteArray("IVIVIVIVIVIVIVIV"));
        QCOMPARE(loaded->getLastError(), QStringLiteral("network down"));

        // A broken progress value is stored as no progress.
        s->updateMessageFileData(m->getId(), std::numeric_limits<float>::quiet_NaN(), "/data/a.bin", {}, 0);
        QCOMPARE(messageRow(m->getId()).value("file_progress").toInt(), 0);
    }

    void removals()
    {
        const quint64 a = addMessage(s, 1, 1);
        addMessage(s, 1, 2);
        const quint64 c = addMessage(s, 1, 3);
        s->removeMessageByLocalId(a);
        s->removeMessageByServerId(2);
        QCOMPARE(column(QStringLiteral("SELECT id FROM messages")), QVariantList{qlonglong(c)});
    }

    void clearNonSending_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QVariantList>("left");
        QTest::newRow("count 0 drops unsent uploads") << 0 << QVariantList{QString("upload sent"), QString("other chat"),
                                                                          QString("sending")};
        QTest::newRow("any other count does nothing") << 3 << QVariantList{QString("upload"), QString("upload sent"),
                                                                          QString("other chat"), QString("sending")};
    }

    void clearNonSending()
    {
        QFETCH(int, count);
        QFETCH(QVariantList, left);
        addMessage(s, 1, 0, Message::Uploading, "upload");
        addMessage(s, 1, 5, Message::Uploading, "upload sent");
        addMessage(s, 2, 0, Message::Uploading, "other chat");
        addMessage(s, 1, 0, Message::Sending, "sending");
        s->clearNonSending(1, count);
        QVariantList texts;
        for (const QVariant& t : column(QStringLiteral("SELECT text FROM messages ORDER BY id")))
            texts << QString::fromUtf8(QByteArray::fromBase64(t.toByteArray()));
        QCOMPARE(texts, left);
    }

    void deleteHistory()
    {
        for (quint64 id : {10, 20, 30})
            addMessage(s, 1, id);
        addMessage(s, 2, 15);
        s->addGaps(1, 1, 5);
        s->addGaps(1, 18, 25);
        s->addGaps(2, 1, 5);
        s->deleteHistory(1, 20);
        QCOMPARE(column(QStringLiteral("SELECT server_msg_id FROM messages ORDER BY id")),
                 (QVariantList{qlonglong(30), qlonglong(15)}));
        QCOMPARE(gapsOf(1), (Gaps{{21, 25}}));   // still missing above the cleared part
        QCOMPARE(gapsOf(2), (Gaps{{1, 5}}));
    }

    void newLocalIds()
    {
        const quint64 a = addMessage(s, 1, 1);
        const quint64 b = addMessage(s, 1, 2);
        const quint64 moved = s->updateMessageId(a);
        QVERIFY(moved > b);
        QVERIFY(messageRow(a).isEmpty());
        QCOMPARE(messageRow(moved).value("server_msg_id").toULongLong(), quint64(1));
        QCOMPARE(s->updateMessageId(987654), quint64(0));

        s->updateAutoincrementValue(5000);
        QCOMPARE(addMessage(s, 1, 3), quint64(5001));
    }

    // --- history gaps ---

    void removeGaps_data()
    {
        QTest::addColumn<Gaps>("stored");
        QTest::addColumn<quint64>("start");
        QTest::addColumn<quint64>("stop");
        QTest::addColumn<Gaps>("left");

        const quint64 all = std::numeric_limits<quint64>::max();
        QTest::newRow("cut across two") << Gaps{{10, 20}, {30, 40}} << quint64(15) << quint64(35)
                                        << Gaps{{10, 14}, {36, 40}};
        QTest::newRow("split") << Gaps{{10, 40}} << quint64(20) << quint64(25) << Gaps{{10, 19}, {26, 40}};
        QTest::newRow("exact") << Gaps{{10, 40}} << quint64(10) << quint64(40) << Gaps{};
        QTest::newRow("top end") << Gaps{{10, 40}} << quint64(40) << quint64(50) << Gaps{{10, 39}};
        QTest::newRow("bottom end") << Gaps{{10, 40}} << quint64(5) << quint64(10) << Gaps{{11, 40}};
        QTest::newRow("single id") << Gaps{{10, 10}} << quint64(10) << quint64(10) << Gaps{};
        QTest::newRow("repeats become one") << Gaps{{50, 60}, {50, 60}} << quint64(1) << quint64(2) << Gaps{{50, 60}};
        QTest::newRow("everything") << Gaps{{0, 5}, {10, 40}, {100, 200}} << quint64(0) << all << Gaps{};
        QTest::newRow("inverted range") << Gaps{{10, 40}} << quint64(30) << quint64(20) << Gaps{{10, 40}};
    }

    void removeGaps()
    {
        QFETCH(Gaps, stored);
        QFETCH(quint64, start);
        QFETCH(quint64, stop);
        QFETCH(Gaps, left);
        for (const auto& gap : stored) {
            s->addGaps(1, qint64(gap.first), qint64(gap.second));
            s->addGaps(2, qint64(gap.first), qint64(gap.second)); // other chat: untouched
        }
        const Gaps other = gapsOf(2);
        s->removeGaps(1, start, stop);
        QCOMPARE(gapsOf(1), left);
        QCOMPARE(gapsOf(2), other);
    }

    void addAndGetGaps()
    {
        s->addGaps(1, 20, 10);
        QCOMPARE(gapsOf(1), Gaps());
        s->addGaps(1, 10, 10);
        QCOMPARE(gapsOf(1), (Gaps{{10, 10}}));

        init();
        s->addGaps(1, 40, 60);
        s->addGaps(1, 90, 120);
        s->addGaps(1, 1, 30);   // below the window
        s->addGaps(2, 60, 70);
        const auto found = [this] {
            Gaps gaps;
            for (const MsgGap& gap : s->getGaps(1, 100, 50))
                gaps << qMakePair(gap.startId, gap.endId);
            return gaps;
        };
        QCOMPARE(found(), (Gaps{{90, 120}, {40, 60}}));
        QVERIFY(s->getGaps(1, 50, 100).isEmpty());
        // Covers the whole window: neither end inside, found all the same;
        // the rows it overlaps go into it.
        s->addGaps(1, 10, 200);
        QCOMPARE(found(), (Gaps{{1, 200}}));
        QCOMPARE(gapsOf(1), (Gaps{{1, 200}}));
    }

    // --- the model on the real store ---

    void theApplicationBindsTheStore()
    {
        QCOMPARE(ModelServices::messageStore(), &s->modelStore());
        ModelBinding::unbind();
        QCOMPARE(ModelServices::messageStore(), nullptr);
    }

    // The model's writes and the sticker configuration, made on another
    // thread (a transfer's, the sticker manager's), reach the rows through
    // the store's thread, in the order they were made.
    void writesFromAnotherThreadReachTheRows()
    {
        const quint64 file = addMessage(s, 1, 40);
        const quint64 failed = addMessage(s, 1, 0, Message::Sending);
        const quint64 expired = addMessage(s, 1, 41);
        s->saveAccount(QStringLiteral("me"), 1, 2); // the configuration is a column of the account's row
        QByteArray readBack;
        std::atomic<bool> done{false};
        QObject onOther;
        ScopedThread other;
        onOther.moveToThread(&other);
        other.start();
        QVERIFY(QMetaObject::invokeMethod(
            &onOther,
            [&] {
                MessageStore& store = *ModelServices::messageStore();
                store.saveFileData(file, 0.25f, QStringLiteral("/p"), "iv", 12, QStringLiteral("e"));
                store.saveFileData(file, 0.5f, QStringLiteral("/p"), "iv2", 24, QString());
                store.saveStatus(failed, Message::Error);
                store.removeMessage(expired);
                StickerConfigStore& stickers = s->stickerConfigStore();
                stickers.saveStickerConfig("{\"last_configured\": 5}");
                readBack = stickers.stickerConfig(); // waits for this thread, which runs on meanwhile
                done = true;
            },
            Qt::QueuedConnection));
        QTRY_VERIFY_WITH_TIMEOUT(done, TestWait::kEvent);
        other.quit();
        other.wait();
        QCOMPARE(readBack, QByteArray("{\"last_configured\": 5}"));
        QCOMPARE(messageRow(file).value("file_progress").toInt(), 50);
        QCOMPARE(messageRow(file).value("lastiv").toByteArray(), QByteArray("iv2"));
        QCOMPARE(messageRow(file).value("last_error_string").toString(), QString());
        QCOMPARE(messageRow(failed).value("status").toInt(), int(Message::Error));
        QVERIFY(messageRow(expired).isEmpty());
        QCOMPARE(s->getStrickerConfig(), QByteArray("{\"last_configured\": 5}"));
    }

    // The slots the model queues by name, with the argument types it uses.
    void modelSlotsResolveByName()
    {
        const quint64 id = addMessage(s, 1, 40);
        QVERIFY(QMetaObject::invokeMethod(s, "updateMessageFileData", Qt::DirectConnection, Q_ARG(quint64, id),
                                          Q_ARG(float, 0.5f), Q_ARG(QString, QStringLiteral("/p")),
                                          Q_ARG(QByteArray, QByteArray("iv")), Q_ARG(qint64, 12),
                                          Q_ARG(QString, QStringLiteral("e"))));
        QCOMPARE(messageRow(id).value("file_progress").toInt(), 50);
        QVERIFY(QMetaObject::invokeMethod(s, "removeMessageByLocalId", Qt::DirectConnection, Q_ARG(quint64, id)));
        QVERIFY(messageRow(id).isEmpty());
    }

    void messageWritesThroughTheStore()
    {
        MessagePtr m(s->createNewMessage(1, fileText("{\"name\":\"b.bin\"}"), 0, Message::Delivered, 41));
        const quint64 first = m->getId();
        m->setFilePath(QStringLiteral("/data/b.bin"));
        m->setProgress(0.5f, 100, "IV");
        QTRY_COMPARE(messageRow(first).value("file_progress").toInt(), 50);
        QCOMPARE(messageRow(first).value("lastiv").toByteArray(), QByteArray("IV"));

        // A finished transfer moves the row to a new local id and records the end.
        m->setFileTranserFinished();
        QVERIFY(m->getId() > first);
        QVERIFY(messageRow(first).isEmpty());
        QTRY_COMPARE(messageRow(m->getId()).value("file_progress").toInt(), 100);
        QCOMPARE(messageRow(m->getId()).value("file_path").toString(), QStringLiteral("/data/b.bin"));

        // Its lifetime runs out after it was read: the row goes.
        MessagePtr shortLived(s->createNewMessage(1, "bye", 0, Message::Delivered, 42, 1));
        const quint64 id = shortLived->getId();
        shortLived->setStatus(Message::Read);
        QTRY_VERIFY_WITH_TIMEOUT(messageRow(id).isEmpty(), TestWait::kEvent);
    }

    void chatUsesTheStore()
    {
        Chat chat;
        chat.setId(8);
        QSignalSpy received(&chat, &Chat::messageReceived);
        chat.addSystemMessage("{\"type\":\"created\"}", 77, 5);
        QCOMPARE(received.count(), 1);
        QCOMPARE(column(QStringLiteral("SELECT is_system || ':' || is_verified FROM messages WHERE server_msg_id = 77")),
                 QVariantList{QString("1:1")});

        addMessage(s, 8, 90);
        chat.setLastMessageId(77);
        chat.updateLastMessageId();
        QCOMPARE(chat.getLastMessageId(), quint64(90));
    }
};

VARNO_REGISTER_TEST(TestMessageStore)

#include "tst_messagestore.moc"
