#pragma once

#include <map>
#include <string>

// The head of an HTTP reply as a proxy sends it to a CONNECT request: status
// code (0 when none can be read), status text (from the blank before the code
// up to the line end) and the header lines (exact names, first one wins).
class HttpResponseHead
{
public:
    explicit HttpResponseHead(const std::string& text);

    int statusCode() const { return m_statusCode; }
    const std::string& statusText() const { return m_statusText; }
    // The value of a header, or an empty text.
    std::string header(const std::string& name) const;

private:
    int m_statusCode = 0;
    std::string m_statusText;
    std::map<std::string, std::string> m_headers;
};
