#pragma once

// Memory the process has freed is given back to the system. The allocator
// keeps what a large piece of work (a message of megabytes read, decoded and
// stored) freed for its next requests, and hands little of it back on its
// own: a client that caught up with large texts would stay at its peak. All
// threads share one heap (set when the program loads), so that all of it
// can be given back. Called once such work is done,
// not between its pieces: the next piece would take the same memory back
// from the system, page by page.
class MemoryRelease
{
public:
    // Returns the free memory of every heap of the process to the system, as
    // far as the allocator can (nothing where it offers no way).
    static void giveBack();
};
