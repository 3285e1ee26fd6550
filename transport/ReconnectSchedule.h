#pragma once

// When the next connection attempt starts after one failed or a connection
// was lost. Attempts start at least kSpacingMs apart, and a lost connection
// is followed after kSpacingMs, so that a server that refuses or drops at
// once is not asked in a tight loop; but an attempt that took that long
// already (a silent network holds one until its deadline) is followed at
// once, so that a network that came back is found by the very next attempt,
// at most one attempt deadline after it came back.
class ReconnectSchedule
{
public:
    static constexpr int kSpacingMs = 5000;

    // The wait before the next attempt, given how long ago the last one
    // started (negative: none started yet) and whether it opened the
    // connection (which has been lost since).
    static int delayMs(long long sinceLastAttemptMs, bool opened);
};
