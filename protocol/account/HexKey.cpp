#include "protocol/account/HexKey.h"

#include "core/Crypto.h"

#include <sodium.h>

QString HexKey::text(const void* data, std::size_t size)
{
    return QString::fromLatin1(QByteArray::fromRawData(static_cast<const char*>(data), int(size)).toHex());
}

bool HexKey::decode(const QJsonValue& value, SecureBuffer& key)
{
    if (!value.isString())
        return false;
    QByteArray text = value.toString().toLatin1();
    SecureBuffer decoded(kAesKeySize);
    std::size_t size = 0;
    const char* end = nullptr;
    const bool ok = sodium_hex2bin(decoded.bytes(), decoded.size(), text.constData(), std::size_t(text.size()),
                                   nullptr, &size, &end) == 0
        && end == text.constData() + text.size() && size == decoded.size();
    sodium_memzero(text.data(), std::size_t(text.size()));
    if (ok)
        key = std::move(decoded);
    return ok;
}
