#include "transport/OutgoingBytes.h"

void OutgoingBytes::begin(qint64 inSystem)
{
    m_active = true;
    m_reported = false;
    m_base = m_handed - inSystem;
    m_lastSent = -1;
}

OutgoingBytes::Report OutgoingBytes::measure(qint64 queued, qint64 inSystem)
{
    Report report;
    if (!m_active)
        return report;
    // The system's queue holds bytes as they go on the wire (framed,
    // encrypted, maybe compressed), the write queue the texts as written:
    // close enough for a rate.
    report.sent = qMax<qint64>(m_handed - inSystem - m_base, 0);
    report.unsent = queued + inSystem;
    if (report.unsent <= 0) {
        m_active = false;
        report.unsent = 0;
        report.due = m_reported;
        return report;
    }
    // Only bytes that moved are news: more queued behind them is not.
    report.due = !m_reported || report.sent != m_lastSent;
    if (report.due) {
        m_reported = true;
        m_lastSent = report.sent;
    }
    return report;
}
