#pragma once

#include "model/HistoryRequest.h"
#include "protocol/history/FullHistoryDownload.h"
#include "protocol/history/HistoryPages.h"
#include "protocol/history/HistoryTables.h"
#include "protocol/history/MessageStatuses.h"
#include "protocol/history/Receipts.h"

#include <QList>
#include <QObject>

class OwedReports;
class PushRouter;
struct MessagingContext;

// The history half of the protocol client, assembled: history pages, message
// states and stats, read receipts, the full-history download and local
// clearing. Worker thread; shares the messaging classes' context.
class HistoryService : public QObject
{
    Q_OBJECT
public:
    HistoryService(MessagingContext& context, OwedReports& reports, int poolSize, QObject* parent = nullptr);

    // The tables the history is stored in; none: nothing is stored.
    void setTables(const HistoryTables& tables) { m_tables = tables; }

    void registerPushes(PushRouter& router);
    // The connection was lost: the pages and states asked on it are asked
    // again after the next sign-in, or fail.
    void connectionLost();
    HistoryPages& pages() { return m_pages; }
    MessageStatuses& statuses() { return m_statuses; }
    Receipts& receipts() { return m_receipts; }
    FullHistoryDownload& fullDownload() { return m_download; }

private:
    HistoryTables m_tables;
    HistoryPages m_pages;
    MessageStatuses m_statuses;
    Receipts m_receipts;
    FullHistoryDownload m_download;
};
