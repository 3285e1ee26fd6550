// Storage figures, measured in one run:
//  1. inserting 10,000 messages in one transaction through the storage
//     service's own insert (MessageTable::insert, as every received or sent
//     message is stored) and through the bare SQLCipher C API (one statement
//     prepared once, the same column values), in messages per second and as
//     a ratio;
//  2. a receiving client's store path, one commit per message;
//  2b. a sending client's reply path: the server ids of 10,000 own messages
//     left Sending set in one transaction (MessageTable::setServerId, as the
//     replies to a burst are written), in replies per second and as a ratio
//     to the service insert of the same rows;
//  3. the per-chat queries run on every reconnect (undelivered ids, unsent
//     messages, newest server id) on a chat of 10,000 and of 100,000 stored
//     messages, median milliseconds of several calls, and the in-chat text
//     search from the newest message down, for a text found nowhere and for
//     one found in the oldest message only; then, with the page cache emptied
//     as after an opening, the read-ahead a window does when its search bar
//     opens, and the first search after it.
//
//   bench_storage [rounds]
#include "core/AppDir.h"
#include "model/Message.h"
#include "storage/database/Database.h"
#include "storage/database/DatabaseSchema.h"
#include "storage/history/HistoryQueries.h"
#include "storage/messages/MessageRow.h"
#include "storage/messages/MessageTable.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kMessages = 10000;

const char kInsert[] =
    "INSERT INTO messages ( chat_id,date,status,server_msg_id,virtual_server_msg_id,from_id,"
    "file_progress,lifetime,timestamp,is_file,text,upper_text,file_path,is_system,is_edited,"
    "is_verified ) VALUES (:chat_id, :date, :status, :server_msg_id, :virtual_server_msg_id, "
    ":from_id, :file_progress, :lifetime, :timestamp, :is_file, :text, :upper_text, :filepath, "
    ":is_system, :is_edited, :is_verified)";

QVector<NewMessage> makeRows(quint32 chatId, qint64 firstServerId, int count)
{
    QVector<NewMessage> rows;
    rows.reserve(count);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < count; ++i) {
        NewMessage r;
        r.chatId = chatId;
        // Numbered by server id, so that a text names one message of the chat
        // however many batches filled it.
        r.text = QByteArray("Message number ") + QByteArray::number(firstServerId + i)
            + " with a few words of ordinary chat text in it.";
        r.date = now + i;
        // Read history, with ten received messages never reported and ten own ones left Sending.
        r.status = i < 10 ? Message::Sent : i < 20 ? Message::Sending : Message::Read;
        r.serverId = quint64(firstServerId + i);
        r.fromId = i % 2 ? 2 : 1;
        r.verified = true;
        rows.push_back(r);
    }
    return rows;
}

// withMessage: MessageTable::create, the call behind createNewMessage (row and
// message object); otherwise MessageTable::insert (the row alone).
double viaService(Database& db, QVector<NewMessage> rows, bool withMessage)
{
    MessageTable messages(db);
    if (withMessage) {
        for (NewMessage& r : rows)
            r.serverId += 1000000000; // other ids than the insert round
    }
    QElapsedTimer timer;
    timer.start();
    {
        Database::Transaction transaction(db);
        for (const NewMessage& r : rows) {
            bool ok = false;
            if (withMessage) {
                std::unique_ptr<Message> m(messages.create(r));
                ok = m != nullptr;
            } else {
                ok = messages.insert(r) != 0;
            }
            if (!ok) {
                std::fprintf(stderr, "service insert failed\n");
                return 0;
            }
        }
        if (!transaction.commit().ok()) {
            std::fprintf(stderr, "service commit failed\n");
            return 0;
        }
    }
    return rows.size() * 1e9 / double(std::max<qint64>(1, timer.nsecsElapsed()));
}

// A receiving client: every message stored in a commit of its own through
// MessageTable::create (the call behind createNewMessage).
double commitPerMessage(Database& db, const QVector<NewMessage>& rows)
{
    MessageTable messages(db);
    QElapsedTimer timer;
    timer.start();
    for (const NewMessage& r : rows) {
        std::unique_ptr<Message> m(messages.create(r));
        if (!m) {
            std::fprintf(stderr, "service insert failed\n");
            return 0;
        }
    }
    return rows.size() * 1e9 / double(std::max<qint64>(1, timer.nsecsElapsed()));
}

// A sending client: the rows are stored Sending, then every reply's server
// id is written in one transaction, as a burst of replies is.
double serverIdReplies(Database& db, QVector<NewMessage> rows)
{
    MessageTable messages(db);
    QVector<quint64> localIds;
    localIds.reserve(rows.size());
    {
        Database::Transaction transaction(db);
        for (NewMessage& r : rows) {
            const quint64 serverId = r.serverId;
            r.serverId = 0;
            r.status = Message::Sending;
            localIds.push_back(messages.insert(r));
            r.serverId = serverId;
        }
        if (!transaction.commit().ok())
            return 0;
    }
    QElapsedTimer timer;
    timer.start();
    {
        Database::Transaction transaction(db);
        for (int i = 0; i < rows.size(); ++i)
            messages.setServerId(localIds[i], rows[i].serverId);
        if (!transaction.commit().ok())
            return 0;
    }
    const qint64 elapsed = timer.nsecsElapsed();
    if (messages.maxServerId(rows.front().chatId) != rows.back().serverId) {
        std::fprintf(stderr, "the server ids were not written\n");
        return 0;
    }
    return rows.size() * 1e9 / double(std::max<qint64>(1, elapsed));
}

double viaCApi(const QString& path, const QByteArray& passphrase, const QVector<NewMessage>& rows)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toLocal8Bit().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        != SQLITE_OK)
        return 0;
    sqlite3_key(db, passphrase.constData(), passphrase.size());
    for (const DatabaseSchema::Table& t : DatabaseSchema::tables()) {
        if (t.name == QLatin1String("messages")) {
            for (const QString& s : t.statements)
                sqlite3_exec(db, s.toUtf8().constData(), nullptr, nullptr, nullptr);
        }
    }
    for (const QString& s : DatabaseSchema::indexStatements())
        sqlite3_exec(db, s.toUtf8().constData(), nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA locking_mode = EXCLUSIVE", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
    QElapsedTimer timer;
    timer.start();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, kInsert, -1, &stmt, nullptr);
    bool ok = stmt != nullptr;
    for (int i = 0; ok && i < rows.size(); ++i) {
        const NewMessage& r = rows[i];
        // The same column values as the service writes: Base64 text, upper-case search text.
        const QByteArray text = r.text.toBase64();
        const QByteArray upper = r.text.toUpper();
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        sqlite3_bind_int64(stmt, 1, r.chatId);
        sqlite3_bind_int64(stmt, 2, r.date);
        sqlite3_bind_int64(stmt, 3, r.status);
        sqlite3_bind_int64(stmt, 4, qint64(r.serverId));
        sqlite3_bind_int64(stmt, 5, qint64(r.serverId));
        sqlite3_bind_int64(stmt, 6, r.fromId);
        sqlite3_bind_text(stmt, 7, "0", 1, SQLITE_STATIC);
        sqlite3_bind_int64(stmt, 8, r.lifetime);
        sqlite3_bind_int64(stmt, 9, now);
        sqlite3_bind_int64(stmt, 10, 0);
        sqlite3_bind_text(stmt, 11, text.constData(), text.size(), SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 12, upper.constData(), upper.size(), SQLITE_TRANSIENT);
        sqlite3_bind_null(stmt, 13);
        sqlite3_bind_int64(stmt, 14, 0);
        sqlite3_bind_int64(stmt, 15, 0);
        sqlite3_bind_int64(stmt, 16, 1);
        ok = sqlite3_step(stmt) == SQLITE_DONE;
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const qint64 elapsed = timer.nsecsElapsed();
    sqlite3_close(db);
    if (!ok) {
        std::fprintf(stderr, "C API insert failed\n");
        return 0;
    }
    return rows.size() * 1e9 / double(std::max<qint64>(1, elapsed));
}

double medianMs(const std::function<void()>& call)
{
    std::vector<double> times;
    for (int i = 0; i < 9; ++i) {
        QElapsedTimer t;
        t.start();
        call();
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

struct QueryTimes
{
    double undelivered = 0, unsent = 0, newest = 0, searchFirst = 0, searchMiss = 0, searchOldest = 0;
    double readAhead = 0, searchAfterReadAhead = 0;
};

// Fills chat 1 up to `total` rows (other chats hold as many again) and times the reconnect queries.
QueryTimes queriesAt(Database& db, int total, int& stored)
{
    MessageTable messages(db);
    {
        Database::Transaction transaction(db);
        for (quint32 chat : {1u, 2u}) {
            for (const NewMessage& r : makeRows(chat, qint64(chat) * 10000000 + stored, total - stored))
                messages.insert(r);
        }
        if (!transaction.commit().ok())
            std::fprintf(stderr, "the rows were not stored\n");
    }
    stored = total;
    QueryTimes t;
    t.undelivered = medianMs([&] { messages.undeliveredIds(1); });
    t.unsent = medianMs([&] { messages.unsent(1); });
    t.newest = medianMs([&] { messages.maxServerId(1); });
    // The in-chat search from the newest message down: a text found nowhere,
    // and one found only in the oldest message.
    HistoryQueries history(db);
    const quint64 above = quint64(10000000) + quint64(total) + 1;
    QElapsedTimer first;
    first.start();
    history.search(1, above, 0, "no such words anywhere");
    t.searchFirst = double(first.nsecsElapsed()) / 1e6;
    t.searchMiss = medianMs([&] {
        if (history.search(1, above, 0, "no such words anywhere") != 0)
            std::fprintf(stderr, "search found a text that is nowhere\n");
    });
    t.searchOldest = medianMs([&] {
        if (history.search(1, above, 0, "number 10000000 with") != 10000000)
            std::fprintf(stderr, "search missed the oldest message\n");
    });
    // The window reads the index ahead when its search bar opens: the page
    // cache emptied (as after the database's opening), the read-ahead, then
    // the first search.
    db.execute(QStringLiteral("PRAGMA cache_size = 0"));
    db.execute(QStringLiteral("PRAGMA cache_size = -32768"));
    QElapsedTimer ahead;
    ahead.start();
    history.readAheadForSearch(1);
    t.readAhead = double(ahead.nsecsElapsed()) / 1e6;
    ahead.restart();
    history.search(1, above, 0, "no such words anywhere");
    t.searchAfterReadAhead = double(ahead.nsecsElapsed()) / 1e6;
    return t;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    QTemporaryDir dir;
    appDir = dir.path();
    QByteArray key(32, '\0');
    for (char& c : key)
        c = char(QRandomGenerator::global()->bounded(256));
    const QByteArray passphrase = key.toBase64();
    int folders = 0;
    // A database in a new program folder: every measurement starts on an empty file.
    auto openDb = [&](std::unique_ptr<Database>& db) {
        db.reset();
        appDir = dir.filePath(QString::number(++folders));
        QByteArray copy = key;
        bool fresh = false;
        db = std::make_unique<Database>();
        db->registerConnection();
        if (!db->open(QString(), copy.data(), fresh)) {
            std::fprintf(stderr, "open failed: %s\n", qPrintable(db->errorString()));
            return false;
        }
        return true;
    };

    std::unique_ptr<Database> db;
    double bestCreate = 0;
    double bestInsert = 0;
    double bestBare = 0;
    for (int round = 0; round < rounds; ++round) {
        const QVector<NewMessage> rows = makeRows(1, qint64(round) * kMessages + 1, kMessages);
        if (!openDb(db))
            return 1;
        const double create = viaService(*db, rows, true);
        if (!openDb(db))
            return 1;
        const double insert = viaService(*db, rows, false);
        const double bare = viaCApi(dir.filePath(QStringLiteral("bare%1.sqlite").arg(round)), passphrase, rows);
        std::printf("round %d: service create %.0f, service insert %.0f, bare C API %.0f messages/s\n", round + 1,
                    create, insert, bare);
        bestCreate = std::max(bestCreate, create);
        bestInsert = std::max(bestInsert, insert);
        bestBare = std::max(bestBare, bare);
    }
    auto ratio = [&](double v) { return bestBare > 0 ? v / bestBare : 0.0; };
    std::printf("best of %d rounds, %d messages in one transaction: bare C API %.0f messages/s; "
                "service create (row + message) %.0f messages/s, ratio %.2f; service insert (row) %.0f "
                "messages/s, ratio %.2f\n",
                rounds, kMessages, bestBare, bestCreate, ratio(bestCreate), bestInsert, ratio(bestInsert));

    if (!openDb(db))
        return 1;
    const double replies = serverIdReplies(*db, makeRows(1, 1, kMessages));
    std::printf("sending client, %d server ids set in one transaction: %.0f replies/s, ratio to the service "
                "insert %.2f\n", kMessages, replies, bestInsert > 0 ? replies / bestInsert : 0.0);

    // One commit per message, the file in the temporary folder (on disk unless TMPDIR says otherwise).
    if (!openDb(db))
        return 1;
    const double received = commitPerMessage(*db, makeRows(1, 1, 3000));
    std::printf("receiving client, one commit per message (row + message), file under %s: %.0f messages/s\n",
                qPrintable(dir.path()), received);

    // A fresh file for the query figures.
    if (!openDb(db))
        return 1;
    int stored = 0;
    const QueryTimes small = queriesAt(*db, 10000, stored);
    const QueryTimes large = queriesAt(*db, 100000, stored);
    auto line = [](const char* name, double a, double b) {
        std::printf("  %-34s 10k %.3f ms, 100k %.3f ms, ratio %.2f\n", name, a, b, a > 0 ? b / a : 0.0);
    };
    std::printf("reconnect queries on one chat (another chat holds as many rows):\n");
    line("undelivered ids", small.undelivered, large.undelivered);
    line("unsent own messages", small.unsent, large.unsent);
    line("newest server id", small.newest, large.newest);
    line("search, no hit, first", small.searchFirst, large.searchFirst);
    line("search, no hit", small.searchMiss, large.searchMiss);
    line("search index read ahead", small.readAhead, large.readAhead);
    line("search, no hit, first after it", small.searchAfterReadAhead, large.searchAfterReadAhead);
    line("search, hit in the oldest message", small.searchOldest, large.searchOldest);
    return 0;
}
