/*
 * Keeps secret bytes in a new[] buffer and frees it only through wipeAndFree, which overwrites it
 * first. Moves and release() hand the pointer on and leave the source empty, so one buffer is not
 * freed twice.
 */
#include "core/SecureBuffer.h"

#include <sodium.h>

#include <cstring>
#include <utility>

SecureBuffer::SecureBuffer(std::size_t size)
    : m_data(size ? new char[size] : nullptr), m_size(size)
{
    if (m_data)
        std::memset(m_data, 0, size);
}

SecureBuffer::SecureBuffer(const void* data, std::size_t size)
    : SecureBuffer(size)
{
    // copy() of an empty buffer passes null here, which memcpy must not get even for zero bytes.
    if (size)
        std::memcpy(m_data, data, size);
}

SecureBuffer::~SecureBuffer()
{
    clear();
}

SecureBuffer::SecureBuffer(SecureBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0))
{
}

SecureBuffer& SecureBuffer::operator=(SecureBuffer&& other) noexcept
{
    if (this != &other) {
        clear();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

SecureBuffer SecureBuffer::adopt(char* data, std::size_t size)
{
    SecureBuffer b;
    b.m_data = data;
    b.m_size = data ? size : 0;
    return b;
}

char* SecureBuffer::release()
{
    m_size = 0;
    return std::exchange(m_data, nullptr);
}

void SecureBuffer::clear()
{
    wipeAndFree(m_data, m_size);
    m_data = nullptr;
    m_size = 0;
}

SecureBuffer SecureBuffer::copy() const
{
    return SecureBuffer(m_data, m_size);
}

bool SecureBuffer::equals(const SecureBuffer& other) const
{
    // The comparison takes equally long wherever the bytes differ; only unequal lengths end it
    // early.
    return m_size == other.m_size
        && (m_size == 0 || sodium_memcmp(m_data, other.m_data, m_size) == 0);
}

void SecureBuffer::wipeAndFree(char* data, std::size_t size)
{
    if (!data)
        return;
    // Unlike a plain memset before delete[], this is not optimized away.
    sodium_memzero(data, size);
    delete[] data;
}
