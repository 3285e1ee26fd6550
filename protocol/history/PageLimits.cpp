#include "protocol/history/PageLimits.h"

#include "transport/WebSocketWrapper.h"

#include <algorithm>

const qint64 PageLimits::kPageBytes = qint64(WebSocketWrapper::kMaxMessageBytes / 2);

qint64 PageLimits::cap(quint32 chatId) const
{
    const qint64 bySize = m_bySize.value(chatId, 0);
    const qint64 byRefusal = m_byRefusal.value(chatId, 0);
    if (bySize == 0 || byRefusal == 0)
        return std::max(bySize, byRefusal);
    return std::min(bySize, byRefusal);
}

void PageLimits::notePage(quint32 chatId, qint64 largestText)
{
    m_bySize.insert(chatId, std::max<qint64>(1, kPageBytes / (std::max<qint64>(0, largestText) + kMessageOverhead)));
}

void PageLimits::refused(quint32 chatId, qint64 amount)
{
    const qint64 halved = std::max<qint64>(1, amount / 2);
    const qint64 before = m_byRefusal.value(chatId, 0);
    m_byRefusal.insert(chatId, before == 0 ? halved : std::min(before, halved));
}

void PageLimits::clear()
{
    m_bySize.clear();
    m_byRefusal.clear();
}
