/*
 * Reads a JSON object one character at a time without keeping it, and notes the listed values and
 * the size of each item in its arrays. step() sends a character to the open string, the open
 * scalar or structural(), and finished strings and scalars go through value(), which files them by
 * depth. m_stack holds the open brackets and m_expect what may come next; a character that does
 * not fit sets m_broken, and from then on bytes are only counted. All state is kept in members, so
 * a piece may end anywhere, even inside a number or an escape.
 */
#include "transport/OversizeScanner.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>
#include <limits>

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isHex(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

// Both key lists are limited to kMaxKeys because keep() marks each slot by a bit of a 32-bit mask:
// numbers take the first slots, texts the ones after them.
OversizeScanner::OversizeScanner(Keys keys)
    : m_keys(std::move(keys))
    , m_numbers(std::min(m_keys.numbers.size(), kMaxKeys))
    , m_texts(std::min(m_keys.texts.size(), kMaxKeys))
{
}

int OversizeScanner::indexOf(const std::vector<std::string>& names, const std::string& key)
{
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == key)
            return int(i);
    }
    return -1;
}

void OversizeScanner::feed(const char* data, std::size_t size)
{
    std::size_t i = 0;
    // m_offset moves on after step(), so during step() it is the position of the character at
    // hand; item sizes rely on that. The character that breaks the message is counted here too.
    for (; i < size && !m_broken; ++i, ++m_offset)
        step(data[i]);
    m_offset += size - i;   // the rest of a message that is no JSON object is only counted
}

void OversizeScanner::step(char c)
{
    // Comes first, since brackets, commas and spaces inside a string are only text.
    if (m_inString) {
        inString(c);
        return;
    }
    switch (c) {
    case ' ': case '\t': case '\r': case '\n':
        if (m_inScalar)
            endScalar();
        return;
    case '{': case '}': case '[': case ']': case ',': case ':': case '"':
        // A scalar has no closing mark of its own, so the character after it ends it. In "12," the
        // number is filed first, which makes the comma acceptable; in "1.," the unfinished number
        // breaks the message and the comma is not looked at.
        if (m_inScalar)
            endScalar();
        if (!m_broken)
            structural(c);
        return;
    default:
        if (!m_inScalar) {
            // A scalar may start only where a value is due. This refuses the second number in "1
            // 2", and a message that is a bare number or word.
            if (m_expect != Expect::Value && m_expect != Expect::ValueOrEnd) {
                m_broken = true;
                return;
            }
            m_inScalar = true;
            m_scalarState = 0;
            m_literal = nullptr;
            m_text.clear();
            m_textCut = false;
        }
        if (!scalarStep(c)) {
            m_broken = true;
            return;
        }
        // The form is checked on every character, but only kMaxValue of them are stored; number()
        // reads a cut text as 0.
        if (m_text.size() < kMaxValue)
            m_text += c;
        else
            m_textCut = true;
    }
}

// A number as JSON writes it, or one of its three words, one character at a time.
bool OversizeScanner::scalarStep(char c)
{
    if (m_literal) {
        // m_literalAt counts the characters matched so far. One more after the whole word, as in
        // "nullx", fails.
        if (m_literalAt >= std::strlen(m_literal) || m_literal[m_literalAt] != c)
            return false;
        ++m_literalAt;
        return true;
    }
    // 0 start, 1 after '-', 2 a leading zero, 3 whole digits, 4 after '.',
    // 5 fraction digits, 6 after 'e', 7 after the exponent's sign, 8 exponent digits.
    const bool digit = isDigit(c);
    const bool exponent = c == 'e' || c == 'E';
    const auto to = [this](char state) {
        m_scalarState = state;
        return true;
    };
    // For example, -0.5e+3 passes through states 1, 2, 4, 5, 6, 7 and 8.
    switch (m_scalarState) {
    case 0:
        for (const char* word : {"true", "false", "null"}) {
            if (c == word[0]) {
                m_literal = word;
                m_literalAt = 1;
                return true;
            }
        }
        if (c == '-')
            return to(1);
        if (digit)
            return to(c == '0' ? 2 : 3);
        return false;
    case 1:
        if (digit)
            return to(c == '0' ? 2 : 3);
        return false;
    case 2:
    case 3:
        // Another digit is accepted only in state 3, so "01" fails at the 1.
        if (digit && m_scalarState == 3)
            return true;
        if (c == '.')
            return to(4);
        if (exponent)
            return to(6);
        return false;
    case 4:
    case 5:
        if (digit)
            return to(5);
        if (exponent && m_scalarState == 5)
            return to(6);
        return false;
    case 6:
        if (c == '+' || c == '-')
            return to(7);
        // The exponent's sign is optional: a digit straight after 'e' is handled as one after the
        // sign.
        [[fallthrough]];
    case 7:
    case 8:
        if (digit)
            return to(8);
        return false;
    }
    return false;
}

bool OversizeScanner::scalarComplete() const
{
    if (m_literal)
        return m_literalAt == std::strlen(m_literal);
    // A number may end only in these states: "-", "1." and "1e" stop in 1, 4 and 6 and are
    // incomplete.
    return m_scalarState == 2 || m_scalarState == 3 || m_scalarState == 5 || m_scalarState == 8;
}

void OversizeScanner::inString(char c)
{
    const auto take = [this](char k) {
        if (m_text.size() < kMaxValue)
            m_text += k;
        else
            m_textCut = true;
    };
    if (m_hexLeft > 0) {
        if (!isHex(c))
            m_broken = true;
        --m_hexLeft;
        return;
    }
    // Handled before the test for a quote, or an escaped quote would end the string.
    if (m_escape) {
        m_escape = false;
        // strchr also finds the zero that ends its list, so a zero character has to be refused
        // separately.
        if (c == 'u')
            m_hexLeft = 4;
        else if (!std::strchr("\"\\/bfnrt", c) || c == '\0')
            m_broken = true;
        return;
    }
    if (c == '\\') {
        // The text is not what its bytes spell: it matches nothing.
        m_escape = true;
        m_textCut = true;
        return;
    }
    if (c == '"') {
        endString();
        return;
    }
    // JSON allows no raw control characters in a string. Without the cast, the bytes of non-ASCII
    // text would be negative where char is signed, and would be refused as well.
    if (static_cast<unsigned char>(c) < 0x20) {
        m_broken = true;
        return;
    }
    take(c);
}

void OversizeScanner::structural(char c)
{
    // The brackets open before this character: 1 is directly inside the message's object, 2 inside
    // one of its arrays or objects, 3 inside an item of such an array.
    const std::size_t depth = m_stack.size();
    switch (c) {
    case '"':
        // A quote looks the same before a key and before a value; only what is expected tells them
        // apart.
        if (m_expect == Expect::KeyOrEnd || m_expect == Expect::Key) {
            m_isKey = true;
        } else if (m_expect == Expect::Value || m_expect == Expect::ValueOrEnd) {
            m_isKey = false;
        } else {
            m_broken = true;
            return;
        }
        m_inString = true;
        m_text.clear();
        m_textCut = false;
        break;
    case ':':
        if (m_expect != Expect::Colon) {
            m_broken = true;
            return;
        }
        m_expect = Expect::Value;
        m_afterColon = true;
        break;
    case ',':
        if (m_expect != Expect::CommaOrEnd || depth == 0) {
            m_broken = true;
            return;
        }
        // No end is accepted right after a comma, so "[1,]" breaks the message.
        m_expect = m_stack.back() == '{' ? Expect::Key : Expect::Value;
        m_afterColon = false;
        break;
    case '{':
    case '[':
        if (m_expect == Expect::Start) {
            if (c != '{') {
                m_broken = true;
                return;
            }
        } else if (m_expect != Expect::Value && m_expect != Expect::ValueOrEnd) {
            m_broken = true;
            return;
        } else if (depth == 1 && c == '[') {
            // An array directly under a top-level key: its items will be listed under that key.
            m_array = arrayIndex(m_topKey);
        } else if (depth == 2 && c == '{' && m_stack[1] == '[') {
            // An object directly inside such an array is an item. It gets a fresh record, so
            // nothing carries over from the item before.
            m_itemStart = m_offset;
            m_openItem = Item{};
            m_openItem.array = m_array;
            m_itemKey.clear();
        }
        // Bounds the memory of the stack; a message nested deeper is treated as malformed.
        if (depth >= kMaxDepth) {
            m_broken = true;
            return;
        }
        m_stack.push_back(c);
        m_expect = c == '{' ? Expect::KeyOrEnd : Expect::ValueOrEnd;
        m_afterColon = false;
        break;
    case '}':
    case ']':
        // A closing bracket must match the last one opened and stand where an end is allowed:
        // {"a"} and {"a":} both fail. The test for depth 0 keeps back() off an empty stack.
        if (depth == 0 || m_stack.back() != (c == '}' ? '{' : '[')
            || (c == '}' && m_expect != Expect::KeyOrEnd && m_expect != Expect::CommaOrEnd)
            || (c == ']' && m_expect != Expect::ValueOrEnd && m_expect != Expect::CommaOrEnd)) {
            m_broken = true;
            return;
        }
        // depth was read before the pop, so at 3 it is the item itself that closes. Items of an
        // array that was not remembered are passed over.
        if (depth == 3 && c == '}' && m_stack[1] == '[' && m_array < m_arrays.size()) {
            if (m_items.size() < kMaxItems) {
                m_items.push_back(m_openItem);
                // Both braces count: an item opened at offset 10 and closed at 25 has 16 bytes.
                m_items.back().bytes = m_offset - m_itemStart + 1;
            } else
                m_itemsComplete = false;
        }
        m_stack.pop_back();
        // Once the message's own object has closed, only white space may follow.
        m_expect = m_stack.empty() ? Expect::Nothing : Expect::CommaOrEnd;
        m_afterColon = !m_stack.empty() && m_stack.back() == '{';
        break;
    }
}

// Gives each array name an index on first sight, and the same one when the name comes again. When
// kMaxArrays names are known, a new one gets an index past the end, which the comparisons with
// m_arrays.size() then exclude, and the item list is marked incomplete.
std::size_t OversizeScanner::arrayIndex(const std::string& key)
{
    for (std::size_t i = 0; i < m_arrays.size(); ++i) {
        if (m_arrays[i] == key)
            return i;
    }
    if (m_arrays.size() >= kMaxArrays) {
        m_itemsComplete = false;
        return m_arrays.size() + 1;   // not remembered
    }
    m_arrays.push_back(key);
    return m_arrays.size() - 1;
}

void OversizeScanner::endString()
{
    m_inString = false;
    const std::size_t depth = m_stack.size();
    if (m_isKey) {
        // A key cut short, or written with an escape, matches nothing.
        const std::string key = m_textCut ? std::string() : m_text;
        // Keys at other depths are dropped, since value() asks for none of them; storing them
        // would overwrite the name of the array or value they lie in.
        if (depth == 1)
            m_topKey = key;
        else if (depth == 3)
            m_itemKey = key;
        m_expect = Expect::Colon;
        return;
    }
    value(true);
    m_expect = Expect::CommaOrEnd;
}

void OversizeScanner::endScalar()
{
    m_inScalar = false;
    if (!scalarComplete()) {
        m_broken = true;
        return;
    }
    value(false);
    m_expect = Expect::CommaOrEnd;
}

// Keeps the first value of a top-level key. The same value again changes nothing; a different one
// marks a conflict, and summary() then leaves the key out, so {"a":5,"a":6} reports no a.
void OversizeScanner::keep(std::size_t slot, std::uint64_t n, const std::string& text)
{
    // With two number keys, slots 0 and 1 are numbers and slot 2 is the first text.
    const std::uint32_t bit = std::uint32_t(1) << slot;
    const bool isText = slot >= m_numbers.size();
    if (m_seen & bit) {
        if (isText ? m_texts[slot - m_numbers.size()] != text : m_numbers[slot] != n)
            m_conflict |= bit;
        return;
    }
    m_seen |= bit;
    if (isText)
        m_texts[slot - m_numbers.size()] = text;
    else
        m_numbers[slot] = n;
}

// Files a finished value under the key before it, if that key is listed for this kind: a quoted
// value under a number key is ignored, and so is a bare one under a text key.
void OversizeScanner::value(bool quoted)
{
    const std::size_t depth = m_stack.size();
    if (depth == 1 && m_afterColon) {
        if (quoted) {
            const int i = indexOf(m_keys.texts, m_topKey);
            // The constructor may have limited m_texts to fewer entries than m_keys lists, so the
            // index found has to be checked against it.
            if (i >= 0 && std::size_t(i) < m_texts.size())
                keep(m_numbers.size() + std::size_t(i), 0, m_textCut ? std::string() : m_text);
            return;
        }
        const int i = indexOf(m_keys.numbers, m_topKey);
        if (i >= 0 && std::size_t(i) < m_numbers.size())
            keep(std::size_t(i), number(), {});
    } else if (depth == 3 && !quoted && m_afterColon && m_stack[1] == '[' && m_stack[2] == '{') {
        // Only values directly inside an item count. Here a repeated key overwrites: the last
        // value stands, unlike in keep().
        const int i = indexOf(m_keys.itemNumbers, m_itemKey);
        if (i >= 0 && std::size_t(i) < kMaxItemKeys)
            m_openItem.numbers[i] = number();
    }
}

// Reads plain digits only: a sign, fraction, exponent, word or value above kMaxId gives 0, which
// summary() treats as absent. So "12" gives 12, but "1e3" and "-5" give 0.
std::uint64_t OversizeScanner::number() const
{
    if (m_textCut || m_text.empty() || m_text.size() > 20)
        return 0;
    std::uint64_t n = 0;
    for (char c : m_text) {
        if (!isDigit(c))
            return 0;
        n = n * 10 + std::uint64_t(c - '0');
        // Tested after each digit, so n is at most kMaxId whenever it is multiplied again.
        if (n > kMaxId)
            return 0;
    }
    return n;
}

QByteArray OversizeScanner::summary(bool cutShort) const
{
    // The listed keys go into this same object, and insert() replaces an entry of the same name,
    // so they should not share a name with the fixed entries.
    QJsonObject out{{QStringLiteral("bytes"), qint64(m_offset)},
                    {QStringLiteral("well_formed"), wellFormed()},
                    {QStringLiteral("items_complete"), m_itemsComplete}};
    const auto name = [](const std::string& text) { return QString::fromUtf8(text.data(), int(text.size())); };
    for (std::size_t i = 0; i < m_numbers.size(); ++i) {
        // A number that is zero, unreadable or in conflict is left out rather than reported.
        if (m_numbers[i] != 0 && !(m_conflict & (std::uint32_t(1) << i)))
            out.insert(name(m_keys.numbers[i]), qint64(m_numbers[i]));
    }
    for (std::size_t i = 0; i < m_texts.size(); ++i) {
        if (!m_texts[i].empty() && !(m_conflict & (std::uint32_t(1) << (m_numbers.size() + i))))
            out.insert(name(m_keys.texts[i]), name(m_texts[i]));
    }
    const auto listed = [&](const Item& item, std::uint64_t bytes) {
        // The index is in range: an item is stored, or listed as open, only if its array was
        // remembered.
        QJsonObject object{{QStringLiteral("in"), name(m_arrays[item.array])},
                           {QStringLiteral("bytes"), qint64(bytes)}};
        for (std::size_t i = 0; i < m_keys.itemNumbers.size() && i < kMaxItemKeys; ++i) {
            if (item.numbers[i] != 0)
                object.insert(name(m_keys.itemNumbers[i]), qint64(item.numbers[i]));
        }
        return object;
    };
    QJsonArray items;
    for (const Item& item : m_items)
        items.append(listed(item, item.bytes));
    out.insert(QStringLiteral("items"), items);
    if (cutShort) {
        out.insert(QStringLiteral("cut_short"), true);
        // The cut may fall deeper inside the item, hence at least 3. m_offset is already past the
        // last byte read, so no one is added: an item opened at offset 10, with 25 bytes read, has
        // 15 so far.
        if (m_stack.size() >= 3 && m_stack[1] == '[' && m_stack[2] == '{' && m_array < m_arrays.size())
            out.insert(QStringLiteral("open_item"), listed(m_openItem, m_offset - m_itemStart));
    }
    return QJsonDocument(out).toJson(QJsonDocument::Compact);
}
