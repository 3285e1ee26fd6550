/*
 * Carries one SQL statement from text to rows: prepare() takes a compiled statement from the
 * driver's cache or compiles one, exec() binds the values and steps once, fetch() steps on to the
 * wanted row and data() reads columns of the row the statement stands on. m_rowPending and m_done
 * link exec() and fetch(): the first marks a row stepped onto but not yet delivered, the second
 * stops further stepping. finalize() returns the statement to the driver and leaves the object
 * ready for another prepare().
 */
#include "storage/driver/SqlCipherResult.h"

#include "storage/driver/SqlCipherDriver.h"

#include <QDate>
#include <QDateTime>
#include <QSqlField>
#include <QTime>

#include <sqlcipher/sqlite3.h>

#include <cstdint>
#include <limits>

SqlCipherResult::SqlCipherResult(const SqlCipherDriver* driver)
    : QSqlResult(driver)
{
    // Registration lets the driver's close() reach this statement, which would otherwise keep the
    // connection from closing.
    driver->registerResult(this);
}

SqlCipherResult::~SqlCipherResult()
{
    finalize();
    if (const SqlCipherDriver* d = sqlDriver())
        d->unregisterResult(this);
}

const SqlCipherDriver* SqlCipherResult::sqlDriver() const
{
    return static_cast<const SqlCipherDriver*>(driver());
}

void SqlCipherResult::finalize()
{
    // The statement goes back before the bound buffers are cleared below, because it reads them in
    // place until its bindings are removed. m_sql is the cache key and must still be the text this
    // statement was compiled from.
    if (m_stmt) {
        if (const SqlCipherDriver* d = sqlDriver())
            d->recycleStatement(m_sql, m_stmt);
        else
            sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }
    m_rowPending = false;
    m_done = true;
    m_boundTexts.clear();
    m_boundBlobs.clear();
    setActive(false);
}

void SqlCipherResult::fail(const QString& text, int type, int resultCode)
{
    setLastError(sqlDriver()->makeError(text, QSqlError::ErrorType(type), resultCode));
}

bool SqlCipherResult::prepare(const QString& query)
{
    // Runs before m_sql changes, so that the previous statement is cached under its own text.
    finalize();
    m_record.clear();
    const SqlCipherDriver* d = sqlDriver();
    if (!d || !d->connection()) {
        setLastError(QSqlError(QStringLiteral("Database is not open"), QString(),
                               QSqlError::ConnectionError, QString::number(SQLITE_MISUSE)));
        return false;
    }
    setSelect(false);
    m_sql = query;
    // A cached statement skips the checks below, since its text passed them when it was first
    // compiled.
    m_stmt = d->takeStatement(query);
    if (m_stmt)
        return true;
    const void* tail = nullptr;
    // The length is in bytes and counts the terminating null: "SELECT 1" has 8 characters, so (8 +
    // 1) * 2 = 18. The loop over the tail stops at that null.
    const int rc = sqlite3_prepare16_v2(d->connection(), query.constData(),
                                        (query.size() + 1) * int(sizeof(QChar)), &m_stmt, &tail);
    if (rc != SQLITE_OK) {
        fail(QStringLiteral("Unable to execute statement"), QSqlError::StatementError, rc);
        finalize();
        return false;
    }
    // Only one statement per query: what follows the first one must be blank.
    for (auto* c = static_cast<const QChar*>(tail); c && !c->isNull(); ++c) {
        // "SELECT 1;" passes, while "SELECT 1; SELECT 2" stops at the second S. A comment after
        // the semicolon is refused as well.
        if (!c->isSpace() && *c != QLatin1Char(';')) {
            setLastError(QSqlError(QStringLiteral("Unable to execute multiple statements at a time"),
                                   QString(), QSqlError::StatementError,
                                   QString::number(SQLITE_MISUSE)));
            sqlite3_finalize(m_stmt); // never into the cache: its text is refused
            m_stmt = nullptr;
            finalize();
            return false;
        }
    }
    if (!m_stmt) { // blank query
        setLastError(QSqlError(QStringLiteral("Unable to execute statement"),
                               QStringLiteral("empty query"), QSqlError::StatementError,
                               QString::number(SQLITE_MISUSE)));
        return false;
    }
    return true;
}

bool SqlCipherResult::bindAll()
{
    const QVector<QVariant>& values = boundValues();
    // Three placeholders with two values are refused here; SQLite itself would run the statement
    // with the missing one as NULL.
    if (values.size() != sqlite3_bind_parameter_count(m_stmt)) {
        setLastError(QSqlError(QStringLiteral("Parameter count mismatch"), QString(),
                               QSqlError::StatementError, QString::number(SQLITE_RANGE)));
        return false;
    }
    m_boundTexts.clear();
    m_boundBlobs.clear();
    m_boundTexts.reserve(values.size());
    m_boundBlobs.reserve(values.size());
    for (int i = 0; i < values.size(); ++i) {
        const QVariant& v = values.at(i);
        // SQLite numbers parameters from 1, the value list from 0.
        const int pos = i + 1;
        int rc = SQLITE_OK;
        if (v.isNull()) {
            rc = sqlite3_bind_null(m_stmt, pos);
        } else {
            switch (int(v.userType())) {
            case QMetaType::Bool:
            case QMetaType::Char:
            case QMetaType::SChar:
            case QMetaType::UChar:
            case QMetaType::Short:
            case QMetaType::UShort:
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::Long:
            case QMetaType::LongLong:
                rc = sqlite3_bind_int64(m_stmt, pos, v.toLongLong());
                break;
            case QMetaType::ULong:
            case QMetaType::ULongLong: {
                // Values above the signed range become reals, so that a bound
                // such as 2^64-1 still compares above every stored integer.
                const quint64 u = v.toULongLong();
                rc = u > quint64(std::numeric_limits<qint64>::max())
                    ? sqlite3_bind_double(m_stmt, pos, double(u))
                    : sqlite3_bind_int64(m_stmt, pos, qint64(u));
                break;
            }
            case QMetaType::Float:
            case QMetaType::Double:
                rc = sqlite3_bind_double(m_stmt, pos, v.toDouble());
                break;
            case QMetaType::QByteArray: {
                // The appended array shares its bytes with the bound value where Qt's implicit
                // sharing allows it. SQLITE_STATIC tells SQLite to make no copy either, so this
                // entry must live as long as the binding.
                m_boundBlobs.append(v.toByteArray());
                const QByteArray& b = m_boundBlobs.last();
                rc = sqlite3_bind_blob(m_stmt, pos, b.constData(), b.size(), SQLITE_STATIC);
                break;
            }
            default: {
                QString text;
                // Dates and times are stored as ISO text, and QDateTime and QTime keep their
                // milliseconds. Types without a case of their own are bound as whatever toString()
                // makes of them.
                if (v.userType() == QMetaType::QDateTime)
                    text = v.toDateTime().toString(Qt::ISODateWithMs);
                else if (v.userType() == QMetaType::QTime)
                    text = v.toTime().toString(Qt::ISODateWithMs);
                else if (v.userType() == QMetaType::QDate)
                    text = v.toDate().toString(Qt::ISODate);
                else
                    text = v.toString();
                m_boundTexts.append(text);
                const QString& t = m_boundTexts.last();
                rc = sqlite3_bind_text16(m_stmt, pos, t.utf16(), t.size() * int(sizeof(QChar)),
                                         SQLITE_STATIC);
                break;
            }
            }
        }
        if (rc != SQLITE_OK) {
            fail(QStringLiteral("Unable to bind parameters"), QSqlError::StatementError, rc);
            return false;
        }
    }
    return true;
}

SqlCipherResult::Step SqlCipherResult::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return Step::Row;
    // Set for the end and for a failure alike. After a reset another sqlite3_step() would start
    // the statement over from its first row, so fetch() checks this flag before stepping.
    m_done = true;
    if (rc == SQLITE_DONE) {
        sqlite3_reset(m_stmt); // releases the read lock at the end of the rows
        return Step::Done;
    }
    // The reset keeps the connection's error message, so fail() can still read it.
    sqlite3_reset(m_stmt);
    fail(QStringLiteral("Unable to fetch row"), QSqlError::StatementError, rc);
    return Step::Failed;
}

bool SqlCipherResult::exec()
{
    if (!m_stmt) {
        // An error left by a failed prepare() is kept, as it says more than this one.
        if (!lastError().isValid())
            setLastError(QSqlError(QStringLiteral("No statement prepared"), QString(),
                                   QSqlError::StatementError, QString::number(SQLITE_MISUSE)));
        return false;
    }
    // SQLite refuses to bind to a statement that is still in the middle of its rows, so the reset
    // comes before bindAll().
    sqlite3_reset(m_stmt);
    m_rowPending = false;
    m_done = false;
    m_changes = 0;
    setAt(QSql::BeforeFirstRow);
    setLastError(QSqlError());
    if (!bindAll()) {
        setActive(false);
        return false;
    }
    sqlite3* db = sqlDriver()->connection();
    const int columns = sqlite3_column_count(m_stmt);
    // The first step happens here, so a statement without rows does its work in exec() and its
    // failure is reported at once. For a query the row reached is held back by m_rowPending until
    // fetch(0).
    const Step s = step();
    if (s == Step::Failed) {
        setActive(false);
        return false;
    }
    m_rowPending = s == Step::Row;
    // No columns means no rows to read. Both numbers belong to the whole connection, so they are
    // copied now, before another query changes them.
    if (columns == 0) {
        m_changes = sqlite3_changes(db);
        m_lastInsertId = sqlite3_last_insert_rowid(db);
    }
    // Built once per prepare() and reused by later runs. An expression such as count(*) has no
    // declared type, so its field is a String although data() returns an integer.
    if (m_record.isEmpty() && columns > 0) {
        for (int i = 0; i < columns; ++i) {
            const char* declared = sqlite3_column_decltype(m_stmt, i);
            m_record.append(QSqlField(QString::fromUtf8(sqlite3_column_name(m_stmt, i)),
                                      SqlCipherDriver::declaredType(QString::fromUtf8(declared))));
        }
    }
    setSelect(columns > 0);
    setActive(true);
    return true;
}

bool SqlCipherResult::reset(const QString& query)
{
    return prepare(query) && exec();
}

bool SqlCipherResult::rewind()
{
    // Re-runs the statement with the same bound values.
    sqlite3_reset(m_stmt);
    m_done = false;
    m_rowPending = false;
    setAt(QSql::BeforeFirstRow);
    return true;
}

bool SqlCipherResult::fetch(int index)
{
    if (!m_stmt || !isSelect() || !isActive() || index < 0)
        return false;
    // SQLite steps forward only. From row 5, fetch(3) runs the statement again and steps through
    // rows 0 to 3; asking for the current row costs nothing.
    if (index < at() || (index == at() && at() >= 0)) {
        if (index == at())
            return true;
        if (isForwardOnly())
            return false;
        rewind();
    }
    // After exec() the position is -1: fetch(0) takes the pending row without a step, and fetch(2)
    // after that steps twice. With two rows in total the second of those steps finds the end, and
    // the position becomes AfterLastRow.
    while (at() < index) {
        if (m_rowPending) {
            m_rowPending = false;
        } else {
            if (m_done)
                break;
            if (step() != Step::Row)
                break;
        }
        setAt(at() < 0 ? 0 : at() + 1);
    }
    if (at() == index)
        return true;
    setAt(QSql::AfterLastRow);
    return false;
}

bool SqlCipherResult::fetchFirst()
{
    return fetch(0);
}

bool SqlCipherResult::fetchLast()
{
    if (!m_stmt || !isSelect() || !isActive())
        return false;
    // Count the rows, then run the statement again up to the last one.
    int count = 0;
    // Without this a cursor already past the end would count no rows, because m_done stops the
    // stepping. With three rows fetch(3) fails, count is 3, and the second run ends on row 2.
    rewind();
    while (fetch(count))
        ++count;
    if (count == 0)
        return false;
    rewind();
    return fetch(count - 1);
}

QVariant SqlCipherResult::data(int column)
{
    if (!m_stmt || at() < 0 || column < 0 || column >= sqlite3_column_count(m_stmt))
        return QVariant();
    // The type stored in this row decides, not the column's declaration, so one column can give
    // different types from row to row.
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_INTEGER: {
        const qint64 v = sqlite3_column_int64(m_stmt, column);
        if (numericalPrecisionPolicy() == QSql::LowPrecisionInt32)
            return QVariant(int(v));
        return QVariant(qlonglong(v));
    }
    case SQLITE_FLOAT: {
        const double v = sqlite3_column_double(m_stmt, column);
        // Under the two integer policies the fraction is cut off: 3.9 becomes 3.
        switch (numericalPrecisionPolicy()) {
        case QSql::LowPrecisionInt32:
            return QVariant(int(v));
        case QSql::LowPrecisionInt64:
            return QVariant(qlonglong(v));
        default:
            return QVariant(v);
        }
    }
    case SQLITE_BLOB: {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(m_stmt, column));
        const int n = sqlite3_column_bytes(m_stmt, column);
        // SQLite returns a null pointer for an empty blob; the "" keeps it an empty array,
        // distinct from SQL NULL. The bytes are copied because SQLite's pointer ends with the next
        // step or reset.
        return QVariant(QByteArray(p ? p : "", n));
    }
    case SQLITE_NULL:
        return QVariant(QVariant::String);
    default: {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        // Asked after sqlite3_column_text(), so the count is that of the UTF-8 form. With an
        // explicit length an embedded null does not cut the text short.
        const int n = sqlite3_column_bytes(m_stmt, column);
        return QVariant(QString::fromUtf8(p ? p : "", n));
    }
    }
}

bool SqlCipherResult::isNull(int column)
{
    if (!m_stmt || at() < 0 || column < 0 || column >= sqlite3_column_count(m_stmt))
        return true;
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

int SqlCipherResult::size()
{
    // -1 tells Qt that the size is unknown; fetchLast() finds the last row by counting.
    return -1;
}

int SqlCipherResult::numRowsAffected()
{
    // Zero after a query that returns columns, as exec() clears it and sets it for the other
    // statements.
    return m_changes;
}

QVariant SqlCipherResult::lastInsertId() const
{
    return isActive() && !isSelect() ? QVariant(qlonglong(m_lastInsertId)) : QVariant();
}

QSqlRecord SqlCipherResult::record() const
{
    return isActive() && isSelect() ? m_record : QSqlRecord();
}

QVariant SqlCipherResult::handle() const
{
    return QVariant::fromValue(static_cast<void*>(m_stmt));
}

void SqlCipherResult::detachFromResultSet()
{
    // The reset ends the read but keeps the statement and its bindings, so exec() can run it again
    // without a new prepare().
    if (m_stmt)
        sqlite3_reset(m_stmt);
    m_rowPending = false;
    m_done = true;
}
