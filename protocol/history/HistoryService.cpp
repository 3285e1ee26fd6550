#include "protocol/history/HistoryService.h"

HistoryService::HistoryService(MessagingContext& context, Storage storage, int poolSize, QObject* parent)
    : QObject(parent)
    , m_pages(context, storage, poolSize)
    , m_statuses(context, storage)
    , m_receipts(context, storage)
    , m_download(context, storage)
{
}
