#pragma once

#include "core/SecureBuffer.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <cstddef>

// Keys as the protocol carries them: lower-case hexadecimal text.
class HexKey
{
public:
    static QString text(const void* data, std::size_t size);
    static QString text(const SecureBuffer& buffer) { return text(buffer.data(), buffer.size()); }
    static QString text(const QByteArray& bytes) { return text(bytes.constData(), std::size_t(bytes.size())); }
    // A key the server hands out: usable only as hex text of exactly 32
    // bytes. `key` changes only when the value is one.
    static bool decode(const QJsonValue& value, SecureBuffer& key);
    // The same for a key of a reply: the text taken out of the reply before
    // parsing when there is one (`taken`), else the JSON value.
    static bool decode(const SecureBuffer* taken, const QJsonValue& value, SecureBuffer& key);
    static bool isEmpty(const SecureBuffer* taken, const QJsonValue& value);
};
