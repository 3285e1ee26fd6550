#include "model/Chat.h"
#include "model/MessageData.h"
#include "storage/chats/ChatTable.h"
#include "storage/contacts/ContactTable.h"
#include "storage/database/Database.h"
#include "storage/gaps/HistoryGaps.h"
#include "storage/messages/MessageTable.h"
#include "tests/storage/ScratchDatabase.h"
#include "tests/storage/StorageTestUtil.h"
#include "tests/support/TestRegistry.h"

#include <QSqlDriver>
#include <QtTest>

#include <sqlcipher/sqlite3.h>

#include <stdexcept>

namespace {

// What SQLite itself says: a transaction is open on the connection.
bool connectionInTransaction(Database& db)
{
    auto* handle = static_cast<sqlite3*>(db.connection().driver()->handle().value<void*>());
    return handle && sqlite3_get_autocommit(handle) == 0;
}

} // namespace

// The table classes on a Database of their own, without the storage service:
// what a service handed the tables sees.
class TestStandaloneTables : public QObject
{
    Q_OBJECT

private:
    ScratchDatabase m_scratch;

    // The server ids in the file, in order, as another process reads it
    // (the database is closed first).
    QStringList storedServerIds()
    {
        m_scratch.db().close();
        return lines(cipherShell(m_scratch.file(), m_scratch.key(),
                                 QStringLiteral("SELECT server_msg_id FROM messages ORDER BY 1;\n")));
    }

private slots:
    void init() { QVERIFY2(m_scratch.start(), qPrintable(m_scratch.errorString())); }
    void cleanup() { m_scratch.finish(); }

    void openWipesTheGivenKey()
    {
        m_scratch.db().close();
        QByteArray key = m_scratch.key();
        bool fresh = false;
        QVERIFY2(m_scratch.db().open(QString(), key.data(), fresh), qPrintable(m_scratch.errorString()));
        QCOMPARE(key, QByteArray(32, '\0'));
    }

    void messagesChatsAndGapsWorkTogether()
    {
        MessageTable messages(m_scratch.db());
        NewMessage row;
        row.chatId = 7;
        row.text = "hello";
        row.date = 1234;
        row.status = Message::Sent;
        row.serverId = 50;
        row.fromId = 3;
        const quint64 id = messages.insert(row);
        QVERIFY(id != 0);
        QCOMPARE(messages.sender(50), quint32(3));
        QCOMPARE(messages.maxServerId(7), quint64(50));
        QVERIFY(messages.setStatus(50, Message::Read));
        QVERIFY(!messages.setStatus(50, Message::Sent)); // Read is final

        MessageData history;
        history.chatId = 7;
        history.serverId = 40;
        history.text = "older";
        QVERIFY(messages.store(history));
        QCOMPARE(messages.minServerId(7), qint64(40));

        auto chat = QSharedPointer<Chat>::create();
        chat->setId(7);
        ChatTable chats(m_scratch.db());
        chats.add(chat);
        chats.syncMinId(7);
        QCOMPARE(chats.minSyncedId(7), qint64(40));

        HistoryGaps gaps(m_scratch.db());
        gaps.add(7, 41, 49);
        QCOMPARE(gaps.inRange(7, 100, 0).size(), 1);
        messages.deleteHistory(7, 45);
        QCOMPARE(gaps.inRange(7, 100, 0).size(), 1);
        QCOMPARE(gaps.inRange(7, 100, 0).first().startId, quint64(46));
        QCOMPARE(messages.maxServerId(7), quint64(50));
        QCOMPARE(messages.minServerId(7), qint64(50));
    }

    // A missing range is stored once: the rows it overlaps go into one; rows
    // that overlap in a file written before (raw rows) read as one, and the
    // next range added over them leaves one row.
    void aMissingRangeIsStoredOnce_data()
    {
        QTest::addColumn<QString>("raw");      // rows already in the file: "start-end ..."
        QTest::addColumn<QString>("added");    // ranges added: "start-end ..."
        QTest::addColumn<QString>("read");     // what inRange reads, the highest first
        QTest::addColumn<int>("rows");
        QTest::newRow("the same range on every connection") << "" << "1001-1003 1001-1003 1001-1003" << "1001-1003" << 1;
        QTest::newRow("a range overlapping two") << "" << "10-20 30-40 15-35" << "10-40" << 1;
        QTest::newRow("ranges apart stay apart") << "" << "10-20 22-30" << "22-30 10-20" << 2;
        QTest::newRow("a range inside one") << "" << "10-40 20-30" << "10-40" << 1;
        QTest::newRow("repeats in an old file") << "1001-1003 1001-1003 1002-1005 50-60" << "" << "1001-1005 50-60" << 4;
        QTest::newRow("repeats in an old file, added over") << "1001-1003 1001-1003 1002-1005" << "1003-1004"
                                                         << "1001-1005" << 1;
    }

    void aMissingRangeIsStoredOnce()
    {
        QFETCH(QString, raw);
        QFETCH(QString, added);
        QFETCH(QString, read);
        QFETCH(int, rows);
        const auto ranges = [](const QString& text) {
            QList<QPair<qint64, qint64>> list;
            for (const QString& range : text.split(' ', Qt::SkipEmptyParts))
                list.append({range.section('-', 0, 0).toLongLong(), range.section('-', 1, 1).toLongLong()});
            return list;
        };
        for (const auto& row : ranges(raw))
            QVERIFY(m_scratch.db().execute(QStringLiteral("INSERT INTO gaps (start_id, end_id, contact_id) "
                                                          "VALUES (:start, :end, 7)"),
                                           {row.first, row.second}));
        HistoryGaps gaps(m_scratch.db());
        for (const auto& range : ranges(added))
            gaps.add(7, range.first, range.second);
        gaps.add(8, 1, 5000);   // another chat's range touches none of these
        QStringList seen;
        for (const MsgGap& gap : gaps.inRange(7, 100000, 1))
            seen << QStringLiteral("%1-%2").arg(gap.startId).arg(gap.endId);
        QCOMPARE(seen.join(' '), read);
        QCOMPARE(m_scratch.db().selectValue<int>(QStringLiteral("SELECT count(*) FROM gaps WHERE contact_id = 7"), -1),
                 rows);
    }

    // The newest server id reads as a value, 0 for a chat without messages,
    // and as nothing when the database cannot be read: never as 0 then.
    void newestServerIdTellsAFailedRead()
    {
        MessageTable messages(m_scratch.db());
        NewMessage row;
        row.chatId = 7;
        row.serverId = 50;
        QVERIFY(messages.insert(row) != 0);
        QCOMPARE(messages.readMaxServerId(7), std::optional<quint64>(50));
        QCOMPARE(messages.readMaxServerId(8), std::optional<quint64>(0));
        m_scratch.db().close();
        QCOMPARE(messages.readMaxServerId(7), std::optional<quint64>());
        QCOMPARE(messages.maxServerId(7), quint64(0));
    }

    void transactionScopeCommitsOnce()
    {
        MessageTable messages(m_scratch.db());
        {
            Database::Transaction outer(m_scratch.db());
            {
                Database::Transaction inner(m_scratch.db());
                NewMessage row;
                row.chatId = 2;
                row.serverId = 9;
                QVERIFY(messages.insert(row) != 0);
                QVERIFY(inner.commit().ok());
            }
            QVERIFY(outer.commit().ok());
        }
        QCOMPARE(storedServerIds(), QStringList{QStringLiteral("9")});
    }

    // A write left early or by a throw leaves no transaction open and keeps
    // nothing of the scopes it left uncommitted; after an inner throw the
    // outer one goes on when the inner one had a savepoint, and stores
    // nothing when it had none.
    void transactionScopeLeftEarly_data()
    {
        QTest::addColumn<bool>("innerReturns");
        QTest::addColumn<bool>("innerThrows");
        QTest::addColumn<bool>("outerThrows");
        QTest::addColumn<bool>("savepoint");
        QTest::addColumn<bool>("outerCommits");
        QTest::addColumn<QStringList>("stored");
        QTest::newRow("to the end") << false << false << false << false << true << QStringList{"1", "2"};
        QTest::newRow("early return") << true << false << false << false << true << QStringList{};
        QTest::newRow("inner throw") << false << true << false << true << true << QStringList{"1"};
        // Without a savepoint the inner rows cannot go alone: nothing goes.
        QTest::newRow("inner throw, joined") << false << true << false << false << false << QStringList{};
        QTest::newRow("outer throw") << false << false << true << false << true << QStringList{};
        QTest::newRow("both throw") << false << true << true << true << true << QStringList{};
    }

    void transactionScopeLeftEarly()
    {
        QFETCH(bool, innerReturns);
        QFETCH(bool, innerThrows);
        QFETCH(bool, outerThrows);
        QFETCH(bool, savepoint);
        QFETCH(bool, outerCommits);
        QFETCH(QStringList, stored);
        MessageTable messages(m_scratch.db());
        const auto write = [&messages](quint64 serverId) {
            NewMessage row;
            row.chatId = 2;
            row.serverId = serverId;
            return messages.insert(row) != 0;
        };
        const auto outer = [&]() {
            Database::Transaction t(m_scratch.db());
            if (!write(1))
                return false;
            try {
                Database::Transaction inner(m_scratch.db(), savepoint ? Database::Transaction::Nesting::Savepoint
                                                                      : Database::Transaction::Nesting::Joined);
                if (!write(2))
                    return false;
                if (innerReturns)
                    return true;
                if (innerThrows)
                    throw std::runtime_error("inner");
                if (!inner.commit().ok())
                    return false;
            } catch (const std::runtime_error&) {
            }
            if (outerThrows)
                throw std::runtime_error("outer");
            return t.commit().ok();
        };
        try {
            QCOMPARE(outer(), outerCommits);
        } catch (const std::runtime_error&) {
            QVERIFY(outerThrows);
        }
        QVERIFY(!m_scratch.db().inTransaction());
        QVERIFY(!connectionInTransaction(m_scratch.db()));
        QVERIFY(write(3)); // the next write is committed on its own
        QCOMPARE(storedServerIds(), stored + QStringList{QStringLiteral("3")});
    }

    // Closed in the middle: the close commits, and the end of the scope
    // then touches nothing of the next session.
    void transactionScopeOutlivingAClose()
    {
        MessageTable messages(m_scratch.db());
        {
            Database::Transaction t(m_scratch.db());
            NewMessage row;
            row.chatId = 2;
            row.serverId = 5;
            QVERIFY(messages.insert(row) != 0);
            m_scratch.db().close();
            QVERIFY2(m_scratch.reopen(), qPrintable(m_scratch.errorString()));
            Database::Transaction next(m_scratch.db());
            row.serverId = 6;
            QVERIFY(messages.insert(row) != 0);
            QVERIFY(t.commit().ok()); // of the closed session: must not commit the open one
            next.rollback();
        }
        QVERIFY(!m_scratch.db().inTransaction());
        QVERIFY(!connectionInTransaction(m_scratch.db()));
        QCOMPARE(storedServerIds(), QStringList{QStringLiteral("5")});
    }

    void contactsWithoutHashing()
    {
        ContactTable contacts(m_scratch.db());
        contacts.setDeviceKeys(4, {{1, QStringLiteral("k1")}, {2, QStringLiteral("k2")}}, "data");
        QCOMPARE(contacts.deviceKeys(4).value(2), QStringLiteral("k2"));
        contacts.saveKeyHashes({{4, QStringLiteral("h")}});
        contacts.saveSigningKey(4, "key", "sig");
        QCOMPARE(contacts.keyHashes().value(4), QStringLiteral("h"));
        QCOMPARE(contacts.signingKeys().value(4).second, QByteArray("sig"));
        contacts.removeUsers({4});
        QVERIFY(contacts.keyHashes().isEmpty());
    }
};

VARNO_REGISTER_TEST(TestStandaloneTables)
#include "tst_standalonetables.moc"
