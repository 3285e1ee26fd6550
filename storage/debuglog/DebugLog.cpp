#include "storage/debuglog/DebugLog.h"

#include "storage/database/Database.h"

#include <QDateTime>
#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// The newest line: of the lines of the latest millisecond, the one whose ring
// successor is not among them (many lines share a millisecond).
QString newestIdQuery()
{
    return QStringLiteral("WITH latest AS (SELECT id FROM logs WHERE timestamp = (SELECT max(timestamp) FROM logs)) "
                          "SELECT id FROM latest WHERE (id + 1) % %0 NOT IN (SELECT id FROM latest) LIMIT 1")
        .arg(DebugLog::kLastId + 1);
}

} // namespace

quint32 DebugLog::nextId()
{
    QSqlQuery q(m_db.connection());
    if (m_nextId == 0 && q.exec(newestIdQuery()) && q.next())
        m_nextId = q.value(0).toUInt() + 1;
    if (m_nextId > kLastId)
        m_nextId = 0;
    return m_nextId;
}

void DebugLog::write(QByteArray line)
{
    if (line.size() > kMaxLineBytes)
        line.truncate(kMaxLineBytes);
    if (!m_db.isOpen())
        return;
    const quint32 id = nextId();
    m_nextId = id + 1;
    QSqlQuery q(m_db.connection());
    if (!q.prepare(QStringLiteral("INSERT OR REPLACE INTO logs (id,log_message,timestamp) VALUES (?, ?, ?)")))
        return;
    q.addBindValue(id);
    q.addBindValue(line);
    q.addBindValue(QDateTime::currentMSecsSinceEpoch());
    q.exec(); // a failure here must not log: that would feed the log again
}

QByteArray DebugLog::read()
{
    QByteArray all;
    if (!m_db.isOpen())
        return all;
    // Lines of the same millisecond come out in ring order, starting at the
    // slot the next line would take (the oldest one).
    QSqlQuery q(m_db.connection());
    bool ok = q.prepare(QStringLiteral("SELECT timestamp,log_message FROM logs ORDER BY timestamp ASC, "
                                       "(id + ? - ?) % ? ASC"));
    if (ok) {
        q.addBindValue(kLastId + 1);
        q.addBindValue(nextId());
        q.addBindValue(kLastId + 1);
        ok = q.exec();
    }
    if (!ok)
        qDebug() << "DebugLog: reading the log failed:" << q.lastError().text();
    while (ok && q.next()) {
        all += q.value(1).toByteArray();
        all += '\n';
    }
    return all;
}

void DebugLog::clear()
{
    if (m_db.isOpen())
        m_db.execute(QStringLiteral("DELETE FROM logs"));
}

QByteArray DebugLog::take()
{
    QByteArray all = read();
    clear();
    return all;
}
