#pragma once

#include "core/SecureBuffer.h"

#include <QString>

class Database;

// Brings an open account database to the current schema: the upgrade list for
// files of the upgradable versions, the tables a file lacks, the rows of old
// tables, and the RSA key of a legacy file that is re-created.
class SchemaUpgrade
{
public:
    explicit SchemaUpgrade(Database& db) : m_db(db) {}

    // What an upgrade came to: an empty error when the file has the new schema.
    struct [[nodiscard]] Result
    {
        QString error;
        bool ok() const { return error.isEmpty(); }
    };

    // Runs the upgrade list in one transaction, so that an interrupted upgrade
    // leaves the file as it was. A step that the file's schema answers with
    // an SQL error (the column is there already, the table is not) is passed
    // over: the list serves every upgradable version. Any other failure (a
    // full disk, an I/O error, a lock, a refused write) or a failed COMMIT
    // rolls the whole upgrade back and is returned.
    Result runUpgradeStatements();
    // Creates every table of the schema that the file lacks.
    void createMissingTables();
    // Creates the indexes of DatabaseSchema::indexStatements() that the file lacks.
    void createMissingIndexes();
    // Moves the rows of each old table the file has (DatabaseSchema::movedTables)
    // into the table of today and drops it, each table in one transaction: a
    // move that fails keeps the old table for the next open.
    void moveOldTables();
    // The version to stamp on a file that was of `version` when it opened:
    // the current one, or the file's own when it is higher. A stamp is
    // never taken down: the build that wrote the file, or an earlier one,
    // would take it for an older file and run its upgrade steps again.
    static int versionToStamp(int version);
    // The RSA key text kept in a legacy file's accounts row for login, or empty.
    SecureBuffer extractOldKey(const QString& login);

private:
    // The steps inside the transaction; the first failure that is not the
    // schema's own answer, or empty.
    QString runSteps();

    Database& m_db;
};
