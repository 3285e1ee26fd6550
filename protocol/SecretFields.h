#pragma once

#include "core/SecureBuffer.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <cstddef>
#include <vector>

// The secret values of one request (passkeys, keys, PINs), kept out of its
// QJsonObject, whose storage cannot be wiped: the object carries a
// placeholder under each key, and the serialised text gets the values
// spliced in, in a buffer that is wiped once it has been sent.
class SecretFields
{
public:
    // The value under key: the bytes as lower-case hex text.
    void addHex(const QString& key, const SecureBuffer& bytes);
    // The value under key: the UTF-8 text as it is.
    void addText(const QString& key, const char* text, std::size_t size);
    bool isEmpty() const { return m_fields.empty(); }

    // Puts the placeholder of every value under its key.
    void mark(QJsonObject& request) const;
    // The serialised request (indented JSON) with every placeholder replaced
    // by its value; empty when a placeholder is missing.
    SecureBuffer splice(const QByteArray& serialised) const;

private:
    struct Field
    {
        QString key;
        SecureBuffer json;   // the value as a JSON string, quotes included
    };
    static QString placeholder(std::size_t index);

    std::vector<Field> m_fields;
};
