#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>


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
    void getMessagesStats();
    void onMessagesStatuses(const QJsonObject& reply, quint32 chatId);
    void onMessagesStats(const QJsonObject& reply);

signals:
    void messagesStatsReceived(int serverTotal, int localTotal);

private:
    MessagingContext& m_context;
    const HistoryTables& m_tables;
};
