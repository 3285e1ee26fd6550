#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>


class OwedReports;
class PushRouter;
struct HistoryTables;
struct MessagingContext;

// Read receipts: the user's own ("set_messages_read", owed until the server
// takes it: OwedReports) and the server's report that someone read messages
// of a chat. Messages read by the own account, on this or another device,
// clear the chat's unread count. Worker thread.
class Receipts : public QObject
{
    Q_OBJECT
public:
    Receipts(MessagingContext& context, const HistoryTables& tables, OwedReports& reports, QObject* parent = nullptr);

    void registerPushes(PushRouter& router);
    void setMessagesRead(const QList<quint64>& ids, quint32 chatId);
    // The answer to a read report (its chat id and ids) and the push (0 and none).
    void onMessagesRead(const QJsonObject& reply, quint32 chatId, const QList<quint64>& ids);

private:
    MessagingContext& m_context;
    const HistoryTables& m_tables;
    OwedReports& m_reports;
};
