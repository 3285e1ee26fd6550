#pragma once

#include <cstddef>

// Owns a heap buffer that holds a secret (password, PIN, key, IV) and wipes
// it with sodium_memzero before it is released. Move-only: a secret has
// exactly one owner. Buffers handed across threads as (char*, size_t) are
// allocated with new[]; the receiver adopts them with SecureBuffer::adopt.
class SecureBuffer
{
public:
    SecureBuffer() = default;
    explicit SecureBuffer(std::size_t size);            // zero-filled
    SecureBuffer(const void* data, std::size_t size);   // copy
    ~SecureBuffer();

    SecureBuffer(SecureBuffer&& other) noexcept;
    SecureBuffer& operator=(SecureBuffer&& other) noexcept;
    SecureBuffer(const SecureBuffer&) = delete;
    SecureBuffer& operator=(const SecureBuffer&) = delete;

    // Takes ownership of a new[] buffer (null is allowed for size 0).
    static SecureBuffer adopt(char* data, std::size_t size);

    char* data() { return m_data; }
    const char* data() const { return m_data; }
    unsigned char* bytes() { return reinterpret_cast<unsigned char*>(m_data); }
    const unsigned char* bytes() const { return reinterpret_cast<const unsigned char*>(m_data); }
    std::size_t size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }

    // Hands the buffer out (new[] allocated); the caller becomes the owner.
    char* release();
    // Wipes and frees the buffer now.
    void clear();
    SecureBuffer copy() const;
    bool equals(const SecureBuffer& other) const;

    // Wipes and frees a new[] buffer received from another thread.
    static void wipeAndFree(char* data, std::size_t size);

private:
    char* m_data = nullptr;
    std::size_t m_size = 0;
};
