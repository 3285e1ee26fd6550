/*
 * Feeds the pieces of a dropped message to a scanner that lives from the first take() to
 * handOver(); that the scanner exists is what marks a message as being dropped.
 */
#include "transport/OversizeMessage.h"


OversizeMessage::OversizeMessage(std::size_t hardLimit, OversizeScanner::Keys keys)
    : m_hardLimit(hardLimit)
    , m_keys(std::move(keys))
{
}

OversizeMessage::~OversizeMessage() = default;

std::uint64_t OversizeMessage::bytes() const
{
    return m_scanner ? m_scanner->bytes() : 0;
}

bool OversizeMessage::take(const char* data, std::size_t size)
{
    if (!m_scanner)
        m_scanner = std::make_unique<OversizeScanner>(m_keys);
    // Scanned before the limit is checked, so the piece that crosses it is still part of the
    // summary. A message of exactly the limit passes.
    m_scanner->feed(data, size);
    return m_scanner->bytes() <= m_hardLimit;
}

QByteArray OversizeMessage::handOver(bool cutShort)
{
    const QByteArray summary = m_scanner ? m_scanner->summary(cutShort) : QByteArray();
    m_scanner.reset();
    return summary;
}
