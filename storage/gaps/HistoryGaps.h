#pragma once

#include "model/MsgGap.h"

#include <QList>

class Database;

// The ranges of server ids that a chat's stored history lacks ("gaps").
class HistoryGaps
{
public:
    explicit HistoryGaps(Database& db) : m_db(db) {}

    // Records [startId, stopId], merged with the chat's rows it overlaps into
    // one row; a reversed range does nothing.
    void add(qint64 chatId, qint64 startId, qint64 stopId);
    // The gaps that touch [oldId, newId] (an end inside it, or covering it), the
    // highest end first; rows that overlap (written before add merged them) read as one.
    QList<MsgGap> inRange(quint32 chatId, quint64 newId, quint64 oldId);
    // Cuts [startId, stopId] out of the chat's gaps.
    void remove(quint32 chatId, quint64 startId, quint64 stopId);
    // Drops every gap of the chat.
    void removeAll(quint32 chatId);

private:
    // One row as it is, merged with nothing.
    bool insert(qint64 chatId, qint64 startId, qint64 stopId);

    Database& m_db;
};
