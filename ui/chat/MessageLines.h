#pragma once

#include <QDateTime>

// Which separating lines a message appended at the bottom of a conversation
// page needs: a date line when its day differs from the last message's, and
// in a group chat a name line for someone else's message when the sender
// changes, the day changes or a system message came between.
class MessageLines
{
public:
    struct Before
    {
        bool dateLine = false;
        bool nameLine = false;
    };

    // The last message at the bottom: its date and sender (-1 none or system).
    struct Last
    {
        QDateTime date;
        qint64 senderId = -1;
    };

    Before next(const QDateTime& date, qint64 senderId, bool mine, bool system, bool group);
    Last last() const { return {m_lastDate, m_lastSenderId}; }
    void setLast(const Last& last);
    // The page was emptied: the next message starts afresh.
    void reset();

private:
    QDateTime m_lastDate;
    qint64 m_lastSenderId = -1;
};
