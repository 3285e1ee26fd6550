#pragma once

#include "storage/messages/IdSlices.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantList>

#include <functional>

class Database;
class QSqlQuery;

// The delivered and read reports the device owes the server ("owed_reports"),
// one row a message, kept until the server has taken them: a report the
// server refused, or one lost with its connection, goes again from here.
// A message skipped as too large for the connection owes its read report
// only once the user reads past it; until then its row waits for that.
// Every write names its messages by the key (chat, server id), many in one
// statement; the rows that owe a read are found through an index of their own
// (rows that owe only a delivery, nearly all of them, stay out of it).
class OwedReportTable
{
public:
    explicit OwedReportTable(Database& db) : m_db(db) {}

    // What the row owes the server, as the "read" column holds it.
    enum class Read { None = 0, WhenReadPast = 1, Now = 2 };

    // The messages' delivery is owed (and, for a skipped one, its read once read past).
    void oweDelivered(quint32 chatId, const QList<quint64>& ids, Read read = Read::None);
    // The user read them: their read report is owed (it tells the delivery as well).
    void oweRead(quint32 chatId, const QList<quint64>& ids);
    // The user read the chat past `newest`: the skipped messages below it
    // owe their read now. Their ids.
    QList<quint64> readPast(quint32 chatId, quint64 newest);

    // Every delivered report owed, by chat in id order, those whose read
    // report is owed left out. Reads the whole table: for a new connection.
    QHash<quint32, QList<quint64>> delivered();
    // The read reports the chat owes now, in id order; the chats that owe any.
    QList<quint64> read(quint32 chatId);
    QList<quint32> chatsOwingRead();

    // The server took these reports.
    void deliveredTaken(quint32 chatId, const QList<quint64>& ids);
    // The same for the reports of many chats at once (ids by chat), in a few statements.
    void deliveredTaken(const QHash<quint32, QList<quint64>>& taken);
    void readTaken(quint32 chatId, const QList<quint64>& ids);
    // The messages are gone on the server (deleted by their sender, a history
    // cleared up to an id): nothing about them is owed any more.
    void forget(quint32 chatId, const QList<quint64>& ids);
    void forgetUpTo(quint32 chatId, quint64 upTo);

private:
    // Deletes the chat's rows of the ids that meet the condition ("AND ...", or none).
    void remove(quint32 chatId, const QList<quint64>& ids, const QString& condition);
    // Runs the statement for the ids in slices (IdSlices); done hears of each slice.
    void forSlices(const QString& sql, const QList<quint64>& ids, const QVariantList& after,
                   const IdSlices::Done& done = {});

    Database& m_db;
};
