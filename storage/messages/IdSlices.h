#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantList>

#include <functional>

class Database;
class QSqlQuery;

// Runs one statement for many ids, a slice of them at a time: the
// statement's "%ids" becomes the rows of a VALUES list of one slice's ids
// (the table "ids(id)" of its WITH), and the values after are bound behind
// them. A shorter slice is padded to a power of two by repeating its last id
// (which changes nothing a statement does with the set of ids), so that a
// few statement texts, each prepared once, serve every length.
class IdSlices
{
public:
    // The most ids one statement names.
    static constexpr int kLongest = 256;

    // What a statement run for a slice of the ids did (null: it failed).
    using Done = std::function<void(const QList<quint64>& slice, QSqlQuery* query)>;

    explicit IdSlices(Database& db) : m_db(db) {}

    void run(const QString& sql, const QList<quint64>& ids, const QVariantList& after, const Done& done = {});
    // The same for keys (chat, id) of many chats at once: "%keys" becomes
    // the rows of a VALUES list of one slice's pairs (the table
    // "keys(chat, id)" of its WITH); done hears of each slice with no ids.
    void runKeys(const QString& sql, const QHash<quint32, QList<quint64>>& keys, const QVariantList& after,
                 const Done& done = {});

private:
    Database& m_db;
};
