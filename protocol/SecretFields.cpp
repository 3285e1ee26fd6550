/*
 * Holds secret values as finished JSON strings and puts them into a serialised request as the last
 * step. Fields are added first, mark then writes a numbered placeholder for each into the object,
 * and splice finds those placeholders in the serialised text and copies the values over them. The
 * number is the field's index in m_fields, so no field may be added between mark and splice.
 */
#include "protocol/SecretFields.h"

#include <sodium.h>

#include <cstring>

namespace {

// The JSON string of UTF-8 text: quotes, backslashes and control characters escaped.
SecureBuffer jsonString(const char* text, std::size_t size)
{
    // Two for the quotes. This count must match what the second loop writes, because out is not
    // checked against the end: a, a quote, b and a newline take 2 + 1 + 2 + 1 + 6 = 12 bytes.
    std::size_t length = 2;
    for (std::size_t i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        length += c == '"' || c == '\\' ? 2 : c < 0x20 ? 6 : 1;
    }
    SecureBuffer json(length);
    char* out = json.data();
    *out++ = '"';
    for (std::size_t i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            *out++ = '\\';
            *out++ = char(c);
        } else if (c < 0x20) {
            static const char digits[] = "0123456789abcdef";
            std::memcpy(out, "\\u00", 4);
            out[4] = digits[c >> 4];
            out[5] = digits[c & 15];
            out += 6;
        } else {
            *out++ = char(c);
        }
    }
    *out = '"';
    return json;
}

} // namespace

void SecretFields::addHex(const QString& key, const SecureBuffer& bytes)
{
    // 32 bytes give 64 digits and two quotes, 66 in all; the 65 bytes after the opening quote just
    // hold the digits and the terminator.
    SecureBuffer json(bytes.size() * 2 + 2);
    json.data()[0] = '"';
    // sodium_bin2hex writes a terminating zero, which the closing quote replaces.
    sodium_bin2hex(json.data() + 1, json.size() - 1, bytes.bytes(), bytes.size());
    json.data()[json.size() - 1] = '"';
    m_fields.push_back({key, std::move(json)});
}

void SecretFields::addText(const QString& key, const char* text, std::size_t size)
{
    m_fields.push_back({key, jsonString(text, size)});
}

QString SecretFields::placeholder(std::size_t index)
{
    return QStringLiteral("@secret-%1@").arg(index);
}

void SecretFields::mark(QJsonObject& request) const
{
    for (std::size_t i = 0; i < m_fields.size(); ++i)
        request.insert(m_fields[i].key, placeholder(i));
}

SecureBuffer SecretFields::splice(const QByteArray& serialised) const
{
    std::vector<int> at(m_fields.size());
    std::vector<int> width(m_fields.size());
    std::size_t length = std::size_t(serialised.size());
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        // The member, not just its value: a value of another member (a login)
        // may read like a placeholder.
        const QByteArray name = '"' + m_fields[i].key.toUtf8() + "\": ";
        // The space after the colon is that of indented JSON, so compact text would not match. The
        // key is not escaped here and must need no escaping.
        const QByteArray mark = name + '"' + placeholder(i).toLatin1() + '"';
        at[i] = serialised.indexOf(mark);
        // Two fields under one key also end here, as the second insert in mark replaces the first
        // placeholder.
        if (at[i] < 0)
            return SecureBuffer();
        at[i] += name.size();
        width[i] = mark.size() - name.size();
        // A quoted "@secret-0@" is 12 bytes, so a 66-byte value lengthens the text by 54.
        length = length - std::size_t(width[i]) + m_fields[i].json.size();
    }
    SecureBuffer text(length);
    char* out = text.data();
    int from = 0;
    for (;;) {
        // The next placeholder in the text.
        std::size_t next = m_fields.size();
        // The object need not keep the order in which fields were added, so each round takes the
        // lowest position not yet passed.
        for (std::size_t i = 0; i < m_fields.size(); ++i)
            if (at[i] >= from && (next == m_fields.size() || at[i] < at[next]))
                next = i;
        const int until = next == m_fields.size() ? serialised.size() : at[next];
        std::memcpy(out, serialised.constData() + from, std::size_t(until - from));
        out += until - from;
        if (next == m_fields.size())
            break;
        std::memcpy(out, m_fields[next].json.data(), m_fields[next].json.size());
        out += m_fields[next].json.size();
        from = until + width[next];
    }
    return text;
}
