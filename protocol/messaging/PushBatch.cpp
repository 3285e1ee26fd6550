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

void PushBatch::afterCommit(std::function<void()> stored, std::function<void()> lost)
{
    if (m_open)
        m_waiting.append({std::move(stored), std::move(lost)});
    else
        stored();
}

void PushBatch::commit()
{
    if (!m_open)
        return;
    m_open = false;
    // A close in the middle has committed the burst already; the
    // transaction then leaves the next session alone.
    const Database::CommitResult result = m_transaction ? m_transaction->commit() : Database::CommitResult{};
    m_transaction.reset();
    const QList<Waiting> waiting = std::move(m_waiting);
    m_waiting.clear();
    for (const Waiting& work : waiting) {
        if (result.ok())
            work.stored();
        else if (work.lost)
            work.lost();
    }
    if (result.ok())
        emit committed();
    else
        emit commitFailed(result.error);
}
