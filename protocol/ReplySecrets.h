#pragma once

#include "core/SecureBuffer.h"

#include <QByteArray>

#include <utility>
#include <vector>

// The secret values of a reply ("session_key", "home_key"), taken out of its
// text before the JSON parser copies them into storage that cannot be
// wiped. The text keeps an empty string in their place (and blanks after
// it); the handler reads the values here while the reply is handled.
class ReplySecrets
{
public:
    // Takes the string values of the secret keys out of the JSON text, in place.
    void takeFrom(QByteArray& json);
    // The value text taken under key, or null.
    const SecureBuffer* value(const char* key) const;
    void clear() { m_values.clear(); }

private:
    void takeOne(QByteArray& json, const QByteArray& key);

    std::vector<std::pair<QByteArray, SecureBuffer>> m_values;
};
