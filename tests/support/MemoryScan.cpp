/*
 * Turns a secret into masked search patterns and looks for them in masked text or in the memory of
 * the running process. mask or maskFromHex gives the masked bytes, forms derives the text
 * encodings from these, and findIn or find takes the resulting list. find walks the regions listed
 * in the maps file and copies each, chunk by chunk, into a single buffer of its own. Patterns stay
 * masked throughout; comparisons mask the data instead.
 */
#include "tests/support/MemoryScan.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

constexpr std::size_t kChunk = 4u << 20;

// Under AddressSanitizer: the shadow of the whole user address space (47
// bits), terabytes of bookkeeping that hold no data of the program; reading
// it would make it resident.
bool isSanitizerShadow(quintptr start, quintptr end)
{
#if defined(__SANITIZE_ADDRESS__)
    std::size_t scale = 0;
    std::size_t offset = 0;
    __asan_get_shadow_mapping(&scale, &offset);
    // The shadow holds one byte for every 2^scale bytes of address space: with a scale of 3, 2^47
    // shrinks to 2^44 bytes.
    const quintptr shadowEnd = quintptr(offset) + ((quintptr(1) << 47) >> scale);
    return start >= quintptr(offset) && end <= shadowEnd;
#else
    Q_UNUSED(start)
    Q_UNUSED(end)
    return false;
#endif
}

// Half open, as in the maps file: end is the first address after the region.
struct Region
{
    quintptr start;
    quintptr end;
};

QList<Region> readableRegions()
{
    QList<Region> regions;
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return regions;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Drops the empty piece after the last newline, which has a single field, and mappings
        // without read permission.
        if (fields.size() < 2 || !fields.at(1).startsWith('r'))
            continue;
        // These are pages the kernel provides, not data of the program.
        if (line.contains("[vvar]") || line.contains("[vsyscall]"))
            continue;
        const QList<QByteArray> range = fields.at(0).split('-');
        const Region region{quintptr(range.value(0).toULongLong(nullptr, 16)),
                            quintptr(range.value(1).toULongLong(nullptr, 16))};
        if (!isSanitizerShadow(region.start, region.end))
            regions.append(region);
    }
    return regions;
}

// The caller guarantees that as many bytes as the pattern has are readable at data.
bool matchesAt(const unsigned char* data, const QByteArray& masked)
{
    for (int i = 0; i < masked.size(); ++i)
        if ((data[i] ^ MemoryScan::kMask) != static_cast<unsigned char>(masked.at(i)))
            return false;
    return true;
}

bool contains(const unsigned char* data, std::size_t size, const QByteArray& masked)
{
    const std::size_t length = std::size_t(masked.size());
    if (length == 0 || size < length)
        return false;
    // memchr needs the plain value, so this one byte is unmasked; the rest of the pattern is not.
    const unsigned char first = static_cast<unsigned char>(masked.at(0)) ^ MemoryScan::kMask;
    const unsigned char* at = data;
    // The last place where the whole pattern still fits: 10 bytes and a pattern of 4 give offset
    // 6, so matchesAt never reads past the end.
    const unsigned char* last = data + size - length;
    while (at <= last) {
        at = static_cast<const unsigned char*>(std::memchr(at, first, std::size_t(last - at) + 1));
        if (!at)
            return false;
        if (matchesAt(at, masked))
            return true;
        ++at;
    }
    return false;
}

} // namespace

QByteArray MemoryScan::mask(const void* data, std::size_t size)
{
    QByteArray masked(int(size), '\0');
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i)
        masked[int(i)] = char(bytes[i] ^ kMask);
    return masked;
}

// Each pair of digits, in either case, becomes one byte that is masked as it is appended: "0a" is
// 0x0A and is stored as 0xAF. An odd last digit is ignored.
QByteArray MemoryScan::maskFromHex(const QString& hex)
{
    const auto digit = [](QChar c) { return QByteArray("0123456789abcdef").indexOf(char(c.toLower().unicode())); };
    QByteArray masked;
    for (int i = 0; i + 1 < hex.size(); i += 2)
        masked.append(char(((digit(hex.at(i)) << 4) | digit(hex.at(i + 1))) ^ kMask));
    return masked;
}

QList<MemoryScan::Pattern> MemoryScan::forms(const QString& name, const QByteArray& masked)
{
    static const char lower[] = "0123456789abcdef";
    static const char upper[] = "0123456789ABCDEF";
    static const char base64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto plain = [&masked](int i) { return static_cast<unsigned char>(masked.at(i)) ^ kMask; };
    QByteArray hex, hexUpper, encoded;
    for (int i = 0; i < masked.size(); ++i) {
        const unsigned char b = plain(i);
        hex.append(char(lower[b >> 4] ^ kMask)).append(char(lower[b & 15] ^ kMask));
        hexUpper.append(char(upper[b >> 4] ^ kMask)).append(char(upper[b & 15] ^ kMask));
    }
    // Each whole character of Base64 stands for six bits the secret fixes alone.
    const int wholeCharacters = masked.size() * 8 / 6;
    for (int c = 0; c < wholeCharacters; ++c) {
        const int bit = c * 6;
        const int byte = bit / 8;
        // The six bits can straddle two bytes, so they are cut from a 16-bit window. Character 1
        // starts at bit 6: the shift is 10 - 6 = 4, which takes the low two bits of byte 0 and the
        // high four of byte 1.
        unsigned value = plain(byte) << 8;
        // Past the last byte the low half stays zero; a whole character ends inside the secret and
        // uses none of it.
        if (byte + 1 < masked.size())
            value |= plain(byte + 1);
        encoded.append(char(base64[(value >> (10 - bit % 8)) & 63] ^ kMask));
    }
    return {{name, masked},
            {name + QStringLiteral(" as hex"), hex},
            {name + QStringLiteral(" as HEX"), hexUpper},
            {name + QStringLiteral(" as Base64"), encoded}};
}

// Masking changes each byte independently of its position, so a masked pattern occurs in masked
// text exactly where the plain one would in plain text.
QStringList MemoryScan::findIn(const QByteArray& maskedText, const QList<Pattern>& patterns)
{
    QStringList found;
    for (const Pattern& p : patterns)
        if (!p.second.isEmpty() && maskedText.contains(p.second))
            found.append(p.first);
    return found;
}

QStringList MemoryScan::find(const QList<Pattern>& patterns)
{
    QStringList found;
    int longest = 0;
    for (const Pattern& p : patterns)
        longest = std::max(longest, p.second.size());
    const int fd = ::open("/proc/self/mem", O_RDONLY);
    void* buffer = ::mmap(nullptr, kChunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (fd < 0 || buffer == MAP_FAILED) {
        if (fd >= 0)
            ::close(fd);
        // A failed setup must not look like an empty result, which means that nothing was found.
        return {QStringLiteral("(memory not readable)")};
    }
    auto* chunk = static_cast<unsigned char*>(buffer);
    const quintptr own = quintptr(buffer);
    // Neighbouring chunks share this many bytes, so a pattern cut by a chunk's end is whole in the
    // next one: for a longest pattern of 64 bytes, 63 are read again.
    const std::size_t overlap = std::size_t(std::max(longest - 1, 0));
    for (const Region& region : readableRegions()) {
        if (region.start == own)
            continue;   // the buffer the search reads into
        for (quintptr at = region.start; at < region.end;) {
            const std::size_t want = std::min<std::size_t>(kChunk, region.end - at);
            // An address that cannot be read makes pread fail, where a read through a pointer
            // would crash; the rest of that region is then skipped.
            const ssize_t got = ::pread(fd, chunk, want, off_t(at));
            if (got <= 0)
                break;
            for (const Pattern& p : patterns)
                if (!found.contains(p.first) && contains(chunk, std::size_t(got), p.second))
                    found.append(p.first);
            // The end has to be tested before stepping back: otherwise the shared tail would be
            // read again and again, with at no longer advancing.
            if (std::size_t(got) < want || at + std::size_t(got) >= region.end)
                break;
            // Only a full chunk gets here, so the step is positive as long as patterns are no
            // longer than kChunk.
            at += std::size_t(got) - overlap;
        }
    }
    ::munmap(buffer, kChunk);
    ::close(fd);
    return found;
}
