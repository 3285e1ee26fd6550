#include "core/platform/MemoryRelease.h"

#include <cstddef>   // and with it the C library's own macros

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void MemoryRelease::giveBack()
{
#if defined(__GLIBC__)
    // Every arena, not only the calling thread's: the free pages inside them
    // too, not only those at their tops.
    malloc_trim(0);
#endif
}
