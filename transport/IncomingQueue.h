#pragma once

#include "transport/IncomingSpool.h"

#include <atomic>
#include <cstddef>
#include <string>

class WebSocketHelper;

// Hands the connection's received messages to the receiving thread (through
// the relay) while no more than kMaxQueuedBytes wait there; later ones wait
// in a spool on disk, behind those already there, and go on as the receiver
// handles what it was handed. So reading goes on, and the server's pings are
// answered in time, however far the receiver is behind; it pauses only
// while the spool holds more than its limit. Used on the connection's
// strand; queuedBytes may be read from any thread.
class IncomingQueue
{
public:
    static constexpr std::size_t kMaxQueuedBytes = 4 * 1024 * 1024;
    static constexpr std::size_t kMaxSpoolBytes = std::size_t(2) * 1024 * 1024 * 1024;

    // What the receiver is handed: a message, or what a message too large
    // to keep was (OversizeScanner::summary).
    enum class Kind : char { Text = 0, TooLarge = 1 };

    explicit IncomingQueue(WebSocketHelper* relay) : m_relay(relay) {}

    // Hands the message on, or spools it; false, with `error`, when it
    // could not wait.
    bool deliver(const char* data, std::size_t size, Kind kind, std::string& error);
    // The receiver has handled a message of `bytes` (as the relay's
    // textMessageReceived gave it): spooled messages go on while little waits.
    void handled(std::size_t bytes);
    // Reading may go on: the spool holds no more than its limit.
    bool hasRoom() const { return m_spool.bytes() <= m_spoolLimit; }
    // Another spool limit (tests; 0: reading pauses as soon as the receiver is behind).
    void setSpoolLimit(std::size_t bytes) { m_spoolLimit = bytes; }
    std::size_t queuedBytes() const { return m_queuedBytes; }
    std::size_t spooledBytes() const { return m_spool.bytes(); }

private:
    void notify(const char* data, std::size_t size, Kind kind);
    void deliverSpooled();

    WebSocketHelper* m_relay;
    std::atomic<std::size_t> m_queuedBytes{0};   // written on the strand only
    IncomingSpool m_spool;
    std::size_t m_spoolLimit = kMaxSpoolBytes;
};
