/*
 * Gives SQLite a heap whose blocks are zeroed before they are freed, so that page contents and
 * keys do not linger in released memory. install() hands the functions to SQLite; release() and
 * reallocate() find the length to wipe in the header that allocate() writes.
 */
#include "storage/driver/WipingAllocator.h"

#include <sqlcipher/sqlite3.h>

#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Every block keeps its size in front of what SQLite sees, 16 bytes keep
// SQLite's alignment.
constexpr std::size_t kHeader = 16;

void* blockOf(void* memory)
{
    return static_cast<char*>(memory) - kHeader;
}

std::size_t sizeOf(void* memory)
{
    std::uint64_t size = 0;
    std::memcpy(&size, blockOf(memory), sizeof size);
    return std::size_t(size);
}

void* allocate(int bytes)
{
    if (bytes <= 0)
        return nullptr;
    // allocate(100) takes 116 bytes, stores 100 at the start and returns the address 16 bytes in.
    auto* block = static_cast<char*>(std::malloc(kHeader + std::size_t(bytes)));
    if (!block)
        return nullptr;
    const std::uint64_t size = std::uint64_t(bytes);
    std::memcpy(block, &size, sizeof size);
    return block + kHeader;
}

void release(void* memory)
{
    if (!memory)
        return;
    // Unlike a plain memset before free, sodium_memzero is not optimized away.
    sodium_memzero(memory, sizeOf(memory));
    std::free(blockOf(memory));
}

// A new block: the old one is copied and wiped, never left to realloc's free.
void* reallocate(void* memory, int bytes)
{
    void* fresh = allocate(bytes);
    // On failure the old block stays valid and unchanged, as SQLite expects of a realloc.
    if (!fresh)
        return nullptr;
    if (memory) {
        // Shrinking from 100 to 40 bytes copies 40, growing from 40 to 100 copies 40 as well.
        std::memcpy(fresh, memory, std::min(sizeOf(memory), std::size_t(bytes)));
        release(memory);
    }
    return fresh;
}

int size(void* memory)
{
    return memory ? int(sizeOf(memory)) : 0;
}

int roundUp(int bytes)
{
    // Rounds up to a multiple of 8: 13 gives 16, and 16 stays 16.
    return (bytes + 7) & ~7;
}

int init(void*)
{
    return SQLITE_OK;
}

void shutdown(void*)
{
}

} // namespace

bool WipingAllocator::install()
{
    static bool installed = false;
    static std::once_flag once;
    std::call_once(once, [] {
        static const sqlite3_mem_methods methods{allocate, release, reallocate, size, roundUp, init, shutdown,
                                                 nullptr};
        // SQLite takes a new allocator only before it is initialized and refuses afterwards; later
        // calls return this first outcome.
        installed = sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) == SQLITE_OK;
    });
    return installed;
}
