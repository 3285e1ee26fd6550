/*
 * Groups pushes into one database transaction: nextPush() or pushArriving() opens it, and a queued
 * commit() ends it once control is back in the event loop.
 */
#include "protocol/messaging/PushBatch.h"

void PushBatch::setDatabase(Database* db)
{
    // Ends the burst while its own database is still the current one.
    commit();
    m_db = db;
}

void PushBatch::nextPush()
{
    // Checked before counting: with 200 pushes held, the 201st commits them and becomes the first
    // of a new burst.
    if (m_open && isFull())
        commit();
    pushArriving();
    if (m_open)
        ++m_pushes;
}

void PushBatch::pushArriving()
{
    if (m_open || !m_db || !m_db->isOpen())
        return;
    m_transaction.emplace(*m_db);
    m_open = true;
    m_pushes = 0;
    m_opened.start();
    QMetaObject::invokeMethod(this, &PushBatch::commit, Qt::QueuedConnection);
}

bool PushBatch::isFull() const { return m_pushes >= kMaxPushes || m_opened.hasExpired(kMaxOpenMs); }

void PushBatch::whenLost(std::function<void()> lost)
{
    if (m_open && lost)
        m_lost.append(std::move(lost));
}

void PushBatch::commit()
{
    if (!m_open)
        return;
    m_open = false;
    // Called only when the commit fails; after a success the list is dropped.
    const QList<std::function<void()>> lost = std::move(m_lost);
    m_lost.clear();
    // A close in the middle has committed the burst already; the
    // transaction then leaves the next session alone.
    const Database::CommitResult result = m_transaction ? m_transaction->commit() : Database::CommitResult{};
    m_transaction.reset();
    if (result.ok()) {
        emit committed();
        return;
    }
    for (const std::function<void()>& tell : lost)
        tell();
    emit commitFailed(result.error);
}
