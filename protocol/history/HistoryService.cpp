/*
 * Builds the history parts over one messaging context and one set of tables, and links the message
 * counts to the full download. Server pushes and the loss of the connection enter here and are
 * passed on to the parts they concern.
 */
#include "protocol/history/HistoryService.h"

#include "protocol/PushRouter.h"

HistoryService::HistoryService(MessagingContext& context, OwedReports& reports, int poolSize, QObject* parent)
    : QObject(parent)
    , m_pages(context, m_tables, reports, poolSize)
    , m_statuses(context, m_tables)
    , m_receipts(context, m_tables, reports)
    , m_download(context, m_tables)
{
    // The statistics asked before a download tell it how many messages the whole history has.
    connect(&m_statuses, &MessageStatuses::messagesStatsReceived, &m_download,
            [this](int serverTotal, int) { m_download.serverCounted(serverTotal); });
    // countTotal answers through its callback and emits no signal, so a recount does not also
    // reach serverCounted through the connection above.
    m_download.setRecount([this](std::function<void(std::optional<qint64>)> done) {
        m_statuses.countTotal(std::move(done));
    });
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
