#include "model/Message.h"
#include "storage/cache/ImageCacheTable.h"
#include "storage/chats/ChatTable.h"
#include "storage/database/Database.h"
#include "storage/history/HistoryQueries.h"
#include "storage/messages/AppliedEventTable.h"
#include "storage/messages/MessageTable.h"
#include "storage/messages/SentTextTable.h"
#include "tests/storage/ScratchDatabase.h"
#include "tests/support/TestRegistry.h"

#include <QSqlDriver>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QtTest>

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <limits>

namespace {

constexpr quint32 kMe = 5;
constexpr quint32 kBob = 7;

// The tables that keep rows for stored messages, and the messages and
// pictures they hang on: each grows with what the user keeps.
const QStringList& growingTables()
{
    static const QStringList tables{QStringLiteral("messages"), QStringLiteral("sent_texts"),
                                    QStringLiteral("applied_message_events"), QStringLiteral("image_cache_proxy"),
                                    QStringLiteral("image_cache")};
    return tables;
}

// Every statement text the connection runs while it lives.
class StatementTrace
{
public:
    explicit StatementTrace(Database& db)
        : m_handle(static_cast<sqlite3*>(db.connection().driver()->handle().value<void*>()))
    {
        sqlite3_trace_v2(m_handle, SQLITE_TRACE_STMT, &StatementTrace::traced, this);
    }
    ~StatementTrace() { sqlite3_trace_v2(m_handle, 0, nullptr, nullptr); }
    StatementTrace(const StatementTrace&) = delete;
    StatementTrace& operator=(const StatementTrace&) = delete;

    const QStringList& statements() const { return m_statements; }

private:
    static int traced(unsigned, void* self, void* statement, void*)
    {
        const QString sql = QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt*>(statement)));
        QStringList& all = static_cast<StatementTrace*>(self)->m_statements;
        if (!all.contains(sql))
            all << sql;
        return 0;
    }

    sqlite3* m_handle;
    QStringList m_statements;
};

// The steps of a statement's query plan ("SCAN t", "SEARCH t USING ..."),
// planned with its values unbound; empty when it does not prepare.
QStringList planOf(Database& db, const QString& sql)
{
    auto* handle = static_cast<sqlite3*>(db.connection().driver()->handle().value<void*>());
    sqlite3_stmt* statement = nullptr;
    const QByteArray text = QByteArray("EXPLAIN QUERY PLAN ") + sql.toUtf8();
    if (sqlite3_prepare_v2(handle, text.constData(), -1, &statement, nullptr) != SQLITE_OK)
        return {};
    QStringList steps;
    while (sqlite3_step(statement) == SQLITE_ROW)
        steps << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 3)));
    sqlite3_finalize(statement);
    return steps;
}

} // namespace

// The rows other tables keep for a message (the edits applied to it, the
// encrypted texts it went out with, the links to its pictures) leave with
// it on every road that deletes messages, a history or a chat, and every
// statement on those tables finds its rows by an index.
class TestMessageSideRows : public QObject
{
    Q_OBJECT

private:
    ScratchDatabase m_scratch;
    // Local ids by message name ("c1-a": message a of chat 1).
    QMap<QString, quint64> m_ids;

    Database& db() { return m_scratch.db(); }

    quint64 add(quint32 chatId, const QString& name, quint64 serverId, Message::Status status, quint32 from)
    {
        NewMessage row;
        row.chatId = chatId;
        row.text = name.toUtf8();
        row.date = 1767225600000 + qint64(serverId);
        row.status = status;
        row.serverId = serverId;
        row.fromId = from;
        row.verified = true;
        const quint64 id = MessageTable(db()).insert(row);
        m_ids.insert(name, id);
        return id;
    }

    // Two chats, each with two received messages edited (one twice), an own
    // message sent twice and still waiting, one refused as one the server
    // holds, links to a picture from three of them, and an applied edit of
    // a message not stored (left by an earlier build).
    void fill()
    {
        m_ids.clear();
        ImageCacheTable images(db());
        images.save(QStringLiteral("h"), QStringLiteral("picture"));
        for (quint32 chat : {1u, 2u}) {
            const QString c = QStringLiteral("c%1-").arg(chat);
            const quint64 base = chat * 100;
            add(chat, c + QLatin1String("a"), base + 1, Message::Delivered, kBob);
            add(chat, c + QLatin1String("b"), base + 2, Message::Delivered, kBob);
            const quint64 sending = add(chat, c + QLatin1String("sending"), 0, Message::Sending, kMe);
            const quint64 refused = add(chat, c + QLatin1String("refused"), 0, Message::Sent, kMe);
            AppliedEventTable edits(db());
            for (quint64 round : {10, 20})
                edits.applied(chat, base + 1, base + round);
            edits.applied(chat, base + 2, base + 30);
            edits.applied(chat, base, base + 5);
            SentTextTable sent(db());
            sent.add(sending, c + QLatin1String("first"));
            sent.add(sending, c + QLatin1String("again"));
            sent.add(refused, c + QLatin1String("refused"));
            for (const QString& name : {c + QLatin1String("a"), c + QLatin1String("b"), c + QLatin1String("sending")})
                images.link(m_ids.value(name), QStringLiteral("h"), 0);
        }
    }

    // The rows of the three tables, named by their messages: "edit:chat:server id",
    // "sent:name", "picture:name" (an unknown local id as "#id").
    QStringList sideRows()
    {
        QMap<quint64, QString> names;
        for (auto it = m_ids.cbegin(); it != m_ids.cend(); ++it)
            names.insert(it.value(), it.key());
        const auto named = [&names](const QVariant& id) {
            return names.value(id.toULongLong(), QLatin1Char('#') + id.toString());
        };
        QStringList rows;
        QSqlQuery q(db().connection());
        q.exec(QStringLiteral("SELECT chat_id || ':' || server_msg_id FROM applied_message_events"));
        while (q.next())
            rows << QLatin1String("edit:") + q.value(0).toString();
        q.exec(QStringLiteral("SELECT local_id FROM sent_texts"));
        while (q.next())
            rows << QLatin1String("sent:") + named(q.value(0));
        q.exec(QStringLiteral("SELECT message_id FROM image_cache_proxy"));
        while (q.next())
            rows << QLatin1String("picture:") + named(q.value(0));
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    static QStringList rowsOfChat(quint32 chat)
    {
        const QString c = QStringLiteral("c%1-").arg(chat);
        const quint64 base = chat * 100;
        QStringList rows;
        for (quint64 id : {base, base + 1, base + 2})
            rows << QStringLiteral("edit:%1:%2").arg(chat).arg(id);
        rows << QLatin1String("sent:") + c + QLatin1String("sending") << QLatin1String("sent:") + c + QLatin1String("sending")
             << QLatin1String("sent:") + c + QLatin1String("refused");
        for (const char* name : {"a", "b", "sending"})
            rows << QLatin1String("picture:") + c + QLatin1String(name);
        return rows;
    }

    // Runs a deletion road (or a change that keeps the message) on chat 1.
    using Road = std::function<void(TestMessageSideRows&)>;

    static QMap<QString, Road> roads()
    {
        const auto messages = [](TestMessageSideRows& t) { return MessageTable(t.db()); };
        return {
            {QStringLiteral("deleted for everyone"),
             [=](TestMessageSideRows& t) { messages(t).removeInChat(1, 101); }},
            {QStringLiteral("deleted by server id"),
             [=](TestMessageSideRows& t) { messages(t).removeByServerId(102); }},
            {QStringLiteral("deleted by local id"),
             [=](TestMessageSideRows& t) { messages(t).removeByLocalId(t.m_ids.value("c1-sending")); }},
            {QStringLiteral("made a tombstone"),
             [=](TestMessageSideRows& t) { messages(t).markDeleted(t.m_ids.value("c1-b")); }},
            {QStringLiteral("send given up"),
             [=](TestMessageSideRows& t) { messages(t).setStatusByLocalId(t.m_ids.value("c1-sending"), Message::Error); }},
            {QStringLiteral("moved to a new id"),
             [=](TestMessageSideRows& t) {
                 const quint64 moved = messages(t).moveToNewId(t.m_ids.value("c1-sending"));
                 QVERIFY(moved != 0);
                 t.m_ids.insert(QStringLiteral("c1-sending"), moved);
             }},
            {QStringLiteral("expired on a page"),
             [=](TestMessageSideRows& t) {
                 QVERIFY(t.db().execute(QStringLiteral("UPDATE messages SET lifetime = 1, timestamp = 0, status = %1 "
                                                       "WHERE server_msg_id = 101")
                                            .arg(int(Message::Read))));
                 HistoryQueries(t.db()).historyPage(1, std::numeric_limits<qint64>::max(), true, 10);
             }},
            {QStringLiteral("history cleared"), [=](TestMessageSideRows& t) { QVERIFY(messages(t).deleteHistory(1, 102)); }},
            {QStringLiteral("chat removed"), [](TestMessageSideRows& t) { ChatTable(t.db()).remove(1); }},
            {QStringLiteral("all local history"),
             [=](TestMessageSideRows& t) {
                 for (quint32 chat : {1u, 2u}) {
                     MessageTable table = messages(t);
                     QVERIFY(table.deleteHistory(chat, table.maxServerId(chat)));
                 }
             }},
        };
    }

private slots:
    void init() { QVERIFY2(m_scratch.start(), qPrintable(m_scratch.errorString())); }
    void cleanup() { m_scratch.finish(); }

    void rowsLeaveWithTheirMessages_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<QStringList>("gone");
        QTest::newRow("deleted for everyone") << "deleted for everyone" << QStringList{"edit:1:101", "picture:c1-a"};
        QTest::newRow("deleted by server id") << "deleted by server id" << QStringList{"edit:1:102", "picture:c1-b"};
        QTest::newRow("deleted by local id (a copy stored first, a removed upload)")
            << "deleted by local id" << QStringList{"sent:c1-sending", "sent:c1-sending", "picture:c1-sending"};
        QTest::newRow("made a tombstone") << "made a tombstone" << QStringList{"edit:1:102", "picture:c1-b"};
        QTest::newRow("send given up") << "send given up" << QStringList{"sent:c1-sending", "sent:c1-sending"};
        QTest::newRow("moved to a new id: they follow") << "moved to a new id" << QStringList();
        QTest::newRow("expired on a page") << "expired on a page" << QStringList{"edit:1:101", "picture:c1-a"};
        QTest::newRow("history cleared") << "history cleared" << rowsOfChat(1);
        QTest::newRow("chat removed") << "chat removed" << rowsOfChat(1);
        QTest::newRow("all local history") << "all local history" << rowsOfChat(1) + rowsOfChat(2);
    }

    void rowsLeaveWithTheirMessages()
    {
        QFETCH(QString, road);
        QFETCH(QStringList, gone);
        fill();
        QStringList expected = rowsOfChat(1) + rowsOfChat(2);
        std::sort(expected.begin(), expected.end());
        QCOMPARE(sideRows(), expected);
        for (const QString& row : gone)
            expected.removeOne(row);

        roads().value(road)(*this);
        QCOMPARE(sideRows(), expected);
    }

    // Every open drops the pictures unused for a month: the links to them
    // go too, and the links that found no picture.
    void linksLeaveWithTheirPictures()
    {
        ImageCacheTable images(db());
        images.save(QStringLiteral("old"), QStringLiteral("o"));
        images.save(QStringLiteral("used"), QStringLiteral("u"));
        images.link(1, QStringLiteral("old"), 0);
        images.link(1, QStringLiteral("used"), 1);
        images.link(2, QStringLiteral("never cached"), 0);
        QVERIFY(db().execute(QStringLiteral("UPDATE image_cache SET timestamp = datetime('now', '-40 days') "
                                            "WHERE image_hash = 'old'")));
        images.removeOld();
        QCOMPARE(images.imagesOf(1), (QVector<QByteArray>{QByteArray(), QByteArray("u")}));
        QCOMPARE(db().selectValue<int>(QStringLiteral("SELECT count(*) FROM image_cache_proxy"), -1), 1);
        QCOMPARE(db().selectValue<int>(QStringLiteral("SELECT count(*) FROM image_cache"), -1), 1);
    }

    // Each statement on these tables that the roads above, the sends and
    // their answers run finds its rows by an index, never by reading a
    // whole table (a refused send used to make every later answer dearer).
    void everyStatementGoesByAnIndex()
    {
        QMap<QString, Road> all = roads();
        all.insert(QStringLiteral("lookups"), [](TestMessageSideRows& t) {
            MessageTable messages(t.db());
            messages.refusedAsSent(1, kMe, 500, QStringLiteral("c1-refused"), "c1-refused");
            messages.storedCopyOf(1, kMe, t.m_ids.value("c1-sending"), 100, "c1-sending");
            SentTextTable(t.db()).forget(t.m_ids.value("c1-sending"));
            AppliedEventTable(t.db()).newest(1, 101);
            ImageCacheTable images(t.db());
            images.data(QStringLiteral("h"));
            images.imagesOf(t.m_ids.value("c1-a"));
            images.removeOld();
        });
        QStringList statements;
        for (auto it = all.cbegin(); it != all.cend(); ++it) {
            QVERIFY2(m_scratch.start(), qPrintable(m_scratch.errorString()));
            fill();
            StatementTrace trace(db());
            it.value()(*this);
            statements += trace.statements();
        }
        statements.removeDuplicates();

        QStringList scans;
        int explained = 0;
        for (const QString& sql : qAsConst(statements)) {
            const QString head = sql.trimmed().section(QLatin1Char(' '), 0, 0).toUpper();
            // The temporary table of a moved row is gone by now, and holds one row.
            if (!QStringList{"SELECT", "INSERT", "UPDATE", "DELETE", "WITH"}.contains(head)
                || sql.contains(QRegularExpression(QStringLiteral("\\btmp\\b"))))
                continue;
            const QStringList plan = planOf(db(), sql);
            QVERIFY2(!plan.isEmpty(), qPrintable(sql));
            ++explained;
            for (const QString& detail : plan) {
                // "SCAN t" or, from older SQLite, "SCAN TABLE t", with or without an index named.
                for (const QString& table : growingTables()) {
                    if (detail.contains(QRegularExpression(QStringLiteral("^SCAN (TABLE )?%1\\b").arg(table))))
                        scans << detail + QLatin1String(" in: ") + sql;
                }
            }
        }
        QVERIFY(explained > 20);
        QVERIFY2(scans.isEmpty(), qPrintable(scans.join(QLatin1Char('\n'))));
    }
};

VARNO_REGISTER_TEST(TestMessageSideRows)

#include "tst_messagesiderows.moc"
