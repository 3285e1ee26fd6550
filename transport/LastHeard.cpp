/*
 * Holds the time of the last sign of life as one atomic number and turns it into an age when
 * asked.
 */
#include "transport/LastHeard.h"

#include <chrono>
#include <limits>

namespace {

std::int64_t steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

void LastHeard::note()
{
    m_atMs = steadyMs();
}

std::int64_t LastHeard::msSince() const
{
    // Read once: note() may change the field between the test and the subtraction.
    const std::int64_t heard = m_atMs;
    return heard == 0 ? std::numeric_limits<std::int64_t>::max() : steadyMs() - heard;
}
