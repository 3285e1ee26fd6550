#include "protocol/messaging/PushBatch.h"

void PushBatch::setDatabase(Database* db)
{
    commit();
    m_db = db;
}

void PushBatch::pushArriving()
{
    if (m_open || !m_db || !m_db->isOpen())
        return;
    m_transaction.emplace(*m_db);
    m_open = true;
    QMetaObject::invokeMethod(this, &PushBatch::commit, Qt::QueuedConnection);
}

void PushBatch::afterCommit(std::function<void()> work)
{
    if (m_open)
        m_waiting.append(std::move(work));
    else
        work();
}

void PushBatch::commit()
{
    if (!m_open)
        return;
    m_open = false;
    // A close in the middle has committed the burst already; the
    // transaction then leaves the next session alone.
    m_transaction.reset();
    const QList<std::function<void()>> waiting = std::move(m_waiting);
    m_waiting.clear();
    for (const std::function<void()>& work : waiting)
        work();
    emit committed();
}
