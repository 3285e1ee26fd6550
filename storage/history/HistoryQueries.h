#pragma once

#include "model/HistoryStore.h"

#include <QByteArray>
#include <QList>
#include <QSharedPointer>
#include <QStringList>

class Database;
class Message;

// The reads of a chat's stored history: pages next to an anchor, where a
// page starts, text search, dates and counts, and the gap bookkeeping the
// chats do while they fetch what is missing.
class HistoryQueries : public HistoryStore
{
public:
    explicit HistoryQueries(Database& db) : m_db(db) {}

    QList<QSharedPointer<Message>> historyPage(quint32 chatId, quint64 anchor, bool above, int limit) override;
    quint64 maxServerId(quint32 chatId) override;
    quint64 idByLimit(quint32 chatId, quint64 anchor, int limit) override;
    quint64 idByDate(quint32 chatId, qint64 date) override;
    qint64 maxDate(quint32 chatId) override;
    quint64 search(quint32 chatId, quint64 upperBound, quint64 stopId, const QByteArray& text) override;
    void readAheadForSearch(quint32 chatId) override;
    // Stored messages with server ids in [minId, maxId], every chat.
    qint64 countInRange(quint64 minId, quint64 maxId);
    // The messages the server counts that are held here, every chat: those
    // stored with server ids (chat events aside), those skipped as too
    // large for the connection and those that came but do not decrypt here.
    qint64 countHeld();
    // Those that came but do not decrypt here, every chat.
    qint64 countUnreadable();
    // The file paths of the file messages among the newest limit messages, newest first.
    QStringList filePaths(int limit);

    QList<MsgGap> gaps(quint32 chatId, quint64 newId, quint64 oldId) override;
    void addGap(quint32 chatId, quint64 startId, quint64 stopId) override;
    void removeGaps(quint32 chatId, quint64 startId, quint64 stopId) override;
    QList<quint64> skippedIds(quint32 chatId) override;
    void addSkipped(quint32 chatId, quint64 serverId) override;
    void addUnreadable(quint32 chatId, quint64 serverId) override;

private:
    // The id goes into the table of skipped ids named (a name of this class, never outside input).
    void keepSkip(const QString& table, quint32 chatId, quint64 serverId);

    Database& m_db;
};
