#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Reads a JSON message too large to keep, piece by piece, and remembers only
// what tells its owner what it was: the top-level "request_id", "event",
// "chat_id", "id", "from_id" and "message_event_id", and for each object in a
// top-level array its "id", its "from_id" and its own size in bytes. Memory stays bounded whatever
// the message holds: texts are passed over, keys and values are cut short,
// and at most kMaxItems items are remembered (itemsComplete says whether
// every one was). It names only what the bytes say: the grammar of JSON is
// checked as it goes, a key or text with an escape matches nothing, a number
// is an id only when it is a whole number from 1 to 2^53 - 1, and a wanted
// key met twice with two values names nothing.
class OversizeScanner
{
public:
    static constexpr std::size_t kMaxItems = 100000;
    static constexpr std::size_t kMaxArrays = 8;
    static constexpr std::size_t kMaxDepth = 256;
    // The largest id named: a JSON number above it is not read exactly everywhere.
    static constexpr std::uint64_t kMaxId = (std::uint64_t(1) << 53) - 1;

    struct Item
    {
        std::size_t array = 0;   // index into arrays()
        std::uint64_t id = 0;    // 0: none, or not a whole number
        std::uint64_t bytes = 0;
        std::uint64_t fromId = 0;   // as id
    };

    void feed(const char* data, std::size_t size);

    std::uint64_t bytes() const { return m_offset; }
    // The message was one JSON object and ended with it.
    bool wellFormed() const { return !m_broken && m_expect == Expect::Nothing; }
    std::uint64_t requestId() const { return m_requestId; }
    std::uint64_t chatId() const { return m_chatId; }
    std::uint64_t id() const { return m_id; }
    std::uint64_t fromId() const { return m_fromId; }
    std::uint64_t messageEventId() const { return m_messageEventId; }
    const std::string& event() const { return m_event; }
    const std::vector<std::string>& arrays() const { return m_arrays; }
    const std::vector<Item>& items() const { return m_items; }
    bool itemsComplete() const { return m_itemsComplete; }

    // What was learned, as a compact JSON object: "bytes", "well_formed",
    // the top-level values found ("request_id", "event", "chat_id", "id",
    // "from_id", "message_event_id"), "items" ([{"in": array, "id", "bytes",
    // "from_id" when found}]) and "items_complete". cutShort: the message is
    // read no further; the summary says so ("cut_short") and names the item
    // being read when it stopped ("open_item": {"in", "id", "bytes" so far,
    // "from_id" when found}).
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
    // A wanted top-level number: kept once; a second, other value names nothing.
    void keep(std::uint64_t& slot, std::uint8_t bit, std::uint64_t n);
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
    std::uint8_t m_seen = 0;     // wanted top-level numbers met (bits)
    std::uint8_t m_conflict = 0; // of those, met twice with two values
    bool m_isKey = false;        // the string being read is a key
    bool m_afterColon = false;   // the value of a member is being read
    bool m_inScalar = false;
    std::string m_text;          // the key, string or scalar being read (cut short)
    bool m_textCut = false;
    std::string m_topKey;        // the key at the top level whose value is being read
    std::string m_itemKey;       // the key inside an item whose value is being read
    std::size_t m_array = 0;     // the top-level array being read
    std::uint64_t m_itemStart = 0;
    std::uint64_t m_itemId = 0;
    std::uint64_t m_itemFromId = 0;

    std::uint64_t m_requestId = 0;
    std::uint64_t m_chatId = 0;
    std::uint64_t m_id = 0;
    std::uint64_t m_fromId = 0;
    std::uint64_t m_messageEventId = 0;
    std::string m_event;
    std::vector<std::string> m_arrays;
    std::vector<Item> m_items;
    bool m_itemsComplete = true;
};
