#include "core/platform/MemoryRelease.h"

#include <cstddef>   // and with it the C library's own macros

#if defined(__GLIBC__)
#include <malloc.h>

namespace {
// malloc_trim gives back the free memory inside every heap, but the free top
// of a heap only for the main one: a thread's own heap keeps it. What the
// connection's thread freed of the large messages it read lay there, some
// 25 MB after a catch-up of large texts, for good. Every thread allocates
// from the main heap instead; set before main() starts any thread. A
// catch-up of large texts costs the same CPU time and page faults with it.
[[maybe_unused]] const int kOneHeap = mallopt(M_ARENA_MAX, 1);
} // namespace
#endif

void MemoryRelease::giveBack()
{
#if defined(__GLIBC__)
    // Every arena, not only the calling thread's: the free pages inside them
    // too, not only those at their tops.
    malloc_trim(0);
#endif
}
