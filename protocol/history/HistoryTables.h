#pragma once

class Database;
class HistoryGaps;
class HistoryQueries;
class MessageTable;

// The storage tables the history classes read and write, owned by the
// storage service and used on its (the worker) thread. All or none are set:
// without them nothing is stored and reads are empty.
struct HistoryTables
{
    Database* database = nullptr;
    MessageTable* messages = nullptr;
    HistoryGaps* gaps = nullptr;
    HistoryQueries* queries = nullptr;

    explicit operator bool() const { return database && messages && gaps && queries; }
};
