#pragma once

#include "core/SecureBuffer.h"

#include <QString>

class Database;

// Brings an open account database to the current schema: the upgrade list for
// files of the upgradable versions, the tables a file lacks, and the RSA key
// of a legacy file that is re-created.
class SchemaUpgrade
{
public:
    explicit SchemaUpgrade(Database& db) : m_db(db) {}

    // Runs the upgrade list in one transaction, so that an interrupted upgrade
    // leaves the file as it was.
    void runUpgradeStatements();
    // Creates every table of the schema that the file lacks.
    void createMissingTables();
    // Creates the indexes of DatabaseSchema::indexStatements() that the file lacks.
    void createMissingIndexes();
    // The RSA key text kept in a legacy file's accounts row for login, or empty.
    SecureBuffer extractOldKey(const QString& login);

private:
    Database& m_db;
};
