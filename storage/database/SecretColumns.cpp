#include "storage/database/SecretColumns.h"

#include <sodium.h>

void SecretColumns::wipe(QByteArray& bytes)
{
    if (!bytes.isEmpty())
        sodium_memzero(bytes.data(), std::size_t(bytes.size()));
    bytes.clear();
}

SecureBuffer SecretColumns::take(const QVariant& value)
{
    // A blob shares the value's storage: it is zeroed in place, for the value
    // too. A write through data() would detach and zero only a fresh copy.
    const QByteArray bytes = value.toByteArray();
    SecureBuffer out(bytes.constData(), std::size_t(bytes.size()));
    if (!bytes.isEmpty())
        sodium_memzero(const_cast<char*>(bytes.constData()), std::size_t(bytes.size()));
    return out;
}

QVariant SecretColumns::bind(const SecureBuffer& buffer)
{
    return QByteArray::fromRawData(buffer.data(), int(buffer.size()));
}
