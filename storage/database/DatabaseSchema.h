#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// The statements that make an account database: the tables in creation
// order (each with the statements that follow its CREATE TABLE) and the
// upgrade list that brings a file of versions 91 to 123 forward.
class DatabaseSchema
{
public:
    static constexpr int kVersion = 124;
    // Files of versions kFirstUpgradable to kVersion - 1 take the upgrade list;
    // versions 1 to kFirstUpgradable - 1 are re-created.
    static constexpr int kFirstUpgradable = 91;

    struct Table
    {
        QString name;
        QStringList statements; // CREATE TABLE first, then rows and indexes
    };

    static const QVector<Table>& tables();
    static const QStringList& upgradeStatements();
    // Indexes every file gets at open ("IF NOT EXISTS": old files gain them
    // without a version step). They keep the per-chat queries of a reconnect
    // from reading the whole chat.
    static const QStringList& indexStatements();

    // Positions in upgradeStatements() of the copy of gaps through gaps2:
    // the old table is dropped only when its rows reached the copy.
    static constexpr int kGapsCopyStep = 23;     // INSERT INTO gaps2 SELECT * FROM gaps
    static constexpr int kGapsDropStep = 24;     // DROP TABLE gaps
    static constexpr int kGapsRenameStep = 25;   // ALTER TABLE gaps2 RENAME TO gaps
};
