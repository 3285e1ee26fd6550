#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// The statements that make an account database: the tables in creation
// order (each with the statements that follow its CREATE TABLE), the
// upgrade list that brings a file of versions 91 to 122 forward, and the old
// tables whose rows move into a table of today.
class DatabaseSchema
{
public:
    // The version every file of today's shape carries: the tables of
    // version 123 with the owed reports' table. A table added since (a table
    // a file lacks is made at every open) needs no version of its own. The
    // stamp is never taken down: an earlier build that reads a lower one
    // runs its upgrade list on the file again.
    static constexpr int kVersion = 124;
    // Files of versions kFirstUpgradable to kUpgradeListTo - 1 take the
    // upgrade list, which brings them to kUpgradeListTo; versions 1 to
    // kFirstUpgradable - 1 are re-created. The list marks every message
    // verified, deletes the system rows and drops the image cache: right
    // only for files made before those existed, never for a later one
    // (builds of version 124 ran it on files of 123 too: a file of version
    // 123 must never be stamped so again once it is of today's shape). A
    // later change of what is stored that needs a version comes with a step
    // of its own that runs only on files of the version before it, and takes
    // a version no build wrote before: 125 or above.
    static constexpr int kFirstUpgradable = 91;
    static constexpr int kUpgradeListTo = 123;
    static_assert(kUpgradeListTo < kVersion, "the upgrade list ends at a version of the past");

    struct Table
    {
        QString name;
        QStringList statements; // CREATE TABLE first, then rows and indexes
    };

    static const QVector<Table>& tables();
    static const QStringList& upgradeStatements();

    // A table of older files whose rows now live in another one: where the
    // file has it, `move` copies its rows, then it is dropped.
    struct MovedTable
    {
        QString name;
        QString move;
    };
    static const QVector<MovedTable>& movedTables();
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
