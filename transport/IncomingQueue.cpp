/*
 * Counts the bytes handed to the relay until `handled` reports them back. A message goes straight
 * on only while the spool is empty, so it cannot overtake older ones. Each `handled` call lowers
 * the count and lets spooled messages follow.
 */
#include "transport/IncomingQueue.h"

#include "transport/WebSocketHelper.h"

#include <sodium.h>

#include <algorithm>

bool IncomingQueue::deliver(const char* data, std::size_t size, Kind kind, std::string& error)
{
    // The count is tested before the message is added, so one message may carry it past the limit.
    if (m_spool.isEmpty() && m_queuedBytes <= kMaxQueuedBytes) {
        notify(data, size, kind);
        return true;
    }
    return m_spool.append(data, size, error, char(kind));
}

void IncomingQueue::handled(std::size_t bytes)
{
    // Clamped, as the unsigned count would otherwise wrap to a huge value and block delivery.
    m_queuedBytes -= std::min(bytes, m_queuedBytes.load());
    deliverSpooled();
}

void IncomingQueue::notify(const char* data, std::size_t size, Kind kind)
{
    if (kind == Kind::TooLarge) {
        m_relay->notifyTooLarge(data, size);
        return;
    }
    m_queuedBytes += size;
    m_relay->notifyTextMessage(data, size);
}

void IncomingQueue::deliverSpooled()
{
    while (!m_spool.isEmpty() && m_queuedBytes <= kMaxQueuedBytes) {
        std::string message;
        std::string error;
        char kind = 0;
        const bool taken = m_spool.takeFirst(message, error, &kind);
        if (taken)
            notify(message.data(), message.size(), Kind(kind));
        if (!message.empty())
            sodium_memzero(&message[0], message.size());
        if (!taken) {
            m_relay->reportError("read", "a received message was lost: " + error, 0);
            return;
        }
    }
}
