#pragma once

#include "model/HistoryRequest.h"
#include "model/MessageData.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>

class ThreadPool;
struct HistoryTables;
struct MessagingContext;

// A chat's history pages: a history request becomes "get_history"; the
// reply's keys are unwrapped once each and its messages decrypted on the
// pages' thread pool (each message as soon as its key is), stored in page order in one transaction
// with the page's chat events as system messages; the chat is told which ids
// arrived and which range the page covered, and received messages the server
// still lists as sent are acknowledged. Worker thread.
class HistoryPages : public QObject
{
    Q_OBJECT
public:
    HistoryPages(MessagingContext& context, const HistoryTables& tables, int poolSize, QObject* parent = nullptr);
    ~HistoryPages() override;

    void getHistory(const HistoryRequest& hr);
    // Finds a chat's newest message on the server after the newest one went.
    void updateLastMessage(quint32 chatId, quint64 oldNewestId);
    void onHistory(const QJsonObject& reply, const HistoryRequest& hr);

    // The text of a system message for a chat event (indented JSON, sorted members).
    static QString chatEventText(const QString& type, const QVariantList& participants, const QVariant& lifetime);
    static MessageData chatEventMessage(const QJsonObject& event, quint32 chatId);
    static QJsonObject historyRequest(const HistoryRequest& hr);

signals:
    // Received messages whose delivery the page acknowledges.
    void deliveredToAcknowledge(quint32 chatId, QList<quint64> ids);

private:
    void onLastMessages(const QJsonObject& reply, quint32 chatId);
    // Started with the first page and kept: its workers wait between pages.
    ThreadPool& pool();

    MessagingContext& m_context;
    const HistoryTables& m_tables;
    int m_poolSize;
    std::unique_ptr<ThreadPool> m_pool;
};
