#pragma once

#include <atomic>
#include <cstdint>

// When the server was last heard from (a piece of a message, a pong), on the
// steady clock. Written by the connection's I/O thread, read by any.
class LastHeard
{
public:
    void note();
    // Milliseconds since note(); the largest value before the first one.
    std::int64_t msSince() const;

private:
    std::atomic<std::int64_t> m_atMs{0};
};
