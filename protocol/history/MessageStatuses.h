#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QHash>
#include <QSet>

#include <functional>
#include <optional>


struct HistoryTables;
struct MessagingContext;

// What the server knows of existing messages: their states and lifetimes
// ("get_messages_statuses") and how many messages it holds in the ranges
// missing here ("get_messages_stats"). Worker thread.
class MessageStatuses : public QObject
{
    Q_OBJECT
public:
    MessageStatuses(MessagingContext& context, const HistoryTables& tables, QObject* parent = nullptr);

    void getMessagesStatus(const QList<quint64>& ids, quint32 chatId);
    // connected: false when there is no signed-in connection to ask on; the
    // statistics fail at once instead of waiting for a reply that never comes.
    void getMessagesStats(bool connected = true);
    void onMessagesStatuses(const QJsonObject& reply, quint32 chatId);
    // The replies of the lost connection never come: a statistics request
    // still waiting fails. One never answered ends the connection at the
    // reply deadline of the requests a session waits for.
    void connectionLost();
    // How many messages the server holds in the account's chats now, or none
    // (refused, of another shape, the connection lost); told once.
    void countTotal(std::function<void(std::optional<qint64> total)> done);

signals:
    void messagesStatsReceived(int serverTotal, int localTotal);
    // The statistics could not be had (refused, or no answer); reason: why, shown to the user.
    void messagesStatsFailed(const QString& reason);

private:
    MessagingContext& m_context;
    const HistoryTables& m_tables;
    void onMessagesStats(const QJsonObject& reply, quint64 requestId);

    // Statistics requests sent on this connection, not yet answered nor given up.
    QSet<quint64> m_statsAwaited;
    // The same for countTotal, each with whom it tells.
    QHash<quint64, std::function<void(std::optional<qint64>)>> m_totalsAwaited;
};
