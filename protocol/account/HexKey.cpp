/*
 * Converts key bytes to hexadecimal text and back; both decode overloads end in decodeText, which
 * accepts a text only as a whole and only at the full key length.
 */
#include "protocol/account/HexKey.h"

#include "core/Crypto.h"

#include <sodium.h>

QString HexKey::text(const void* data, std::size_t size)
{
    return QString::fromLatin1(QByteArray::fromRawData(static_cast<const char*>(data), int(size)).toHex());
}

namespace {

bool decodeText(const char* text, std::size_t length, SecureBuffer& key)
{
    SecureBuffer decoded(kAesKeySize);
    std::size_t size = 0;
    const char* end = nullptr;
    // Given an end pointer, sodium_hex2bin reports success even when it stops at a character that
    // is not hex, so the end and the size are checked too. 64 digits pass; 62 digits decode to 31
    // bytes and fail on size; 64 digits and a space fail on end.
    const bool ok = sodium_hex2bin(decoded.bytes(), decoded.size(), text, length, nullptr, &size, &end) == 0
        && end == text + length && size == decoded.size();
    if (ok)
        key = std::move(decoded);
    return ok;
}

} // namespace

bool HexKey::decode(const QJsonValue& value, SecureBuffer& key)
{
    if (!value.isString())
        return false;
    QByteArray text = value.toString().toLatin1();
    const bool ok = decodeText(text.constData(), std::size_t(text.size()), key);
    // The Latin-1 copy made here is wiped whether or not it decoded.
    sodium_memzero(text.data(), std::size_t(text.size()));
    return ok;
}

bool HexKey::decode(const SecureBuffer* taken, const QJsonValue& value, SecureBuffer& key)
{
    return taken ? decodeText(taken->data(), taken->size(), key) : decode(value, key);
}

bool HexKey::isEmpty(const SecureBuffer* taken, const QJsonValue& value)
{
    return taken ? taken->isEmpty() : value.toString().isEmpty();
}
