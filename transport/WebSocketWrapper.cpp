#include "transport/WebSocketWrapper.h"

#include "transport/HttpResponseHead.h"
#include "transport/MessageCompression.h"
#include "transport/WebSocketHelper.h"

#include <QByteArray>
#include <QDebug>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/address_v6.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <openssl/ssl.h>
#include <sodium.h>

#include <chrono>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {
constexpr std::size_t kMaxSocksField = 255;

std::string hexText(const std::string& bytes)
{
    return QByteArray::fromRawData(bytes.data(), int(bytes.size())).toHex(' ').toStdString();
}

// A buffer that may hold credentials: wiped before it is freed.
std::shared_ptr<std::string> wipedString(std::string&& text)
{
    return std::shared_ptr<std::string>(new std::string(std::move(text)), [](std::string* s) {
        if (!s->empty())
            sodium_memzero(&(*s)[0], s->size());
        delete s;
    });
}

// A read buffer may hold a secret of the protocol: wiped before it is reused.
void wipeAndClear(beast::flat_buffer& buffer)
{
    const auto bytes = buffer.data();
    if (bytes.size() > 0)
        sodium_memzero(bytes.data(), bytes.size());
    buffer.clear();
}

int parsePort(const std::string& text)
{
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    const int port = std::stoi(text);
    return port > 0 && port <= 65535 ? port : -1;
}
}

struct WebSocketWrapper::Attempt
{
    Attempt(Strand& strand, asio::ssl::context& sslContext)
        : stream(strand, sslContext)
        , resolver(strand)
        , deadline(strand)
        , started(std::chrono::steady_clock::now())
        , readBuffer(kMaxMessageBytes + 1)   // room for the inflater's last step
        , proxyBuffer(kMaxProxyReply)
    {
    }

    // Replies with keys may still be in the compression windows.
    ~Attempt() { MessageCompression::wipeWindows(stream); }

    tcp::socket& socket() { return beast::get_lowest_layer(stream); }

    ServerStream stream;
    tcp::resolver resolver;
    asio::steady_timer deadline;
    const std::chrono::steady_clock::time_point started;
    beast::flat_buffer readBuffer;
    asio::streambuf proxyBuffer;
    std::string host;
    std::string port;
    ProxySettings proxy;
    bool pingPending = false;
    bool closing = false;
    bool readPaused = false;
    bool failed = false;   // reported once; later completions stay silent
};

WebSocketWrapper::WebSocketWrapper(asio::io_context& ioContext, asio::ssl::context& sslContext)
    : m_sslContext(sslContext)
    , m_strand(asio::make_strand(ioContext))
    , m_relay(new WebSocketHelper)
{
}

WebSocketWrapper::~WebSocketWrapper()
{
    delete m_relay;
    qDebug() << "Websocket destroyed";
}

template <typename... Args>
auto WebSocketWrapper::handler(const AttemptPtr& attempt,
                               void (WebSocketWrapper::*step)(const AttemptPtr&, Args...))
{
    return [self = shared_from_this(), attempt, step](auto&&... args) {
        ((*self).*step)(attempt, std::forward<decltype(args)>(args)...);
    };
}

template <typename Function>
void WebSocketWrapper::post(Function&& function)
{
    asio::post(m_strand, [self = shared_from_this(), function = std::forward<Function>(function)]() {
        function(*self);
    });
}

std::string WebSocketWrapper::hostHeader(const std::string& host, const std::string& port)
{
    const std::string name = host.find(':') == std::string::npos ? host : "[" + host + "]";
    return port == "443" ? name : name + ":" + port;
}

void WebSocketWrapper::connect(const std::string& host, const std::string& port)
{
    {
        std::lock_guard<std::mutex> lock(m_configMutex);
        m_host = host;
        m_port = port;
    }
    reconnect();
}

void WebSocketWrapper::reconnect()
{
    qDebug() << Q_FUNC_INFO;
    ++m_attempts;
    post([](WebSocketWrapper& self) { self.startAttempt(); });
    qDebug() << "end of" << Q_FUNC_INFO;
}

void WebSocketWrapper::setProxy(const ProxySettings& proxy)
{
    std::lock_guard<std::mutex> lock(m_configMutex);
    m_proxy = proxy;
}

ProxySettings WebSocketWrapper::proxy() const
{
    std::lock_guard<std::mutex> lock(m_configMutex);
    return m_proxy;
}

void WebSocketWrapper::setDeadlines(int connectMs, int openMs)
{
    m_connectDeadlineMs = connectMs;
    m_openDeadlineMs = openMs;
}

void WebSocketWrapper::resetAttempts()
{
    m_attempts.exchange(0);
}

int WebSocketWrapper::attempts() const
{
    return m_attempts;
}

void WebSocketWrapper::shutdown()
{
    post([](WebSocketWrapper& self) { self.endAttempt(); });
}

bool WebSocketWrapper::proceed(const AttemptPtr& attempt, const error_code& ec, const char* tag)
{
    if (attempt != m_current || attempt->failed)
        return false;   // superseded, or its failure is already reported: stay silent
    if (!ec)
        return true;
    fail(attempt, tag, ec.message(), ec.value());
    return false;
}

void WebSocketWrapper::fail(const AttemptPtr& attempt, const std::string& tag, const std::string& message,
                            int code)
{
    if (attempt != m_current || attempt->failed)
        return;
    // The attempt ends here: nothing more is read from this socket, and the
    // steps it still waits for complete silently.
    attempt->failed = true;
    attempt->proxyBuffer.consume(attempt->proxyBuffer.size());
    m_sendQueue.clear();
    m_open = false;
    attempt->resolver.cancel();
    attempt->deadline.cancel();
    error_code ignored;
    attempt->socket().close(ignored);
    m_relay->reportError(tag, message, code);
}

void WebSocketWrapper::endAttempt()
{
    if (!m_current)
        return;
    const AttemptPtr attempt = std::move(m_current);
    m_sendQueue.clear();
    attempt->resolver.cancel();
    attempt->deadline.cancel();
    error_code ec;
    if (attempt->socket().is_open()) {
        attempt->socket().shutdown(tcp::socket::shutdown_both, ec);
        attempt->socket().close(ec);
        if (ec)
            qDebug() << "close:" << ec.message().c_str();
    }
    if (m_open.exchange(false))
        m_relay->notifyDisconnected();
}

void WebSocketWrapper::configureStream(Attempt& attempt)
{
    websocket::permessage_deflate deflate;
    deflate.client_enable = true;
    deflate.server_enable = false;
    deflate.server_max_window_bits = 15;
    deflate.client_max_window_bits = 11;
    deflate.server_no_context_takeover = false;
    deflate.client_no_context_takeover = false;
    deflate.compLevel = 3;
    deflate.memLevel = 7;
    attempt.stream.set_option(deflate);
    attempt.stream.auto_fragment(true);
    attempt.stream.write_buffer_bytes(16384);
    attempt.stream.text(true);
    // The read buffer's limit bounds a message (inflated or not) and ends
    // the read as soon as it is reached; the library's own limit would first
    // wait for a closing handshake with a server still sending.
    attempt.stream.read_message_max(0);

    // Bounds the websocket opening and closing handshakes; keep-alive is ours.
    websocket::stream_base::timeout timeouts;
    timeouts.handshake_timeout = std::chrono::seconds(10);
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;
    attempt.stream.set_option(timeouts);

    const std::weak_ptr<WebSocketWrapper> weak = weak_from_this();
    const Attempt* raw = &attempt;
    attempt.stream.control_callback([weak, raw](websocket::frame_type kind, beast::string_view) {
        const auto self = weak.lock();
        if (self && kind == websocket::frame_type::pong && self->m_current.get() == raw)
            self->m_relay->notifyPong();
    });

    auto& tls = attempt.stream.next_layer();
    tls.set_verify_mode(asio::ssl::verify_peer);
    tls.set_verify_callback(asio::ssl::host_name_verification(attempt.host));
    // Server name indication for names; an address is never sent as one.
    error_code notAnAddress;
    asio::ip::make_address(attempt.host, notAnAddress);
    if (notAnAddress && !attempt.host.empty())
        SSL_set_tlsext_host_name(tls.native_handle(), attempt.host.c_str());
}

void WebSocketWrapper::startAttempt()
{
    qDebug() << Q_FUNC_INFO;
    endAttempt();
    m_current = std::make_shared<Attempt>(m_strand, m_sslContext);
    const AttemptPtr attempt = m_current;
    {
        std::lock_guard<std::mutex> lock(m_configMutex);
        attempt->host = m_host;
        attempt->port = m_port;
        attempt->proxy = m_proxy;
    }
    configureStream(*attempt);
    armDeadline(attempt, m_connectDeadlineMs, attempt->proxy.isActive() ? "proxy connect" : "connect");
    if (attempt->proxy.isActive())
        attempt->resolver.async_resolve(attempt->proxy.host, attempt->proxy.port,
                                        handler(attempt, &WebSocketWrapper::onProxyResolve));
    else
        attempt->resolver.async_resolve(attempt->host, attempt->port,
                                        handler(attempt, &WebSocketWrapper::onResolve));
    qDebug() << "end of" << Q_FUNC_INFO;
}

void WebSocketWrapper::armDeadline(const AttemptPtr& a, int ms, const char* step)
{
    a->deadline.expires_at(a->started + std::chrono::milliseconds(ms));
    a->deadline.async_wait([self = shared_from_this(), a, step, ms](error_code ec) {
        self->onDeadline(a, ec, step, ms);
    });
}

// A silent network (no answer to SYN, a stalled proxy or server) must not
// hold an attempt for the kernel's minutes: it fails at its deadline, and the
// owner's next attempt can find the network back.
void WebSocketWrapper::onDeadline(const AttemptPtr& a, error_code ec, const char* step, int ms)
{
    if (ec == asio::error::operation_aborted || a != m_current || a->failed || m_open)
        return;
    if (a->deadline.expiry() > std::chrono::steady_clock::now())
        return;   // re-armed for a later step
    fail(a, step, "no answer within " + std::to_string(ms) + " ms");
}

void WebSocketWrapper::onResolve(const AttemptPtr& a, error_code ec, tcp::resolver::results_type results)
{
    if (proceed(a, ec, "resolve"))
        asio::async_connect(a->socket(), results, handler(a, &WebSocketWrapper::onConnect));
}

void WebSocketWrapper::onConnect(const AttemptPtr& a, error_code ec, tcp::endpoint)
{
    if (!proceed(a, ec, "connect"))
        return;
    armDeadline(a, m_openDeadlineMs, "handshake");
    m_relay->notifyTcpConnected();
    startSslHandshake(a);
}

void WebSocketWrapper::onProxyResolve(const AttemptPtr& a, error_code ec, tcp::resolver::results_type results)
{
    if (proceed(a, ec, "proxy resolve"))
        asio::async_connect(a->socket(), results, handler(a, &WebSocketWrapper::onProxyConnect));
}

void WebSocketWrapper::startSslHandshake(const AttemptPtr& a)
{
    a->stream.next_layer().async_handshake(asio::ssl::stream_base::client,
                                           handler(a, &WebSocketWrapper::onSslHandshake));
}

void WebSocketWrapper::onSslHandshake(const AttemptPtr& a, error_code ec)
{
    if (proceed(a, ec, "ssl"))
        a->stream.async_handshake(hostHeader(a->host, a->port), "/", handler(a, &WebSocketWrapper::onHandshake));
}

void WebSocketWrapper::onHandshake(const AttemptPtr& a, error_code ec)
{
    if (!proceed(a, ec, "ssl_handshake"))
        return;
    a->deadline.cancel();
    m_attempts.exchange(0);
    m_open = true;
    m_relay->notifyConnected();
    continueReading(a);
}

void WebSocketWrapper::startRead(const AttemptPtr& a)
{
    a->stream.async_read(a->readBuffer, handler(a, &WebSocketWrapper::onRead));
}

void WebSocketWrapper::continueReading(const AttemptPtr& a)
{
    if (m_queuedBytes <= kMaxQueuedBytes) {
        startRead(a);
        return;
    }
    a->readPaused = true;
    m_readPaused = true;
    qDebug() << "reading paused:" << m_queuedBytes.load() << "bytes wait";
}

void WebSocketWrapper::messageHandled(std::size_t bytes)
{
    post([bytes](WebSocketWrapper& self) {
        self.m_queuedBytes -= std::min(bytes, self.m_queuedBytes.load());
        const AttemptPtr& a = self.m_current;
        if (!a || !a->readPaused || self.m_queuedBytes > kMaxQueuedBytes)
            return;
        a->readPaused = false;
        self.m_readPaused = false;
        if (self.m_open && !a->closing)
            self.startRead(a);
    });
}

void WebSocketWrapper::onRead(const AttemptPtr& a, error_code ec, std::size_t)
{
    if (a != m_current)
        return;
    if (ec) {
        wipeAndClear(a->readBuffer);
        if (a->closing)
            m_open = false;   // our own close ends the read loop; onClose reports it
        else if (ec == websocket::error::buffer_overflow)
            fail(a, "read", "message larger than " + std::to_string(kMaxMessageBytes) + " bytes");
        else
            fail(a, "read", ec.message(), ec.value());
        return;
    }
    if (a->readBuffer.size() > kMaxMessageBytes) {
        wipeAndClear(a->readBuffer);
        fail(a, "read", "message larger than " + std::to_string(kMaxMessageBytes) + " bytes");
        return;
    }
    m_queuedBytes += a->readBuffer.size();
    const auto message = a->readBuffer.data();
    m_relay->notifyTextMessage(static_cast<const char*>(message.data()), message.size());
    wipeAndClear(a->readBuffer);
    continueReading(a);
}

void WebSocketWrapper::send(std::string text, bool compress)
{
    // Requests carry passkeys and keys: the text is wiped once written or dropped.
    Outgoing message{wipedString(std::move(text)), compress};
    if (!m_open) {
        m_relay->reportError("write", "websocket is not open", 0);
        return;
    }
    post([message](WebSocketWrapper& self) { self.enqueue(message); });
}

void WebSocketWrapper::enqueue(const Outgoing& message)
{
    if (!m_open || !m_current) {
        m_relay->reportError("write", "websocket is not open", 0);
        return;
    }
    m_sendQueue.push_back(message);
    if (m_sendQueue.size() == 1)
        startWrite();
}

void WebSocketWrapper::startWrite()
{
    // One message is written at a time, so the switch holds for this one.
    const Outgoing& front = m_sendQueue.front();
    MessageCompression::setEnabled(m_current->stream, front.compress);
    m_current->stream.async_write(asio::buffer(*front.text), handler(m_current, &WebSocketWrapper::onWrite));
}

void WebSocketWrapper::onWrite(const AttemptPtr& a, error_code ec, std::size_t)
{
    if (a != m_current)
        return;
    if (ec) {
        fail(a, "on_write", ec.message(), ec.value());
        return;
    }
    qDebug() << "Sent";
    m_sendQueue.pop_front();
    if (!m_sendQueue.empty())
        startWrite();
}

void WebSocketWrapper::ping()
{
    post([](WebSocketWrapper& self) {
        const AttemptPtr& a = self.m_current;
        if (!self.m_open || !a) {
            self.m_relay->reportError("on_ping", "websocket is not open", 0);
            return;
        }
        if (a->pingPending || a->closing)
            return;   // one control frame at a time
        a->pingPending = true;
        a->stream.async_ping({}, self.handler(a, &WebSocketWrapper::onPing));
    });
}

void WebSocketWrapper::onPing(const AttemptPtr& a, error_code ec)
{
    a->pingPending = false;
    proceed(a, ec, "on_ping");
}

void WebSocketWrapper::close()
{
    post([](WebSocketWrapper& self) {
        const AttemptPtr& a = self.m_current;
        if (!self.m_open || !a || a->closing)
            return;
        a->closing = true;
        a->stream.async_close(websocket::close_code::normal, self.handler(a, &WebSocketWrapper::onClose));
    });
}

void WebSocketWrapper::onClose(const AttemptPtr& a, error_code ec)
{
    if (a != m_current)
        return;
    m_open = false;
    if (proceed(a, ec, "on_close"))
        m_relay->notifyDisconnected();
}

// ---- proxy handshakes ----

void WebSocketWrapper::writeToProxy(const AttemptPtr& a, std::string message, bool carriesCredentials)
{
    const auto buffer = wipedString(std::move(message));
    asio::async_write(a->socket(), asio::buffer(*buffer),
                      [self = shared_from_this(), buffer, carriesCredentials](error_code, std::size_t written) {
                          if (carriesCredentials)
                              qDebug() << "write to proxy" << written;
                          else
                              qDebug() << "write to proxy" << written << buffer->c_str()
                                       << hexText(*buffer).c_str();
                      });
}

void WebSocketWrapper::readFromProxy(const AttemptPtr& a, std::size_t bytes,
                                     void (WebSocketWrapper::*step)(const AttemptPtr&, error_code, std::size_t))
{
    asio::async_read(a->socket(), a->proxyBuffer, asio::transfer_exactly(bytes), handler(a, step));
}

std::string WebSocketWrapper::takeProxyBytes(Attempt& a, std::size_t bytes)
{
    bytes = std::min(bytes, a.proxyBuffer.size());
    const char* data = static_cast<const char*>(a.proxyBuffer.data().data());
    std::string taken(data, bytes);
    a.proxyBuffer.consume(bytes);
    qDebug() << "proxy reply" << hexText(taken).c_str();
    return taken;
}

void WebSocketWrapper::onProxyConnect(const AttemptPtr& a, error_code ec, tcp::endpoint)
{
    if (!proceed(a, ec, "Proxy connect"))
        return;
    armDeadline(a, m_openDeadlineMs, "proxy handshake");
    const ProxySettings& proxy = a->proxy;
    if (proxy.type == ProxySettings::HttpConnect) {
        // HTTP/1.1 asks for Host in every request; for CONNECT it names the
        // tunnel's end again, port included.
        const std::string name = a->host.find(':') == std::string::npos ? a->host : "[" + a->host + "]";
        std::string request = "CONNECT " + a->host + ":" + a->port + " HTTP/1.1\r\n"
                              "Host: " + name + ":" + a->port + "\r\n"
                              "Proxy-Connection: keep-alive\r\n"
                              "Connection: keep-alive\r\n";
        const bool withCredentials = !proxy.user.empty();
        if (withCredentials) {
            const auto credentials = wipedString(proxy.user + ":" + proxy.password);
            const auto encoded = wipedString(WebSocketHelper::encodeBase64(*credentials));
            request.reserve(request.size() + encoded->size() + 40);
            request += "Proxy-Authorization: Basic ";
            request += *encoded;
            request += "\r\n\r\n";
        } else {
            request += "\r\n";
        }
        asio::async_read_until(a->socket(), a->proxyBuffer, "\r\n\r\n",
                               handler(a, &WebSocketWrapper::onHttpProxyReply));
        writeToProxy(a, std::move(request), withCredentials);
    } else {
        readFromProxy(a, 2, &WebSocketWrapper::onSocksGreetingReply);
        writeToProxy(a, std::string("\x05\x02\x00\x02", 4), false);
    }
}

void WebSocketWrapper::onHttpProxyReply(const AttemptPtr& a, error_code ec, std::size_t)
{
    if (a != m_current)
        return;
    if (ec == asio::error::not_found) {
        fail(a, "proxy read", "reply head longer than " + std::to_string(kMaxProxyReply) + " bytes");
        return;
    }
    if (!proceed(a, ec, "proxy read"))
        return;
    // Bytes after the head belong to nobody: a tunnel speaks only after our
    // TLS hello.
    const HttpResponseHead head(takeProxyBytes(*a, a->proxyBuffer.size()));
    const int status = head.statusCode();
    if (status == 200 || status == 201 || status == 202) {
        startSslHandshake(a);
        return;
    }
    if (status == 407)
        qDebug() << "Proxy-Authenticate:" << head.header("Proxy-Authenticate").c_str();
    fail(a, "proxy error", head.statusText());
}

void WebSocketWrapper::onSocksGreetingReply(const AttemptPtr& a, error_code ec, std::size_t)
{
    if (!proceed(a, ec, "proxy read"))
        return;
    const std::string reply = takeProxyBytes(*a, 2);
    if (reply[0] != 0x05) {
        fail(a, "proxy read", "unknown socks version");
    } else if (reply[1] == 0x00) {
        sendSocksConnect(a);
    } else if (reply[1] == 0x02) {
        const ProxySettings& proxy = a->proxy;
        if (proxy.user.size() > kMaxSocksField || proxy.password.size() > kMaxSocksField) {
            fail(a, "proxy auth", "user name or password longer than 255 bytes");
            return;
        }
        std::string request;
        request.reserve(3 + proxy.user.size() + proxy.password.size());
        request += '\x01';
        request += char(proxy.user.size());
        request += proxy.user;
        request += char(proxy.password.size());
        request += proxy.password;
        readFromProxy(a, 2, &WebSocketWrapper::onSocksAuthReply);
        writeToProxy(a, std::move(request), true);
    } else {
        fail(a, "proxy read", "authorization error");
    }
}

void WebSocketWrapper::onSocksAuthReply(const AttemptPtr& a, error_code ec, std::size_t)
{
    if (!proceed(a, ec, "proxy auth"))
        return;
    const std::string reply = takeProxyBytes(*a, 2);
    if (reply[0] != 0x01)
        fail(a, "proxy auth", "unknown protocol version");
    else if (reply[1] != 0x00)
        fail(a, "proxy auth", "authorization error");
    else
        sendSocksConnect(a);
}

void WebSocketWrapper::sendSocksConnect(const AttemptPtr& a)
{
    if (a->host.empty()) {
        fail(a, "connect to socks", "unknown error");
        return;
    }
    if (a->host.size() > kMaxSocksField) {
        fail(a, "connect to socks", "host name longer than 255 bytes");
        return;
    }
    const int port = parsePort(a->port);
    if (port < 0) {
        fail(a, "connect to socks", "invalid port");
        return;
    }
    std::string request("\x05\x01\x00\x03", 4);
    request += char(a->host.size());
    request += a->host;
    request += char(port >> 8);
    request += char(port & 0xff);
    // Version, reply, reserved, address type and the first address byte
    // (the length for a domain name); the rest depends on the address type.
    readFromProxy(a, 5, &WebSocketWrapper::onSocksConnectReply);
    writeToProxy(a, std::move(request), false);
}

void WebSocketWrapper::onSocksConnectReply(const AttemptPtr& a, error_code ec, std::size_t)
{
    if (!proceed(a, ec, "proxy complete"))
        return;
    const std::string head = takeProxyBytes(*a, 5);
    const auto addressType = static_cast<unsigned char>(head[3]);
    std::size_t remaining = 0;
    switch (addressType) {
    case 0x01: remaining = 3 + 2; break;
    case 0x04: remaining = 15 + 2; break;
    case 0x03: remaining = static_cast<unsigned char>(head[4]) + 2; break;
    default: break;
    }
    if (head[0] != 0x05)
        fail(a, "proxy complete", "malformed reply: unknown socks version");
    else if (head[1] != 0x00)
        fail(a, "proxy complete", "");
    else if (remaining == 0)
        fail(a, "proxy complete", "malformed reply: unknown address type " + std::to_string(addressType));
    else {
        // Keep the first address byte in front of the rest.
        a->proxyBuffer.sputn(head.data() + 3, 2);
        readFromProxy(a, remaining, &WebSocketWrapper::onSocksBoundAddress);
    }
}

void WebSocketWrapper::onSocksBoundAddress(const AttemptPtr& a, error_code ec, std::size_t)
{
    if (!proceed(a, ec, "proxy complete"))
        return;
    const std::string bytes = takeProxyBytes(*a, a->proxyBuffer.size());   // type, address, port
    const auto* raw = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t portAt = bytes.size() - 2;
    std::string address;
    if (raw[0] == 0x01) {
        address = asio::ip::address_v4({raw[1], raw[2], raw[3], raw[4]}).to_string();
    } else if (raw[0] == 0x04) {
        asio::ip::address_v6::bytes_type v6;
        std::copy(raw + 1, raw + 17, v6.begin());
        address = asio::ip::address_v6(v6).to_string();
    } else {
        address = bytes.substr(2, portAt - 2);
    }
    const std::string boundPort = std::to_string((raw[portAt] << 8) | raw[portAt + 1]);
    a->proxy.boundAddress = address;
    a->proxy.boundPort = boundPort;
    {
        std::lock_guard<std::mutex> lock(m_configMutex);
        m_proxy.boundAddress = address;
        m_proxy.boundPort = boundPort;
    }
    startSslHandshake(a);
}
