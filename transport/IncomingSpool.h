#pragma once

#include <cstddef>
#include <string>

// Received messages waiting for a receiver that is behind, kept in order in
// an unnamed temporary file (gone with the process) so that the connection
// can read on, and answer the server's pings, without holding them all in
// memory. Each message is sealed with a key made for this spool alone and
// held only in memory, so no message text reaches the disk readable.
// Not thread-safe: one thread (the connection's strand) uses it.
class IncomingSpool
{
public:
    IncomingSpool();
    ~IncomingSpool();
    IncomingSpool(const IncomingSpool&) = delete;
    IncomingSpool& operator=(const IncomingSpool&) = delete;

    // Appends a message of a kind of the caller's (kept with it); false,
    // with `error` saying why, when it cannot be kept (the spool is then
    // unchanged).
    bool append(const char* data, std::size_t size, std::string& error, char kind = 0);
    // Takes the oldest message into `message` (which the caller wipes) and
    // its kind into `kind` when given; false, with `error`, when it cannot
    // be read back or was altered.
    bool takeFirst(std::string& message, std::string& error, char* kind = nullptr);

    bool isEmpty() const { return m_count == 0; }
    std::size_t count() const { return m_count; }
    // Bytes of the messages waiting (as received).
    std::size_t bytes() const { return m_bytes; }
    // The file's descriptor (-1: none yet); for tests that look at what is stored.
    int fileDescriptor() const { return m_fd; }

private:
    bool openFile(std::string& error);
    void reset();

    int m_fd = -1;
    unsigned char* m_key = nullptr;   // guarded, wiped memory
    unsigned long long m_nonceCounter = 0;
    long long m_readAt = 0;
    long long m_writeAt = 0;
    std::size_t m_count = 0;
    std::size_t m_bytes = 0;
};
