/*
 * Drives a chain of asynchronous reads and writes that asks a proxy for a tunnel to m_host and
 * m_port. start() picks the branch: HTTP CONNECT takes one request and one reply head, while
 * SOCKS5 goes from a greeting through an optional login and a connect request to the bound
 * address. A step that sends starts the read for its reply first, and that read's handler runs the
 * next step. Replies collect in m_buffer, takeBytes() removes them, and success and failure both
 * leave through finish().
 */
#include "transport/ProxyHandshake.h"

#include "transport/HttpResponseHead.h"
#include "transport/WebSocketHelper.h"
#include "transport/WipedText.h"

#include <QByteArray>
#include <QDebug>

#include <boost/asio/ip/address_v6.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

namespace asio = boost::asio;

namespace {
// SOCKS5 sends the lengths of names and passwords in one byte, so a longer field cannot be
// expressed.
constexpr std::size_t kMaxSocksField = 255;

std::string hexText(const std::string& bytes)
{
    return QByteArray::fromRawData(bytes.data(), int(bytes.size())).toHex(' ').toStdString();
}

// Gives the port as a number, or -1 for text that is empty, has a non-digit or lies outside 1 to
// 65535. The limit of five digits keeps std::stoi from overflowing: "99999" still converts and is
// then refused by the range check.
int parsePort(const std::string& text)
{
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    const int port = std::stoi(text);
    return port > 0 && port <= 65535 ? port : -1;
}
}

ProxyHandshake::ProxyHandshake(asio::ip::tcp::socket& socket, std::shared_ptr<void> owner, ProxySettings proxy,
                               std::string host, std::string port, Done done)
    : m_socket(socket)
    , m_owner(std::move(owner))
    , m_proxy(std::move(proxy))
    , m_host(std::move(host))
    , m_port(std::move(port))
    , m_done(std::move(done))
    , m_buffer(kMaxReply)
{
}

// The lambda's shared_ptr keeps the handshake alive until the operation completes, so the object
// must already be owned by a shared_ptr when a step starts. The return type is deduced, so this
// definition has to stay above its callers.
auto ProxyHandshake::handler(Step step)
{
    return [self = shared_from_this(), step](error_code ec, std::size_t bytes) { ((*self).*step)(ec, bytes); };
}

bool ProxyHandshake::proceed(const error_code& ec, const char* tag)
{
    if (!ec)
        return true;
    finish(tag, ec.message(), ec.value());
    return false;
}

void ProxyHandshake::finish(const std::string& tag, const std::string& message, int code)
{
    m_buffer.consume(m_buffer.size());
    if (!m_done)
        return;
    // The callback is taken out of the member before it runs, so a later or nested finish() finds
    // m_done empty and returns. The explicit nullptr is needed because a moved-from std::function
    // has no specified state.
    const Done done = std::move(m_done);
    m_done = nullptr;
    done(Outcome{tag, message, code, m_proxy});
}

// The completion handler only logs; the handshake moves on through the read already started. With
// credentials in the message, just the byte count is logged, never the content.
void ProxyHandshake::write(std::string message, bool carriesCredentials)
{
    // asio::buffer() does not own the bytes, so the handler holds this pointer until the write has
    // ended.
    const auto buffer = WipedText::make(std::move(message));
    asio::async_write(m_socket, asio::buffer(*buffer),
                      [self = shared_from_this(), buffer, carriesCredentials](error_code, std::size_t written) {
                          if (carriesCredentials)
                              qDebug() << "write to proxy" << written;
                          else
                              qDebug() << "write to proxy" << written << buffer->c_str()
                                       << hexText(*buffer).c_str();
                      });
}

void ProxyHandshake::read(std::size_t bytes, Step step)
{
    asio::async_read(m_socket, m_buffer, asio::transfer_exactly(bytes), handler(step));
}

std::string ProxyHandshake::takeBytes(std::size_t bytes)
{
    bytes = std::min(bytes, m_buffer.size());
    const char* data = static_cast<const char*>(m_buffer.data().data());
    std::string taken(data, bytes);
    m_buffer.consume(bytes);
    qDebug() << "proxy reply" << hexText(taken).c_str();
    return taken;
}

void ProxyHandshake::start()
{
    if (m_proxy.type == ProxySettings::HttpConnect) {
        startHttpConnect();
    } else {
        read(2, &ProxyHandshake::onSocksGreetingReply);
        // Version 5 and two offered methods: 0 for no login, 2 for user name and password. The
        // explicit length is needed because the literal contains a zero byte, where a plain C
        // string would end.
        write(std::string("\x05\x02\x00\x02", 4), false);
    }
}

void ProxyHandshake::startHttpConnect()
{
    // HTTP/1.1 asks for Host in every request; for CONNECT it names the
    // tunnel's end again, port included.
    const std::string name = m_host.find(':') == std::string::npos ? m_host : "[" + m_host + "]";
    std::string request = "CONNECT " + m_host + ":" + m_port + " HTTP/1.1\r\n"
                          "Host: " + name + ":" + m_port + "\r\n"
                          "Proxy-Connection: keep-alive\r\n"
                          "Connection: keep-alive\r\n";
    const bool withCredentials = !m_proxy.user.empty();
    if (withCredentials) {
        const auto credentials = WipedText::make(m_proxy.user + ":" + m_proxy.password);
        const auto encoded = WipedText::make(WebSocketHelper::encodeBase64(*credentials));
        // Room is made before the credentials are appended, so that the string does not reallocate
        // and leave a copy of them in freed memory. The header name, scheme and line ends take 31
        // bytes, within the 40 allowed.
        request.reserve(request.size() + encoded->size() + 40);
        request += "Proxy-Authorization: Basic ";
        request += *encoded;
        request += "\r\n\r\n";
    } else {
        request += "\r\n";
    }
    // m_buffer is limited to kMaxReply bytes; when it fills up without the blank line, the read
    // ends with not_found, which onHttpReply() reports separately.
    asio::async_read_until(m_socket, m_buffer, "\r\n\r\n", handler(&ProxyHandshake::onHttpReply));
    write(std::move(request), withCredentials);
}

void ProxyHandshake::onHttpReply(error_code ec, std::size_t)
{
    if (ec == asio::error::not_found) {
        finish("proxy read", "reply head longer than " + std::to_string(kMaxReply) + " bytes");
        return;
    }
    if (!proceed(ec, "proxy read"))
        return;
    // Bytes after the head belong to nobody: a tunnel speaks only after our
    // TLS hello.
    const HttpResponseHead head(takeBytes(m_buffer.size()));
    const int status = head.statusCode();
    if (status == 200 || status == 201 || status == 202) {
        finish({}, {});
        return;
    }
    if (status == 407)
        qDebug() << "Proxy-Authenticate:" << head.header("Proxy-Authenticate").c_str();
    finish("proxy error", head.statusText());
}

void ProxyHandshake::onSocksGreetingReply(error_code ec, std::size_t)
{
    if (!proceed(ec, "proxy read"))
        return;
    // The read completes without error only after exactly two bytes, so both indexes below are
    // valid.
    const std::string reply = takeBytes(2);
    if (reply[0] != 0x05) {
        finish("proxy read", "unknown socks version");
    } else if (reply[1] == 0x00) {
        sendSocksConnect();
    } else if (reply[1] == 0x02) {
        if (m_proxy.user.size() > kMaxSocksField || m_proxy.password.size() > kMaxSocksField) {
            finish("proxy auth", "user name or password longer than 255 bytes");
            return;
        }
        std::string request;
        // Three bytes besides the texts: the version and two lengths. User "bob" with password
        // "pw" makes 8 bytes: 1, 3, "bob", 2, "pw". Reserving them first avoids a reallocation
        // that would leave parts of the credentials behind.
        request.reserve(3 + m_proxy.user.size() + m_proxy.password.size());
        request += '\x01';
        request += char(m_proxy.user.size());
        request += m_proxy.user;
        request += char(m_proxy.password.size());
        request += m_proxy.password;
        read(2, &ProxyHandshake::onSocksAuthReply);
        write(std::move(request), true);
    } else {
        finish("proxy read", "authorization error");
    }
}

void ProxyHandshake::onSocksAuthReply(error_code ec, std::size_t)
{
    if (!proceed(ec, "proxy auth"))
        return;
    const std::string reply = takeBytes(2);
    if (reply[0] != 0x01)
        finish("proxy auth", "unknown protocol version");
    else if (reply[1] != 0x00)
        finish("proxy auth", "authorization error");
    else
        sendSocksConnect();
}

// Reached from the greeting when no login is asked for, or after a login succeeded. Host and port
// are checked here, before anything of the request is sent.
void ProxyHandshake::sendSocksConnect()
{
    if (m_host.empty()) {
        finish("connect to socks", "unknown error");
        return;
    }
    if (m_host.size() > kMaxSocksField) {
        finish("connect to socks", "host name longer than 255 bytes");
        return;
    }
    const int port = parsePort(m_port);
    if (port < 0) {
        finish("connect to socks", "invalid port");
        return;
    }
    std::string request("\x05\x01\x00\x03", 4);
    request += char(m_host.size());
    request += m_host;
    // The port goes high byte first: 443 becomes 1 and 187.
    request += char(port >> 8);
    request += char(port & 0xff);
    // Version, reply, reserved, address type and the first address byte
    // (the length for a domain name); the rest depends on the address type.
    read(5, &ProxyHandshake::onSocksConnectReply);
    write(std::move(request), false);
}

void ProxyHandshake::onSocksConnectReply(error_code ec, std::size_t)
{
    if (!proceed(ec, "proxy complete"))
        return;
    const std::string head = takeBytes(5);
    // Unsigned, so that a type of 200 is reported as 200 and not as a negative number where char
    // is signed.
    const auto addressType = static_cast<unsigned char>(head[3]);
    // Counts what is still to come after the five bytes read: the rest of the address and two port
    // bytes. Zero marks an unknown type; even an empty domain name gives 2.
    std::size_t remaining = 0;
    switch (addressType) {
    case 0x01: remaining = 3 + 2; break;
    case 0x04: remaining = 15 + 2; break;
    case 0x03: remaining = static_cast<unsigned char>(head[4]) + 2; break;
    default: break;
    }
    if (head[0] != 0x05)
        finish("proxy complete", "malformed reply: unknown socks version");
    else if (head[1] != 0x00)
        finish("proxy complete", "");
    else if (remaining == 0)
        finish("proxy complete", "malformed reply: unknown address type " + std::to_string(addressType));
    else {
        // Keep the first address byte in front of the rest.
        m_buffer.sputn(head.data() + 3, 2);
        read(remaining, &ProxyHandshake::onSocksBoundAddress);
    }
}

void ProxyHandshake::onSocksBoundAddress(error_code ec, std::size_t)
{
    if (!proceed(ec, "proxy complete"))
        return;
    const std::string bytes = takeBytes(m_buffer.size());   // type, address, port
    const auto* raw = reinterpret_cast<const unsigned char*>(bytes.data());
    // The buffer holds the two bytes put back plus at least the port, so this cannot underflow.
    // For IPv4 there are 7 bytes and the port starts at index 5.
    const std::size_t portAt = bytes.size() - 2;
    std::string address;
    if (raw[0] == 0x01) {
        address = asio::ip::address_v4({raw[1], raw[2], raw[3], raw[4]}).to_string();
    } else if (raw[0] == 0x04) {
        asio::ip::address_v6::bytes_type v6;
        std::copy(raw + 1, raw + 17, v6.begin());
        address = asio::ip::address_v6(v6).to_string();
    } else {
        // For a domain name, index 1 is its length and the text runs from index 2 up to the port.
        address = bytes.substr(2, portAt - 2);
    }
    // Set before finish(), which copies m_proxy into the outcome.
    m_proxy.boundAddress = address;
    m_proxy.boundPort = std::to_string((raw[portAt] << 8) | raw[portAt + 1]);
    finish({}, {});
}
