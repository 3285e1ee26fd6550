#pragma once

#include "model/MsgGap.h"

#include <QByteArray>
#include <QList>
#include <QSharedPointer>

class Message;

// The history reads and gap bookkeeping a chat does directly in the worker
// thread while it serves its history requests. The storage binds the real
// one; tests bind a fake or nothing (then a chat asks the server for pages).
class HistoryStore
{
public:
    virtual ~HistoryStore() = default;

    // Up to limit messages next to the anchor (0: no limit), newest first,
    // rows still Sending left out. above: older than the anchor.
    virtual QList<QSharedPointer<Message>> historyPage(quint32 chatId, quint64 anchor, bool above, int limit) = 0;
    virtual quint64 maxServerId(quint32 chatId) = 0;
    // The limit-th stored server id below the anchor (limit 0 counts as 1), or 0.
    virtual quint64 idByLimit(quint32 chatId, quint64 anchor, int limit) = 0;
    // The server id of the newest message older than date (ms), or 0.
    virtual quint64 idByDate(quint32 chatId, qint64 date) = 0;
    // The newest stored date of the chat (ms), 0 without messages.
    virtual qint64 maxDate(quint32 chatId) = 0;
    // The newest server id strictly between stopId and upperBound whose text
    // holds text (any case), or 0.
    virtual quint64 search(quint32 chatId, quint64 upperBound, quint64 stopId, const QByteArray& text) = 0;
    // Reads what a search of the chat goes through into the page cache, so
    // that the first search after it answers from memory.
    virtual void readAheadForSearch(quint32 chatId) = 0;

    // The gaps that touch [oldId, newId], the one with the highest end first.
    virtual QList<MsgGap> gaps(quint32 chatId, quint64 newId, quint64 oldId) = 0;
    virtual void addGap(quint32 chatId, quint64 startId, quint64 stopId) = 0;
    virtual void removeGaps(quint32 chatId, quint64 startId, quint64 stopId) = 0;

    // The messages of the chat that are never asked for again, kept across
    // starts: those no connection carries and those this device cannot read.
    virtual QList<quint64> skippedIds(quint32 /*chatId*/) { return {}; }
    virtual void addSkipped(quint32 /*chatId*/, quint64 /*serverId*/) {}
    // A message that came but does not decrypt on this device (no key for it).
    virtual void addUnreadable(quint32 /*chatId*/, quint64 /*serverId*/) {}
};
