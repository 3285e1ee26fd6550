#pragma once

// Memory the process has freed is given back to the system. The allocator
// keeps what a large piece of work (a message of megabytes read, decoded and
// stored) freed for its next requests, in the heap of each thread that did
// the work, and hands little of it back on its own: a client that caught up
// with large texts would stay at its peak. Called once such work is done.
class MemoryRelease
{
public:
    // Blocks of at least this many bytes get memory of their own, which goes
    // back to the system as soon as they are freed.
    static constexpr int kLargeBlockBytes = 1024 * 1024;

    // From now on every block of kLargeBlockBytes or more gets memory of its
    // own, in place of the allocator's default: after each large block it
    // freed it would take the next ones, up to 32 MiB, from the heap of the
    // thread asking, whose memory it hardly ever gives back.
    static void mapLargeBlocksApart();
    // Returns the free memory of every heap of the process to the system, as
    // far as the allocator can (nothing where it offers no way).
    static void giveBack();
};
