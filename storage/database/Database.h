#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class QSqlError;
class QSqlQuery;

// The connection to the encrypted account database ("db/<16 hex digits>.sqlite"
// in the program folder): opens it (creating or upgrading the file when
// needed), closes it, runs statements with bound values and nests
// transactions. The table classes work through it; it lives on the worker
// thread like every user of the connection.
//
// Statements never fail loudly: a failed one writes one debug line and the
// caller gets false or its fallback. Only the open reports failure, with a text.
class Database
{
public:
    Database() = default;
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Registers the "QSQLCIPHER" driver and the connection, makes the "db"
    // folder. Once, before open.
    void registerConnection();
    bool isValid() const { return m_db.isValid(); }
    bool isOpen() const { return m_db.isOpen(); }

    // Opens the file keyed with the 32 bytes at homeKey, which are wiped after a
    // successful open. A file of an old version is upgraded or re-created;
    // newDatabase is left to the caller's value.
    bool open(const QString& login, char* homeKey, bool& newDatabase);
    void close();
    // Told after each open (true) and close (false) of the file, on the
    // connection's thread; the owner of the connection keeps its upkeep with it.
    void setOpenListener(std::function<void(bool opened)> listener) { m_openListener = std::move(listener); }
    QString errorString() const { return m_errorString; }
    // The last open failed for a cause that may pass: the disk (full, or an
    // I/O error), a lock of another process, memory. Not a key that does not
    // open the file, a damaged file or an upgrade the file refused.
    bool openMayPass() const;
    // The open file's path without ".sqlite".
    QString currentLogin() const;
    // The program folder (appDir) and its "db" folder.
    static QString programFolder();
    static QString folder();

    bool inTransaction() const { return m_transactionDepth > 0; }

    // What a commit came to: an empty error when what the transaction wrote
    // is stored (or, for an inner one, kept in the outer one).
    // An inner commit only hands its writes and its afterCommit work on to
    // the transaction around it (handedOn): nothing is stored yet, and
    // nothing handed to afterCommit has run. Whoever changes the model or
    // tells anybody after commit() must do it in afterCommit instead; inside
    // a burst of pushes every handler's commit is such an inner one. Work
    // that must know its writes are on disk when commit() returns opens its
    // transaction as Outermost.
    struct [[nodiscard]] CommitResult
    {
        QString error;
        bool handedOn = false;
        // It failed for the disk (no space left, an I/O error): it may pass.
        bool diskFailed = false;
        bool ok() const { return error.isEmpty(); }
        // Stored for good, and the waiting work has run.
        bool stored() const { return ok() && !handedOn; }
    };

    // A transaction for one scope: begun on construction, stored only by
    // commit(). Left without one (an early return, a throw) it is rolled back.
    // A commit that fails (the file is locked, a deferred constraint does not
    // hold) is logged and rolled back: nothing of it is stored.
    // What must wait until the writes are stored (showing them, telling the
    // server) goes to afterCommit: it runs after the outermost COMMIT has
    // succeeded and is dropped when the transaction, or one around it, is
    // rolled back or fails to commit.
    // Transactions nest as their Nesting says. A close in the middle commits
    // what is open; the owner's commit then reports how that went. On no
    // database (null) nothing is stored, and commit runs what waited.
    class Transaction
    {
    public:
        // What a transaction opened inside another one is.
        enum class Nesting {
            // Part of the one around it, at no cost: its commit hands its
            // writes and its waiting work on, its rollback drops its waiting
            // work. It cannot undo a row on its own: rolled back after it
            // wrote one, it fails the transaction around it, which then
            // stores nothing. For work that leaves before it writes, writes
            // one statement (a statement is all or nothing by itself), or
            // commits what it wrote whatever happened.
            Joined,
            // A savepoint of the one around it: its rollback undoes its own
            // writes and leaves the outer one going. For work that may fail
            // after part of it is written.
            Savepoint,
            // Must store for good when it commits, never hand its work on:
            // opened inside another one it is refused, its writes are undone
            // and its commit fails, however the one around it ends.
            Outermost,
        };

        explicit Transaction(Database& db, Nesting nesting = Nesting::Joined) : Transaction(&db, nesting) {}
        explicit Transaction(Database* db, Nesting nesting = Nesting::Joined);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        // Stores what was written; a failure has rolled it back. Once only.
        [[nodiscard]] CommitResult commit();
        // Undoes what was written inside it (for a Joined one: fails the one around it).
        void rollback();
        // Runs work once what this transaction wrote is stored.
        void afterCommit(std::function<void()> work);

    private:
        friend class Database;
        bool live() const;
        // Off the database's list of open transactions.
        void leave();
        // Inside another one without a savepoint of its own.
        bool joined() const { return m_joined; }
        // Ends it on the database without storing anything: a savepoint or
        // the whole transaction is rolled back; a Joined one that wrote fails
        // the one around it.
        void undo();

        Database* m_db;
        bool m_ended = false;
        bool m_joined = false;
        // Opened as Outermost inside another one.
        bool m_refused = false;
        // A Joined one inside it was rolled back after writing: nothing of it may be stored.
        bool m_failed = false;
        // The database's count of rows written when it began.
        qint64 m_changesAtBegin = 0;
        // Set when a close committed it (empty error) or failed to.
        std::optional<CommitResult> m_closed;
        std::vector<std::function<void()>> m_waiting;
    };

    // Runs one statement with its values bound in order; logs a failure.
    bool run(QSqlQuery& query, const QString& sql, const QVariantList& values = {});
    // The same on a fresh query.
    bool execute(const QString& sql, const QVariantList& values = {});
    // The first column of the first row, or fallback.
    template <typename T>
    T selectValue(const QString& sql, T fallback, const QVariantList& values = {});

    // For the statements run per message: the query is prepared once and kept
    // until close. Returns the query run (for rows, lastInsertId or
    // numRowsAffected, valid until the next run of the same text), or null
    // when it failed.
    QSqlQuery* runPrepared(const QString& sql, const QVariantList& values = {});
    // The first column of the first row through a kept query, or fallback.
    template <typename T>
    T selectPrepared(const QString& sql, T fallback, const QVariantList& values = {});

    QSqlDatabase& connection() { return m_db; }

    // Told after each outermost commit, on the connection's thread: whether
    // it stored, and whether the disk failed the transaction (a statement of
    // it or its commit found no space left or met an I/O error).
    using CommitListener = std::function<void(bool stored, bool diskFailed)>;
    void setCommitListener(CommitListener listener) { m_commitListener = std::move(listener); }

    // Lets go of the decrypted pages the cache holds and no statement uses
    // (they are read again when needed) and of the kept statements, which
    // hold the values they ran with last (prepared again when next run):
    // after large texts were written, their pages would fill the cache to
    // its limit, and the last of them stay bound, for nothing.
    void releaseCache();

private:
    bool applyVersionStep(int version, const QString& baseName, const QString& login, char* homeKey,
                          bool& newDatabase);
    bool recreateLegacyDatabase(const QString& baseName, const QString& login, char* homeKey,
                                bool& newDatabase);
    bool setKey(const char* homeKey);
    bool writeVersion(int version);
    void useWriteAheadLog();
    // Only through Transaction: a pair made by hand stays open after an
    // early return or a throw. A joined level opens no savepoint.
    void beginTransaction(bool joined);
    CommitResult endTransaction(bool joined);
    void rollbackTransaction(bool joined);
    // Rows inserted, changed or deleted on this connection and not undone
    // since: what a transaction wrote is the growth of this count.
    qint64 changes() const;
    // What was written since changesAtBegin is undone.
    void undoneTo(qint64 changesAtBegin);
    // Notes a failed statement: the disk's failures count against the open transaction.
    // A failure of the disk, a lock, memory: it may pass.
    void noteFailure(const QSqlError& error);

    QSqlDatabase m_db;
    std::unordered_map<QString, std::unique_ptr<QSqlQuery>> m_prepared;
    QString m_errorString;
    std::function<void(bool)> m_openListener;
    CommitListener m_commitListener;
    // SQLite's result code of the last statement that failed since the open began.
    int m_lastFailure = 0;
    // A statement of the open transaction failed for the disk.
    bool m_diskFailed = false;
    int m_transactionDepth = 0;
    // Rows the connection counts as written that a rollback undid.
    qint64 m_undoneChanges = 0;
    // The open transactions, outermost first.
    std::vector<Transaction*> m_open;
};

#include <QSqlQuery>

template <typename T>
T Database::selectValue(const QString& sql, T fallback, const QVariantList& values)
{
    QSqlQuery q(m_db);
    if (run(q, sql, values) && q.next())
        return q.value(0).value<T>();
    return fallback;
}

template <typename T>
T Database::selectPrepared(const QString& sql, T fallback, const QVariantList& values)
{
    QSqlQuery* q = runPrepared(sql, values);
    T value = q && q->next() ? q->value(0).value<T>() : fallback;
    if (q)
        q->finish();
    return value;
}
