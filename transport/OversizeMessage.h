#pragma once

#include "transport/OversizeScanner.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <memory>

// The message being read once it is too large to keep: it is read on to its
// end without being kept, each piece scanned (OversizeScanner) and dropped.
// What it was is handed to the receiver in its place at its end. One still
// going on past the hard limit ends the connection; what was read of it is
// handed on first, so that the request it answers can be asked again otherwise.
class OversizeMessage
{
public:
    // keys: what the scanner keeps of each message (OversizeScanner::Keys).
    OversizeMessage(std::size_t hardLimit, OversizeScanner::Keys keys);
    ~OversizeMessage();
    OversizeMessage(const OversizeMessage&) = delete;
    OversizeMessage& operator=(const OversizeMessage&) = delete;

    // A message is being dropped.
    bool isActive() const { return m_scanner != nullptr; }
    std::size_t hardLimit() const { return m_hardLimit; }
    // The bytes of it read so far (0: none is being dropped).
    std::uint64_t bytes() const;
    // Scans a piece of the message (the first starts dropping it); false when
    // the message has gone past the hard limit.
    bool take(const char* data, std::size_t size);
    // What the receiver is handed in its place (OversizeScanner::summary), at
    // its end or, cutShort, ahead of the error; the next message starts afresh.
    QByteArray handOver(bool cutShort);

private:
    const std::size_t m_hardLimit;
    const OversizeScanner::Keys m_keys;
    std::unique_ptr<OversizeScanner> m_scanner;
};
