// Inserts 10,000 messages in one transaction through the storage service
// (its connection, a fresh prepared query per message as every storage
// operation builds one) and through the bare SQLCipher C API (one statement
// prepared once), on the same schema, and prints messages per second.
//
//   bench_storage [rounds]
#include "core/AppDir.h"
#include "storage/database/DatabaseSchema.h"
#include "storage/SQLiteManager.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <sqlcipher/sqlite3.h>

#include <cstdio>

namespace {

constexpr int kMessages = 10000;

const char kInsert[] =
    "INSERT INTO messages ( chat_id,date,status,server_msg_id,virtual_server_msg_id,from_id,"
    "file_progress,lifetime,timestamp,is_file,text,upper_text,file_path,is_system,is_edited,"
    "is_verified ) VALUES (:chat_id, :date, :status, :server_msg_id, :virtual_server_msg_id, "
    ":from_id, :file_progress, :lifetime, :timestamp, :is_file, :text, :upper_text, :filepath, "
    ":is_system, :is_edited, :is_verified)";

struct Row
{
    qint64 serverId;
    QString text;
    QString upper;
};

QVector<Row> makeRows(qint64 firstServerId)
{
    QVector<Row> rows;
    rows.reserve(kMessages);
    for (int i = 0; i < kMessages; ++i) {
        const QByteArray plain = QByteArray("Message number ") + QByteArray::number(i)
            + " with a few words of ordinary chat text in it.";
        rows.push_back({firstServerId + i, QString::fromLatin1(plain.toBase64()),
                        QString::fromLatin1(plain.toUpper())});
    }
    return rows;
}

double viaService(const QVector<Row>& rows)
{
    SQLiteManager* storage = SQLiteManager::instance();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QSqlDatabase db = QSqlDatabase::database(); // the service's own handle
    QElapsedTimer timer;
    timer.start();
    storage->beginTransaction();
    for (const Row& r : rows) {
        QSqlQuery q(db);
        q.prepare(QLatin1String(kInsert));
        q.bindValue(QStringLiteral(":chat_id"), qint64(1));
        q.bindValue(QStringLiteral(":date"), now);
        q.bindValue(QStringLiteral(":status"), 3);
        q.bindValue(QStringLiteral(":server_msg_id"), quint64(r.serverId));
        q.bindValue(QStringLiteral(":virtual_server_msg_id"), quint64(r.serverId));
        q.bindValue(QStringLiteral(":from_id"), qint64(2));
        q.bindValue(QStringLiteral(":file_progress"), QString::number(0.0f * 100, 'g', 6));
        q.bindValue(QStringLiteral(":lifetime"), 0u);
        q.bindValue(QStringLiteral(":timestamp"), now);
        q.bindValue(QStringLiteral(":is_file"), 0);
        q.bindValue(QStringLiteral(":text"), r.text);
        q.bindValue(QStringLiteral(":upper_text"), r.upper);
        q.bindValue(QStringLiteral(":filepath"), QString());
        q.bindValue(QStringLiteral(":is_system"), false);
        q.bindValue(QStringLiteral(":is_edited"), false);
        q.bindValue(QStringLiteral(":is_verified"), true);
        if (!q.exec()) {
            std::fprintf(stderr, "service insert failed: %s\n", qPrintable(q.lastError().text()));
            return 0;
        }
    }
    storage->endTransaction();
    return kMessages * 1000.0 / qMax<qint64>(1, timer.elapsed());
}

double viaCApi(const QString& path, const QByteArray& passphrase, const QVector<Row>& rows)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toLocal8Bit().constData(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        return 0;
    sqlite3_key(db, passphrase.constData(), passphrase.size());
    for (const DatabaseSchema::Table& t : DatabaseSchema::tables()) {
        if (t.name == QLatin1String("messages")) {
            for (const QString& s : t.statements)
                sqlite3_exec(db, s.toUtf8().constData(), nullptr, nullptr, nullptr);
        }
    }
    sqlite3_exec(db, "PRAGMA locking_mode = EXCLUSIVE", nullptr, nullptr, nullptr);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QElapsedTimer timer;
    timer.start();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, kInsert, -1, &stmt, nullptr);
    bool ok = stmt != nullptr;
    for (int i = 0; ok && i < rows.size(); ++i) {
        const QByteArray text = rows[i].text.toUtf8();
        const QByteArray upper = rows[i].upper.toUtf8();
        sqlite3_bind_int64(stmt, 1, 1);
        sqlite3_bind_int64(stmt, 2, now);
        sqlite3_bind_int64(stmt, 3, 3);
        sqlite3_bind_int64(stmt, 4, rows[i].serverId);
        sqlite3_bind_int64(stmt, 5, rows[i].serverId);
        sqlite3_bind_int64(stmt, 6, 2);
        sqlite3_bind_text(stmt, 7, "0", 1, SQLITE_STATIC);
        sqlite3_bind_int64(stmt, 8, 0);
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
    const qint64 elapsed = timer.elapsed();
    sqlite3_close(db);
    if (!ok) {
        std::fprintf(stderr, "C API insert failed\n");
        return 0;
    }
    return kMessages * 1000.0 / qMax<qint64>(1, elapsed);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? qMax(1, atoi(argv[1])) : 3;
    QTemporaryDir dir;
    appDir = dir.path();
    SQLiteManager* storage = SQLiteManager::instance();
    storage->init();
    QByteArray key(32, '\0');
    for (char& c : key)
        c = char(QRandomGenerator::global()->bounded(256));
    const QByteArray passphrase = key.toBase64();
    bool newDatabase = false;
    if (!storage->initDatabase(QString(), key.data(), newDatabase)) {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(storage->getErrorString()));
        return 1;
    }
    double bestService = 0;
    double bestBare = 0;
    for (int round = 0; round < rounds; ++round) {
        const QVector<Row> rows = makeRows(qint64(round) * kMessages + 1);
        const double service = viaService(rows);
        const double bare = viaCApi(dir.filePath(QStringLiteral("bare%1.sqlite").arg(round)),
                                    passphrase, rows);
        std::printf("round %d: service %.0f messages/s, bare C API %.0f messages/s\n", round + 1,
                    service, bare);
        bestService = qMax(bestService, service);
        bestBare = qMax(bestBare, bare);
    }
    std::printf("best of %d rounds, %d messages in one transaction: service %.0f messages/s, "
                "bare C API %.0f messages/s, ratio %.2f\n",
                rounds, kMessages, bestService, bestBare, bestBare > 0 ? bestService / bestBare : 0.0);
    SQLiteManager::destroyInstance();
    return 0;
}
