#include "transport/IncomingSpool.h"

#include <QDir>
#include <QFile>

#include <sodium.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
// A record: the message's size (4 bytes, little-endian) and its kind (1
// byte), then the message sealed with the spool's key under a nonce of the
// record's number and its kind (a record whose kind was changed does not open).
constexpr std::size_t kSizeBytes = 4;
constexpr std::size_t kHeadBytes = kSizeBytes + 1;
constexpr std::size_t kSealBytes = crypto_secretbox_MACBYTES;

// Runs `step` (a pread or a pwrite) until `size` bytes are through; false
// on an error or the end of the file.
template <typename Step>
bool whole(Step step, unsigned char* data, std::size_t size, long long at)
{
    while (size > 0) {
        const ssize_t done = step(data, size, at);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        data += done;
        size -= std::size_t(done);
        at += done;
    }
    return true;
}

bool writeAll(int fd, unsigned char* data, std::size_t size, long long at)
{
    return whole([fd](const void* from, std::size_t n, long long offset) { return ::pwrite(fd, from, n, offset); },
                 data, size, at);
}

bool readAll(int fd, unsigned char* data, std::size_t size, long long at)
{
    return whole([fd](void* into, std::size_t n, long long offset) { return ::pread(fd, into, n, offset); },
                 data, size, at);
}

void nonceFor(unsigned long long number, char kind, unsigned char (&nonce)[crypto_secretbox_NONCEBYTES])
{
    std::memset(nonce, 0, sizeof nonce);
    for (std::size_t i = 0; i < sizeof number; ++i)
        nonce[i] = static_cast<unsigned char>(number >> (8 * i));
    nonce[sizeof number] = static_cast<unsigned char>(kind);
}
}

IncomingSpool::IncomingSpool() = default;

IncomingSpool::~IncomingSpool()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_key)
        sodium_free(m_key);
}

bool IncomingSpool::openFile(std::string& error)
{
    if (sodium_init() < 0) {
        error = "no random source";
        return false;
    }
    const QByteArray folder = QFile::encodeName(QDir::tempPath());
    m_fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        // A file system without unnamed files: a named one, unlinked at once.
        QByteArray path = folder + "/varno-spool-XXXXXX";
        m_fd = ::mkstemp(path.data());
        if (m_fd >= 0)
            ::unlink(path.constData());
    }
    if (m_fd < 0) {
        error = std::string("no temporary file: ") + std::strerror(errno);
        return false;
    }
    m_key = static_cast<unsigned char*>(sodium_malloc(crypto_secretbox_KEYBYTES));
    if (!m_key) {
        error = "no memory for the key";
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    crypto_secretbox_keygen(m_key);
    return true;
}

bool IncomingSpool::append(const char* data, std::size_t size, std::string& error, char kind)
{
    if (size > UINT32_MAX) {
        error = "message too large to keep";
        return false;
    }
    if (m_fd < 0 && !openFile(error))
        return false;
    std::string record(kHeadBytes + kSealBytes + size, '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(&record[0]);
    for (std::size_t i = 0; i < kSizeBytes; ++i)
        bytes[i] = static_cast<unsigned char>(size >> (8 * i));
    bytes[kSizeBytes] = static_cast<unsigned char>(kind);
    unsigned char nonce[crypto_secretbox_NONCEBYTES];
    nonceFor(m_nonceCounter, kind, nonce);
    crypto_secretbox_easy(bytes + kHeadBytes, reinterpret_cast<const unsigned char*>(data), size, nonce, m_key);
    if (!writeAll(m_fd, bytes, record.size(), m_writeAt)) {
        error = std::string("cannot write the temporary file: ") + std::strerror(errno);
        return false;
    }
    ++m_nonceCounter;
    m_writeAt += (long long)record.size();
    ++m_count;
    m_bytes += size;
    return true;
}

bool IncomingSpool::takeFirst(std::string& message, std::string& error, char* kind)
{
    if (m_count == 0) {
        error = "nothing waits";
        return false;
    }
    unsigned char head[kHeadBytes];
    if (!readAll(m_fd, head, kHeadBytes, m_readAt)) {
        error = "cannot read the temporary file";
        return false;
    }
    std::size_t size = 0;
    for (std::size_t i = 0; i < kSizeBytes; ++i)
        size |= std::size_t(head[i]) << (8 * i);
    const char recordKind = static_cast<char>(head[kSizeBytes]);
    // The head is checked before anything is allocated for it: a record
    // holds at most what the waiting messages add up to, and the file what
    // follows the head.
    const std::size_t held = std::size_t(m_writeAt - m_readAt) - kHeadBytes;
    if (size > m_bytes || size > held || held - size < kSealBytes) {
        error = "the temporary file was altered";
        return false;
    }
    std::string sealed(kSealBytes + size, '\0');
    auto* sealedBytes = reinterpret_cast<unsigned char*>(&sealed[0]);
    if (!readAll(m_fd, sealedBytes, sealed.size(), m_readAt + (long long)kHeadBytes)) {
        error = "cannot read the temporary file";
        return false;
    }
    // The record's number is its place in the file: one moved or replaced
    // does not open.
    unsigned char nonce[crypto_secretbox_NONCEBYTES];
    nonceFor(m_nonceCounter - m_count, recordKind, nonce);
    message.assign(size, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(&message[0]), sealedBytes, sealed.size(),
                                   nonce, m_key) != 0) {
        message.clear();
        error = "the temporary file was altered";
        return false;
    }
    if (kind)
        *kind = recordKind;
    m_readAt += (long long)(kHeadBytes + sealed.size());
    --m_count;
    m_bytes -= size;
    if (m_count == 0)
        reset();
    return true;
}

// Nothing waits: the file's space is given back, and writing starts over.
void IncomingSpool::reset()
{
    if (::ftruncate(m_fd, 0) != 0)
        return;   // the file keeps its size; later records follow the old ones
    m_readAt = 0;
    m_writeAt = 0;
}
