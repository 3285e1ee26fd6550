#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

class Message;
class QSqlQuery;
class QSqlRecord;

// How a message is laid out in a "messages" row: the column values written
// for it and the message read back from a result row.
class MessageRow
{
public:
    // Column positions of a result row.
    struct Columns
    {
        explicit Columns(const QSqlRecord& record);
        int id, text, date, fromId, serverId, virtualId, progress, filePath, lifetime, status, timestamp, lastIv,
            transferred, system, edited, verified, error;
    };

    // Column text holds the Base64 text of the plaintext bytes.
    static QString storedText(const QByteArray& text);
    // The upper-case text that search runs on: a file message is found by its
    // file name, or by what follows the marker when that is not a JSON object.
    static QString searchText(const QByteArray& text);
    // Progress 0.0 to 1.0 as the decimal text of the percentage.
    static QString progressText(float progress);
    // A server id to bind: 0 becomes NULL.
    static QVariant serverIdValue(quint64 serverId);
    // True when the row is a read message whose lifetime has run out.
    static bool hasExpired(const QSqlQuery& query, const Columns& columns);
    // The message of one result row (no parent, owned by the caller).
    static Message* read(const QSqlQuery& query, const Columns& columns, quint32 chatId);
};
