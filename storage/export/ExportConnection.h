#pragma once

#include <QSqlDatabase>
#include <QString>

class SecureBuffer;

// The history export file on its own connection ("IMPORTConnection"), keyed
// with the passphrase the way "PRAGMA key = '<passphrase>'" keys it, without
// the passphrase ever becoming SQL text. Closed and removed when it goes.
class ExportConnection
{
public:
    ExportConnection();
    ~ExportConnection();
    ExportConnection(const ExportConnection&) = delete;
    ExportConnection& operator=(const ExportConnection&) = delete;

    // Opens (creating) the file and keys it; journal in memory.
    bool open(const QString& path, const SecureBuffer& passphrase);
    QSqlDatabase& db() { return m_db; }

private:
    QSqlDatabase m_db;
};
