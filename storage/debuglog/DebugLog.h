#pragma once

#include <QByteArray>

class Database;

// The debug log of the account database ("logs"): a ring of ids 0 to 10000,
// one formatted line per row, cut to 65535 bytes. The ring position survives
// a restart (the next line follows the newest stored one) and carries on when
// another database is opened in the same run. The writer never logs its own
// failures: it is fed by the log handler itself.
class DebugLog
{
public:
    static constexpr int kMaxLineBytes = 65535;
    static constexpr quint32 kLastId = 10000;

    explicit DebugLog(Database& db) : m_db(db) {}

    // Stores one line (dropped while no database is open).
    void write(QByteArray line);
    // Every stored line, oldest first, each followed by "\n".
    QByteArray read();
    void clear();
    // read() and clear() in one.
    QByteArray take();

private:
    // The slot of the next line: after a start, the one after the newest stored line.
    quint32 nextId();

    Database& m_db;
    quint32 m_nextId = 0;
};
