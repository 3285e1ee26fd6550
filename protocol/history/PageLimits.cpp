#include "protocol/history/PageLimits.h"

#include "transport/WebSocketWrapper.h"

#include <algorithm>

const qint64 PageLimits::kPageBytes = qint64(WebSocketWrapper::kMaxMessageBytes / 2);

qint64 PageLimits::cap(quint32 chatId) const
{
    return m_bySize.value(chatId, 0);
}

void PageLimits::notePage(quint32 chatId, qint64 largestText)
{
    m_bySize.insert(chatId, std::max<qint64>(1, kPageBytes / (std::max<qint64>(0, largestText) + kMessageOverhead)));
}

void PageLimits::noteCut(quint32 chatId, qint64 most)
{
    const qint64 cap = m_bySize.value(chatId, 0);
    m_bySize.insert(chatId, std::max<qint64>(1, cap > 0 ? std::min(cap, most) : most));
}

void PageLimits::clear()
{
    m_bySize.clear();
}
