#include "transport/WebSocketWrapper.h"

#include "transport/MessageCompression.h"
#include "transport/WebSocketHelper.h"
#include "transport/WipedText.h"

#include <QDebug>

#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/ssl/stream.hpp>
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
// A read buffer may hold a secret of the protocol: wiped before it is reused.
void wipeAndClear(beast::flat_buffer& buffer)
{
    const auto bytes = buffer.data();
    if (bytes.size() > 0)
        sodium_memzero(bytes.data(), bytes.size());
    buffer.clear();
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

void WebSocketWrapper::setSpoolLimit(std::size_t bytes)
{
    post([bytes](WebSocketWrapper& self) { self.m_spoolLimit = bytes; });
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
    if (m_spool.bytes() <= m_spoolLimit) {
        startRead(a);
        return;
    }
    a->readPaused = true;
    m_readPaused = true;
    qDebug() << "reading paused:" << m_queuedBytes.load() << "bytes wait," << m_spool.bytes() << "in the spool";
}

void WebSocketWrapper::messageHandled(std::size_t bytes)
{
    post([bytes](WebSocketWrapper& self) {
        self.m_queuedBytes -= std::min(bytes, self.m_queuedBytes.load());
        self.deliverSpooled();
        const AttemptPtr& a = self.m_current;
        if (!a || !a->readPaused || self.m_spool.bytes() > self.m_spoolLimit)
            return;
        a->readPaused = false;
        self.m_readPaused = false;
        if (self.m_open && !a->closing)
            self.startRead(a);
    });
}

// Hands a message to the receiver while little waits for it; otherwise it
// waits in the spool, behind those already there.
void WebSocketWrapper::deliver(const char* data, std::size_t size)
{
    if (m_spool.isEmpty() && m_queuedBytes <= kMaxQueuedBytes) {
        m_queuedBytes += size;
        m_relay->notifyTextMessage(data, size);
        return;
    }
    std::string error;
    if (!m_spool.append(data, size, error) && m_current)
        fail(m_current, "read", "a received message could not wait: " + error);
}

void WebSocketWrapper::deliverSpooled()
{
    while (!m_spool.isEmpty() && m_queuedBytes <= kMaxQueuedBytes) {
        std::string message;
        std::string error;
        const bool taken = m_spool.takeFirst(message, error);
        if (taken) {
            m_queuedBytes += message.size();
            m_relay->notifyTextMessage(message.data(), message.size());
        }
        if (!message.empty())
            sodium_memzero(&message[0], message.size());
        if (!taken) {
            m_relay->reportError("read", "a received message was lost: " + error, 0);
            return;
        }
    }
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
            fail(a, "read", tooLargeText());
        else
            fail(a, "read", ec.message(), ec.value());
        return;
    }
    if (a->readBuffer.size() > kMaxMessageBytes) {
        wipeAndClear(a->readBuffer);
        fail(a, "read", tooLargeText());
        return;
    }
    const auto message = a->readBuffer.data();
    deliver(static_cast<const char*>(message.data()), message.size());
    wipeAndClear(a->readBuffer);
    if (a == m_current && !a->failed)
        continueReading(a);
}

void WebSocketWrapper::send(std::string text, bool compress)
{
    // Requests carry passkeys and keys: the text is wiped once written or dropped.
    Outgoing message{WipedText::make(std::move(text)), compress};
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

void WebSocketWrapper::onProxyConnect(const AttemptPtr& a, error_code ec, tcp::endpoint)
{
    if (!proceed(a, ec, "Proxy connect"))
        return;
    armDeadline(a, m_openDeadlineMs, "proxy handshake");
    const auto tunnel = std::make_shared<ProxyHandshake>(
        a->socket(), a, a->proxy, a->host, a->port,
        [self = shared_from_this(), a](const ProxyHandshake::Outcome& outcome) { self->onTunnel(a, outcome); });
    tunnel->start();
}

void WebSocketWrapper::onTunnel(const AttemptPtr& a, const ProxyHandshake::Outcome& outcome)
{
    if (a != m_current || a->failed)
        return;
    if (!outcome.tag.empty()) {
        fail(a, outcome.tag, outcome.message, outcome.code);
        return;
    }
    a->proxy = outcome.proxy;
    if (!outcome.proxy.boundAddress.empty()) {
        std::lock_guard<std::mutex> lock(m_configMutex);
        m_proxy.boundAddress = outcome.proxy.boundAddress;
        m_proxy.boundPort = outcome.proxy.boundPort;
    }
    startSslHandshake(a);
}
