/*
 * Cuts secret string values out of raw JSON text before it is parsed, keeping each in a
 * SecureBuffer. It searches for the quoted key, confirms that a colon and a string follow, then
 * overwrites the value in place. The search ignores nesting, so a key is found at any depth.
 */
#include "protocol/ReplySecrets.h"

#include <cstring>

namespace {

const char* const kSecretKeys[] = {"session_key", "home_key"};

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

int skipBlanks(const QByteArray& json, int at)
{
    while (at < json.size() && isBlank(json.at(at)))
        ++at;
    return at;
}

// Whether the quote at `at` opens a member name: no escaping backslash before it.
bool unescaped(const QByteArray& json, int at)
{
    int backslashes = 0;
    while (at - backslashes > 0 && json.at(at - backslashes - 1) == '\\')
        ++backslashes;
    return backslashes % 2 == 0;
}

} // namespace

void ReplySecrets::takeFrom(QByteArray& json)
{
    for (const char* key : kSecretKeys)
        takeOne(json, QByteArray(key));
}

void ReplySecrets::takeOne(QByteArray& json, const QByteArray& key)
{
    const QByteArray name = '"' + key + '"';
    for (int at = json.indexOf(name); at >= 0; at = json.indexOf(name, at + 1)) {
        if (!unescaped(json, at))
            continue;
        int colon = skipBlanks(json, at + name.size());
        // Without a colon the match is a string value that happens to equal the key.
        if (colon >= json.size() || json.at(colon) != ':')
            continue;
        const int open = skipBlanks(json, colon + 1);
        if (open >= json.size() || json.at(open) != '"')
            continue;
        const int close = json.indexOf('"', open + 1);
        if (close < 0 || std::memchr(json.constData() + open + 1, '\\', std::size_t(close - open - 1)))
            continue;   // escapes: not a key, left to the handler to refuse
        const int length = close - open - 1;
        // The copy has to be made before the text below is overwritten.
        m_values.emplace_back(key, SecureBuffer(json.constData() + open + 1, std::size_t(length)));
        // `"value"` becomes `""` followed by blanks: the same length, still JSON.
        char* text = json.data();
        // For "abc" the length is 3: four characters from the a onwards turn blank and the first
        // becomes a quote, leaving "" and three blanks. An empty value comes out unchanged.
        std::memset(text + open + 1, ' ', std::size_t(length + 1));
        text[open + 1] = '"';
    }
}

const SecureBuffer* ReplySecrets::value(const char* key) const
{
    // When a key occurred more than once, the first value taken wins. The pointer lasts until the
    // values are cleared or more are taken.
    for (const auto& entry : m_values)
        if (entry.first == key)
            return &entry.second;
    return nullptr;
}
