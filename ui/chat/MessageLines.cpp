#include "ui/chat/MessageLines.h"

MessageLines::Before MessageLines::next(const QDateTime& date, qint64 senderId, bool mine, bool system, bool group)
{
    Before before;
    before.dateLine = m_lastDate.isNull() || m_lastDate.date() != date.date();
    before.nameLine =
        group && !mine && !system && (senderId != m_lastSenderId || m_lastSenderId < 0 || before.dateLine);
    m_lastDate = date;
    m_lastSenderId = system ? -1 : senderId;
    return before;
}

void MessageLines::reset()
{
    m_lastDate = QDateTime();
    m_lastSenderId = -1;
}

void MessageLines::setLast(const Last& last)
{
    m_lastDate = last.date;
    m_lastSenderId = last.senderId;
}
