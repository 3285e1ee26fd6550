#include "transport/OversizeScanner.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <limits>

void OversizeScanner::feed(const char* data, std::size_t size)
{
    std::size_t i = 0;
    for (; i < size && !m_broken; ++i, ++m_offset)
        step(data[i]);
    m_offset += size - i;   // the rest of a message that is no JSON object is only counted
}

void OversizeScanner::step(char c)
{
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
        if (m_inScalar)
            endScalar();
        structural(c);
        return;
    default:
        if (!m_inScalar) {
            m_inScalar = true;
            m_text.clear();
            m_textCut = false;
        }
        if (m_text.size() < kMaxValue)
            m_text += c;
        else
            m_textCut = true;
    }
}

void OversizeScanner::inString(char c)
{
    if (m_escape) {
        m_escape = false;
    } else if (c == '\\') {
        m_escape = true;
        return;
    } else if (c == '"') {
        endString();
        return;
    }
    if (m_text.size() < kMaxValue)
        m_text += c;
    else
        m_textCut = true;
}

void OversizeScanner::structural(char c)
{
    const std::size_t depth = m_stack.size();
    const bool inObject = depth > 0 && m_stack.back() == '{';
    switch (c) {
    case '"':
        m_inString = true;
        m_text.clear();
        m_textCut = false;
        m_isKey = inObject && !m_afterColon;
        break;
    case ':':
        if (!inObject || m_afterColon)
            m_broken = true;
        m_afterColon = true;
        break;
    case ',':
        if (depth == 0)
            m_broken = true;
        m_afterColon = false;
        break;
    case '{':
    case '[':
        if (depth == 0) {
            if (c != '{' || m_sawObject)
                m_broken = true;
            m_sawObject = true;
        } else if (depth == 1 && c == '[') {
            m_array = arrayIndex(m_topKey);
        } else if (depth == 2 && c == '{' && m_stack[1] == '[') {
            m_itemStart = m_offset;
            m_itemId = 0;
            m_itemFromId = 0;
            m_itemKey.clear();
        }
        if (depth >= kMaxDepth)
            m_broken = true;
        m_stack.push_back(c);
        m_afterColon = false;
        break;
    case '}':
    case ']':
        if (depth == 0 || m_stack.back() != (c == '}' ? '{' : '[')) {
            m_broken = true;
            break;
        }
        if (depth == 3 && c == '}' && m_stack[1] == '[' && m_array < m_arrays.size()) {
            if (m_items.size() < kMaxItems)
                m_items.push_back({m_array, m_itemId, m_offset - m_itemStart + 1, m_itemFromId});
            else
                m_itemsComplete = false;
        }
        m_stack.pop_back();
        m_afterColon = true;   // the value just closed; a comma or the end follows
        break;
    }
}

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
        // A key cut short matches nothing.
        const std::string key = m_textCut ? std::string() : m_text;
        if (depth == 1)
            m_topKey = key;
        else if (depth == 3)
            m_itemKey = key;
        return;
    }
    if (depth == 0)
        m_broken = true;
    else
        value(true);
}

void OversizeScanner::endScalar()
{
    m_inScalar = false;
    if (m_stack.empty())
        m_broken = true;
    else
        value(false);
}

void OversizeScanner::value(bool quoted)
{
    const std::size_t depth = m_stack.size();
    if (depth == 1 && m_afterColon) {
        if (quoted) {
            if (m_topKey == "event")
                m_event = m_text;
            return;
        }
        const std::uint64_t n = number();
        if (m_topKey == "request_id")
            m_requestId = n;
        else if (m_topKey == "chat_id")
            m_chatId = n;
        else if (m_topKey == "id")
            m_id = n;
        else if (m_topKey == "from_id")
            m_fromId = n;
        else if (m_topKey == "message_event_id")
            m_messageEventId = n;
    } else if (depth == 3 && !quoted && m_afterColon && m_stack[1] == '[' && m_stack[2] == '{') {
        if (m_itemKey == "id")
            m_itemId = number();
        else if (m_itemKey == "from_id")
            m_itemFromId = number();
    }
}

std::uint64_t OversizeScanner::number() const
{
    if (m_textCut || m_text.empty() || m_text.size() > 20)
        return 0;
    std::uint64_t n = 0;
    for (char c : m_text) {
        if (c < '0' || c > '9')
            return 0;
        const std::uint64_t digit = std::uint64_t(c - '0');
        if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return 0;
        n = n * 10 + digit;
    }
    return n;
}

QByteArray OversizeScanner::summary() const
{
    QJsonObject out{{QStringLiteral("bytes"), qint64(m_offset)},
                    {QStringLiteral("well_formed"), wellFormed()},
                    {QStringLiteral("items_complete"), m_itemsComplete}};
    const auto put = [&out](const char* key, std::uint64_t n) {
        if (n != 0)
            out.insert(QLatin1String(key), qint64(n));
    };
    put("request_id", m_requestId);
    put("chat_id", m_chatId);
    put("id", m_id);
    put("from_id", m_fromId);
    put("message_event_id", m_messageEventId);
    if (!m_event.empty())
        out.insert(QStringLiteral("event"), QString::fromUtf8(m_event.data(), int(m_event.size())));
    QJsonArray items;
    for (const Item& item : m_items) {
        const std::string& array = m_arrays[item.array];
        QJsonObject listed{{QStringLiteral("in"), QString::fromUtf8(array.data(), int(array.size()))},
                           {QStringLiteral("id"), qint64(item.id)},
                           {QStringLiteral("bytes"), qint64(item.bytes)}};
        if (item.fromId != 0)
            listed.insert(QStringLiteral("from_id"), qint64(item.fromId));
        items.append(listed);
    }
    out.insert(QStringLiteral("items"), items);
    return QJsonDocument(out).toJson(QJsonDocument::Compact);
}
