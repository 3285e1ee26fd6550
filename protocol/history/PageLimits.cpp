/*
 * Keeps two limits for a chat, one replaced after each page from its largest text and one that
 * only falls with cut answers until clear(); cap() gives the smaller of those known.
 */
#include "protocol/history/PageLimits.h"

#include "core/MessageLimits.h"

#include <algorithm>

const qint64 PageLimits::kPageBytes = qint64(MessageLimits::kFrameBytes / 2);
const qint64 PageLimits::kMostAfterCut =
    qint64(MessageLimits::kHardBytes / MessageLimits::kFrameBytes) - 1;

qint64 PageLimits::cap(quint32 chatId) const
{
    const qint64 bySize = m_bySize.value(chatId, 0);
    const qint64 afterCut = m_afterCut.value(chatId, 0);
    if (afterCut == 0)
        return bySize;
    return bySize > 0 ? std::min(bySize, afterCut) : afterCut;
}

void PageLimits::notePage(quint32 chatId, qint64 largestText)
{
    // At least 1, since cap() reads 0 as no limit: a text larger than kPageBytes still gets pages
    // of one message.
    m_bySize.insert(chatId, std::max<qint64>(1, kPageBytes / (std::max<qint64>(0, largestText) + kMessageOverhead)));
}

void PageLimits::noteCut(quint32 chatId, qint64 most)
{
    const qint64 before = m_afterCut.value(chatId, kMostAfterCut);
    m_afterCut.insert(chatId, std::max<qint64>(1, std::min(before, most)));
}

void PageLimits::clear()
{
    m_bySize.clear();
    m_afterCut.clear();
}
