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
    QByteArray bytes = value.toByteArray();
    SecureBuffer out(bytes.constData(), std::size_t(bytes.size()));
    wipe(bytes);
    return out;
}

QVariant SecretColumns::bind(const SecureBuffer& buffer)
{
    return QByteArray::fromRawData(buffer.data(), int(buffer.size()));
}
