/*
 * Parses the whole text in the constructor, so the accessors only read stored results. Everything
 * is measured from the first blank: text without one leaves code 0 and no headers. A code that
 * cannot be read does not stop the status text and headers from being taken.
 */
#include "transport/HttpResponseHead.h"

#include <cctype>
#include <climits>

HttpResponseHead::HttpResponseHead(const std::string& text)
{
    const std::size_t first = text.find(' ');
    if (first == std::string::npos)
        return;

    // The status code: digits right after the version, ending the line or
    // followed by the reason phrase (which may be missing).
    std::size_t at = text.find_first_not_of(' ', first);
    long long code = 0;
    bool digits = false;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
        code = code * 10 + (text[at++] - '0');
        digits = true;
        // Checked after each digit, so `code` never grows far enough to overflow and the cast
        // below is exact.
        if (code > INT_MAX) {
            digits = false;
            break;
        }
    }
    // "200 OK" gives 200, while "200OK" leaves the code 0.
    const bool ends = at >= text.size() || text[at] == ' ' || text[at] == '\r';
    if (digits && ends)
        m_statusCode = static_cast<int>(code);

    const std::size_t statusEnd = text.find("\r\n", first);
    if (statusEnd != std::string::npos)
        m_statusText = text.substr(first, statusEnd - first);

    for (std::size_t pos = first, end; (end = text.find("\r\n", pos)) != std::string::npos; pos = end + 2) {
        const std::string line = text.substr(pos, end - pos);
        const std::size_t colon = line.find(':');
        // A line ending at its colon is skipped; otherwise the value starts two characters after
        // it.
        if (colon == std::string::npos || colon + 2 > line.size())
            continue;
        m_headers.emplace(line.substr(0, colon), line.substr(colon + 2));
    }
}

std::string HttpResponseHead::header(const std::string& name) const
{
    const auto it = m_headers.find(name);
    return it == m_headers.end() ? std::string() : it->second;
}
