#include "protocol/history/HistoryService.h"

#include "protocol/PushRouter.h"

HistoryService::HistoryService(MessagingContext& context, OwedReports& reports, int poolSize, QObject* parent)
    : QObject(parent)
    , m_pages(context, m_tables, poolSize)
    , m_statuses(context, m_tables)
    , m_receipts(context, m_tables, reports)
    , m_download(context, m_tables)
{
}

void HistoryService::registerPushes(PushRouter& router)
{
    m_receipts.registerPushes(router);
    router.addTooLarge(PushEvent::MessageSent, [this](const QJsonObject& summary) { m_pages.pushedTooLarge(summary); });
}

void HistoryService::connectionLost()
{
    m_pages.connectionLost();
    m_statuses.connectionLost();
}
