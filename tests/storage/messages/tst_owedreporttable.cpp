/*
 * Checks how owed delivery and read reports change in the database by comparing the whole
 * owed_reports table with the rows a case expects. A case writes its rows in a short text form,
 * which is expanded to one text per message, inserted and committed; the OwedReportTable under
 * test then makes its changes, and the table is read back in the same text form. Both sides are
 * sorted alike, so a comparison covers untouched rows as well as changed ones. The tests share one
 * scratch database member, which is started before and finished after each data row.
 */
#include "storage/database/Database.h"
#include "storage/messages/OwedReportTable.h"
#include "tests/storage/ScratchDatabase.h"
#include "tests/support/TestRegistry.h"

#include <QSqlQuery>
#include <QtTest>

#include <algorithm>

namespace {

// Rows written as "chat:ids:delivered:read", ids one id or a range "first-last".
QStringList expand(const QStringList& rows)
{
    // "7:1-3:1:0" becomes "7:1:1:0", "7:2:1:0" and "7:3:1:0": only the second field is replaced,
    // the others are copied as they stand. A row needs at least the chat and id fields, since the
    // id is written back by index.
    QStringList out;
    for (const QString& row : rows) {
        const QStringList parts = row.split(QLatin1Char(':'));
        const QStringList range = parts.value(1).split(QLatin1Char('-'));
        const quint64 first = range.value(0).toULongLong();
        // A single id is a range of one, so "7:4:1:1" gives one row; both ends are included.
        const quint64 last = range.size() > 1 ? range.value(1).toULongLong() : first;
        for (quint64 id = first; id <= last; ++id) {
            QStringList one = parts;
            one[1] = QString::number(id);
            out << one.join(QLatin1Char(':'));
        }
    }
    // This is text order, where "7:10:1:0" comes before "7:2:1:0". That does no harm as long as
    // stored() sorts the same way.
    std::sort(out.begin(), out.end());
    return out;
}

// The ids of a range "first-last" (or of one id).
QList<quint64> idRange(const QString& range)
{
    // "3-5" gives 3, 4, 5 and "9" gives 9 alone. A range whose end lies below its start gives an
    // empty list.
    const QStringList ends = range.split(QLatin1Char('-'));
    const quint64 first = ends.value(0).toULongLong();
    const quint64 last = ends.size() > 1 ? ends.value(1).toULongLong() : first;
    QList<quint64> ids;
    for (quint64 id = first; id <= last; ++id)
        ids << id;
    return ids;
}

} // namespace

// What the device owes the server, on a database of its own: every change
// names its messages by their key (chat, server id), many at once.
class TestOwedReportTable : public QObject
{
    Q_OBJECT

private:
    ScratchDatabase m_scratch;

    // Inserts the expanded rows in one transaction, which ends with this method, so a test can
    // open its own afterwards.
    void store(const QStringList& rows)
    {
        Database::Transaction transaction(m_scratch.db());
        for (const QString& row : expand(rows)) {
            const QStringList v = row.split(QLatin1Char(':'));
            // No columns are named, so the values must follow the table's column order: chat,
            // server id, delivered, read.
            QVERIFY(m_scratch.db().execute(QStringLiteral("INSERT INTO owed_reports VALUES (?, ?, ?, ?)"),
                                           {v[0].toUInt(), v[1].toULongLong(), v[2].toInt(), v[3].toInt()}));
        }
        QVERIFY(transaction.commit().stored());
    }

    // Builds each row's text in SQL in the field order that expand() writes, so the two lists
    // compare directly. The query asks for no order; the sort below supplies it.
    QStringList stored()
    {
        QStringList rows;
        QSqlQuery q(m_scratch.db().connection());
        q.exec(QStringLiteral("SELECT chat_id || ':' || server_msg_id || ':' || delivered || ':' || read "
                              "FROM owed_reports"));
        while (q.next())
            rows << q.value(0).toString();
        std::sort(rows.begin(), rows.end());
        return rows;
    }

private slots:
    // QtTest calls init and cleanup around each data row, not just each test function. The rows of
    // changesByKey insert the same keys every time and so need an empty table at each start.
    void init() { QVERIFY2(m_scratch.start(), qPrintable(m_scratch.errorString())); }
    void cleanup() { m_scratch.finish(); }

    // The server took the delivered reports named ("chat:first-last" each):
    // only those rows settle, whatever else shares their ids.
    void answersSettleByKey_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("answered");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("one chat, every report taken") << QStringList{"7:1-5:1:0"} << QStringList{"7:1-5"}
                                                      << QStringList{};
        QTest::newRow("the same ids of another chat stay owed")
            << QStringList{"7:1-5:1:0", "8:1-5:1:0"} << QStringList{"7:1-5"} << QStringList{"8:1-5:1:0"};
        // A taken delivery clears only the delivered field. Message 1 has nothing left and goes,
        // while 2 and 3 stay for their read values 1 (skipped) and 2 (owed).
        QTest::newRow("a read still owed keeps its row")
            << QStringList{"7:1:1:0", "7:2:1:1", "7:3:1:2"} << QStringList{"7:1-3"}
            << QStringList{"7:2:0:1", "7:3:0:2"};
        // Id 10 is owed in chat 7 but answered for chat 9, so neither half of the key is enough by
        // itself.
        QTest::newRow("ids nobody owes change nothing")
            << QStringList{"7:10:1:0"} << QStringList{"7:1-5", "9:10"} << QStringList{"7:10:1:0"};
        // Past the ids one statement names, the last slice of an odd length.
        QTest::newRow("thousands in two chats, part of them answered")
            << QStringList{"7:1-3000:1:0", "8:5000-5700:1:0", "8:6000:1:1"}
            << QStringList{"7:1-2999", "8:5000-5699", "8:6000"}
            << QStringList{"7:3000:1:0", "8:5700:1:0", "8:6000:0:1"};
    }

    void answersSettleByKey()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, answered);
        QFETCH(QStringList, after);
        store(before);
        OwedReportTable owed(m_scratch.db());
        // All the answers of a case share one transaction, and the table is read back only after
        // its commit succeeded.
        Database::Transaction transaction(m_scratch.db());
        for (const QString& chatIds : answered)
            owed.deliveredTaken(chatIds.section(QLatin1Char(':'), 0, 0).toUInt(),
                                idRange(chatIds.section(QLatin1Char(':'), 1, 1)));
        QVERIFY(transaction.commit().stored());
        QCOMPARE(stored(), expand(after));
    }

    // What each change owes or lets go, on rows of two chats that share ids.
    void changesByKey_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("delivery owed: new rows and a skipped one keeps its read")
            << "oweDelivered 7:3-5"
            << QStringList{"7:1-3:1:0", "7:4:1:1", "7:5:1:0", "7:9:0:1", "8:1-3:1:0", "8:4:1:1"};
        // Owing a read sets read to 2 and delivered to 0, even for message 4, which was only
        // skipped before.
        QTest::newRow("read owed: it tells the delivery as well")
            << "oweRead 7:2-4" << QStringList{"7:1:1:0", "7:2-4:0:2", "7:9:0:1", "8:1-3:1:0", "8:4:1:1"};
        // The bound itself is left out: 4 turns from 1 to 2, while 9 stays at 1.
        QTest::newRow("read past 9: the skipped ones below it owe their read now")
            << "readPast 7:9" << QStringList{"7:1-3:1:0", "7:4:1:2", "7:9:0:1", "8:1-3:1:0", "8:4:1:1"};
        // No starting row has read at 2, so the table must come out unchanged.
        QTest::newRow("read taken: only rows that owed it go")
            << "readTaken 7:1-9" << QStringList{"7:1-3:1:0", "7:4:1:1", "7:9:0:1", "8:1-3:1:0", "8:4:1:1"};
        QTest::newRow("forgotten") << "forget 7:2-4" << QStringList{"7:1:1:0", "7:9:0:1", "8:1-3:1:0", "8:4:1:1"};
        // Here the bound is included, so 3 goes and 4 stays.
        QTest::newRow("forgotten up to 3") << "forgetUpTo 8:3" << QStringList{"7:1-3:1:0", "7:4:1:1", "7:9:0:1",
                                                                             "8:4:1:1"};
        QTest::newRow("delivery owed for a thousand")
            << "oweDelivered 8:1-1000"
            << QStringList{"7:1-3:1:0", "7:4:1:1", "7:9:0:1", "8:1-3:1:0", "8:4:1:1", "8:5-1000:1:0"};
        // The read of 9 owed, its report taken afterwards.
        QTest::newRow("read owed, then taken")
            << "oweRead 7:9, readTaken 7:9" << QStringList{"7:1-3:1:0", "7:4:1:1", "8:1-3:1:0", "8:4:1:1"};
    }

    void changesByKey()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, after);
        // Two chats that share ids; 4 and 9 skipped, their reads owed once read past.
        store({"7:1-3:1:0", "7:4:1:1", "7:9:0:1", "8:1-3:1:0", "8:4:1:1"});
        OwedReportTable owed(m_scratch.db());
        // Steps run in the order written, each on what the one before left: "oweRead 7:9,
        // readTaken 7:9" first turns 9 into 0:2, then removes it.
        for (const QString& step : change.split(QStringLiteral(", "))) {
            const QString what = step.section(QLatin1Char(' '), 0, 0);
            const quint32 chatId = step.section(QLatin1Char(' '), 1).section(QLatin1Char(':'), 0, 0).toUInt();
            const QString range = step.section(QLatin1Char(':'), 1, 1);
            const QList<quint64> ids = idRange(range);
            QVERIFY2(!ids.isEmpty(), qPrintable(step));
            // readPast and forgetUpTo take a single bound, the last id of the range. An unknown
            // name fails the test, as it could otherwise pass where the expected rows equal the
            // starting ones.
            if (what == QLatin1String("oweDelivered"))
                owed.oweDelivered(chatId, ids);
            else if (what == QLatin1String("oweRead"))
                owed.oweRead(chatId, ids);
            else if (what == QLatin1String("readPast"))
                owed.readPast(chatId, ids.last());
            else if (what == QLatin1String("readTaken"))
                owed.readTaken(chatId, ids);
            else if (what == QLatin1String("forget"))
                owed.forget(chatId, ids);
            else if (what == QLatin1String("forgetUpTo"))
                owed.forgetUpTo(chatId, ids.last());
            else
                QFAIL(qPrintable(QStringLiteral("no such change: ") + what));
        }
        QCOMPARE(stored(), expand(after));
    }

    // What goes out: deliveries by chat in id order without those whose read
    // report is owed (it tells the delivery), and each chat's owed reads.
    void whatIsOwedIsReadBack()
    {
        store({"7:3:1:0", "7:1:1:0", "7:2:1:2", "7:5:0:2", "7:6:1:1", "8:4:1:0", "9:8:0:1"});
        OwedReportTable owed(m_scratch.db());
        const QHash<quint32, QList<quint64>> delivered = owed.delivered();
        // Message 2 is left out because its read is owed, 5 because no delivery is; 6 is merely
        // skipped and still counts.
        QCOMPARE(delivered.value(7), (QList<quint64>{1, 3, 6}));
        QCOMPARE(delivered.value(8), (QList<quint64>{4}));
        // Chat 9 owes no delivery, so it has no entry at all, not an empty list.
        QCOMPARE(delivered.size(), 2);
        QCOMPARE(owed.read(7), (QList<quint64>{2, 5}));
        // Message 8 has read at 1, skipped but not yet owed, so chat 9 is missing from
        // chatsOwingRead() too.
        QCOMPARE(owed.read(9), QList<quint64>());
        QCOMPARE(owed.chatsOwingRead(), QList<quint32>{7});
        // Read past 7: the skipped 6 below it owes its read now, not chat 9's skipped 8.
        QCOMPARE(owed.readPast(7, 7), QList<quint64>{6});
        QCOMPARE(owed.read(7), (QList<quint64>{2, 5, 6}));
        // readPast returns only the ids it has just turned to owed, so repeating the call gives
        // none. The bound 7 has no row of its own and needs none.
        QCOMPARE(owed.readPast(7, 7), QList<quint64>());
    }
};

VARNO_REGISTER_TEST(TestOwedReportTable)

#include "tst_owedreporttable.moc"
