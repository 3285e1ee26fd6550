#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Reads a JSON message too large to keep, piece by piece, and remembers only
// what tells its owner what it was: the top-level members its owner names
// (Keys: numbers such as a request's id, texts such as a push's name), and
// for each object in a top-level array the members named for items and its
// own size in bytes. Memory stays bounded whatever the message holds: texts
// are passed over, keys and values are cut short, and at most kMaxItems
// items are remembered (itemsComplete says whether every one was). It names
// only what the bytes say: the grammar of JSON is checked as it goes, a key
// or text with an escape matches nothing, a number is kept only when it is
// a whole number from 1 to 2^53 - 1, and a member met twice with two values
// names nothing.
class OversizeScanner
{
public:
    static constexpr std::size_t kMaxItems = 100000;
    static constexpr std::size_t kMaxArrays = 8;
    static constexpr std::size_t kMaxDepth = 256;
    // The largest id named: a JSON number above it is not read exactly everywhere.
    static constexpr std::uint64_t kMaxId = (std::uint64_t(1) << 53) - 1;

    static constexpr std::size_t kMaxKeys = 16;
    static constexpr std::size_t kMaxItemKeys = 4;

    // The members remembered, by their names (at most kMaxKeys at the top
    // level, kMaxItemKeys in an item; more are not looked for).
    struct Keys
    {
        std::vector<std::string> numbers;       // top-level whole numbers
        std::vector<std::string> texts;         // top-level texts
        std::vector<std::string> itemNumbers;   // whole numbers of each item
    };

    struct Item
    {
        std::size_t array = 0;   // index into arrays()
        std::uint64_t bytes = 0;
        // By Keys::itemNumbers; 0: none, or not a whole number.
        std::uint64_t numbers[kMaxItemKeys] = {};
    };

    explicit OversizeScanner(Keys keys = {});

    void feed(const char* data, std::size_t size);

    std::uint64_t bytes() const { return m_offset; }
    // The message was one JSON object and ended with it.
    bool wellFormed() const { return !m_broken && m_expect == Expect::Nothing; }
    const std::vector<std::string>& arrays() const { return m_arrays; }
    const std::vector<Item>& items() const { return m_items; }
    bool itemsComplete() const { return m_itemsComplete; }

    // What was learned, as a compact JSON object: "bytes", "well_formed",
    // the top-level members found (by their names), "items" ([{"in": array,
    // "bytes", the item's members found}]) and "items_complete". cutShort:
    // the message is read no further; the summary says so ("cut_short") and
    // names the item being read when it stopped ("open_item": {"in", "bytes"
    // so far, its members found}).
    QByteArray summary(bool cutShort = false) const;

private:
    static constexpr std::size_t kMaxKey = 32;
    static constexpr std::size_t kMaxValue = 64;

    // What the grammar lets come next.
    enum class Expect : char { Start, KeyOrEnd, Key, Colon, Value, ValueOrEnd, CommaOrEnd, Nothing };

    void step(char c);
    void inString(char c);
    void structural(char c);
    // The scalar being read takes c; false when no JSON scalar goes on so.
    bool scalarStep(char c);
    bool scalarComplete() const;
    // A wanted top-level member: kept once; a second, other value names nothing.
    void keep(std::size_t slot, std::uint64_t n, const std::string& text);
    static int indexOf(const std::vector<std::string>& names, const std::string& key);
    void endString();
    void endScalar();
    // A string (quoted) or another scalar ended: kept when it is one of the wanted ones.
    void value(bool quoted);
    // The scalar just read as a whole number; 0 when it is none.
    std::uint64_t number() const;
    std::size_t arrayIndex(const std::string& key);

    std::uint64_t m_offset = 0;
    std::vector<char> m_stack;   // '{' or '[' of each open container
    bool m_broken = false;
    Expect m_expect = Expect::Start;
    bool m_inString = false;
    bool m_escape = false;
    int m_hexLeft = 0;           // hex digits still due in a \u escape
    char m_scalarState = 0;      // where the scalar being read stands (scalarStep)
    const char* m_literal = nullptr;   // true, false or null being read
    std::size_t m_literalAt = 0;
    const Keys m_keys;
    std::uint32_t m_seen = 0;     // wanted top-level members met (bits: numbers, then texts)
    std::uint32_t m_conflict = 0; // of those, met twice with two values
    bool m_isKey = false;        // the string being read is a key
    bool m_afterColon = false;   // the value of a member is being read
    bool m_inScalar = false;
    std::string m_text;          // the key, string or scalar being read (cut short)
    bool m_textCut = false;
    std::string m_topKey;        // the key at the top level whose value is being read
    std::string m_itemKey;       // the key inside an item whose value is being read
    std::size_t m_array = 0;     // the top-level array being read
    std::uint64_t m_itemStart = 0;
    Item m_openItem;             // the item being read

    std::vector<std::uint64_t> m_numbers;   // by Keys::numbers
    std::vector<std::string> m_texts;       // by Keys::texts
    std::vector<std::string> m_arrays;
    std::vector<Item> m_items;
    bool m_itemsComplete = true;
};
