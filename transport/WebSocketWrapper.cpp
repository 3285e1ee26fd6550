#include "transport/WebSocketWrapper.h"

#include "transport/AddressTrial.h"
#include "transport/MessageCompression.h"
#include "transport/OversizeMessage.h"
#include "transport/WebSocketHelper.h"
#include "transport/WipedText.h"

#include <QDebug>

#include <boost/asio/post.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <openssl/ssl.h>
#include <sodium.h>

#include <algorithm>
#include <chrono>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {
// A read buffer grown past this by a large message lets its memory go once
// the message is handed on, instead of holding it for the connection's life.
constexpr std::size_t kKeptReadBufferBytes = 1024 * 1024;

// A read buffer may hold a secret of the protocol: wiped before it is reused.
void wipeAndClear(beast::flat_buffer& buffer)
{
    const auto bytes = buffer.data();
    if (bytes.size() > 0)
        sodium_memzero(bytes.data(), bytes.size());
    buffer.clear();
    if (buffer.capacity() > kKeptReadBufferBytes)
        buffer.shrink_to_fit();
}
} // namespace

struct WebSocketWrapper::Attempt
{
    Attempt(Strand& strand, asio::ssl::context& sslContext, std::size_t hardLimit,
            const OversizeScanner::Keys& keys)
        : stream(strand, sslContext)
        , deadline(strand)
        , writer(stream, strand)
        // A read asks for room for a whole piece (the inflater for as much as
        // it may write) while the buffer holds up to kMaxMessageBytes.
        , readBuffer(kMaxMessageBytes + kReadPieceBytes + 1)
        , oversize(hardLimit, keys)
    {
    }

    // Replies with keys may still be in the compression windows.
    ~Attempt() { MessageCompression::wipeWindows(stream); }

    tcp::socket& socket() { return beast::get_lowest_layer(stream); }

    ServerStream stream;
    asio::steady_timer deadline;
    unsigned deadlineArmed = 0;       // counts the armings; an older expiry is stale
    OutgoingWriter writer;
    beast::flat_buffer readBuffer;
    OversizeMessage oversize;   // the message being read is too large to keep
    std::string host;
    std::string port;
    ProxySettings proxy;
    NameLookup::Function lookup;
    AddressTrial addresses{kMaxAddresses};   // of the name being connected to
    bool closing = false;
    bool readPaused = false;
    bool failed = false;   // reported once; later completions stay silent
    bool givenUp = false;  // the connection is given up: nothing more is read
};

WebSocketWrapper::WebSocketWrapper(asio::io_context& ioContext, asio::ssl::context& sslContext,
                                   const NameLookup& nameLookup)
    : m_sslContext(sslContext)
    , m_strand(asio::make_strand(ioContext))
    , m_nameLookup(nameLookup)
    , m_relay(new WebSocketHelper)
    , m_incoming(m_relay)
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
    post([bytes](WebSocketWrapper& self) { self.m_incoming.setSpoolLimit(bytes); });
}

void WebSocketWrapper::setHardLimit(std::size_t bytes)
{
    post([bytes](WebSocketWrapper& self) { self.m_hardLimit = bytes; });
}

void WebSocketWrapper::setOversizeKeys(OversizeScanner::Keys keys)
{
    post([keys = std::move(keys)](WebSocketWrapper& self) { self.m_oversizeKeys = keys; });
}

void WebSocketWrapper::setDeadlines(int connectMs, int openMs)
{
    m_connectDeadlineMs = connectMs;
    m_openDeadlineMs = openMs;
}

void WebSocketWrapper::setLookupDeadline(int ms)
{
    m_lookupDeadlineMs = ms;
}

void WebSocketWrapper::setNameLookup(NameLookup::Function lookup)
{
    std::lock_guard<std::mutex> lock(m_configMutex);
    m_lookup = std::move(lookup);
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
    attempt->writer.clear();
    m_open = false;
    disarmDeadline(*attempt);
    error_code ignored;
    attempt->socket().close(ignored);
    m_relay->reportError(tag, message, code);
}

void WebSocketWrapper::endAttempt()
{
    if (!m_current)
        return;
    const AttemptPtr attempt = std::move(m_current);
    attempt->writer.clear();
    const bool wasOpen = m_open.exchange(false);
    if (wasOpen && !attempt->failed) {
        // The server is told that the connection ends on purpose. The close
        // ends this socket in the background (at the answer, or when the
        // wait runs out); the next attempt does not wait for it.
        if (!attempt->closing)
            startClose(attempt);
    } else {
        disarmDeadline(*attempt);
        error_code ec;
        if (attempt->socket().is_open()) {
            attempt->socket().shutdown(tcp::socket::shutdown_both, ec);
            attempt->socket().close(ec);
            if (ec)
                qDebug() << "close:" << ec.message().c_str();
        }
    }
    if (wasOpen)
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
        if (self && kind == websocket::frame_type::pong && self->m_current.get() == raw) {
            self->m_heard.note();
            self->m_relay->notifyPong();
        }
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
    m_current = std::make_shared<Attempt>(m_strand, m_sslContext, m_hardLimit, m_oversizeKeys);
    const AttemptPtr attempt = m_current;
    {
        std::lock_guard<std::mutex> lock(m_configMutex);
        attempt->host = m_host;
        attempt->port = m_port;
        attempt->proxy = m_proxy;
        attempt->lookup = m_lookup;
    }
    configureStream(*attempt);
    if (attempt->proxy.isActive())
        startLookup(attempt, attempt->proxy.host, attempt->proxy.port);
    else
        startLookup(attempt, attempt->host, attempt->port);
    qDebug() << "end of" << Q_FUNC_INFO;
}

void WebSocketWrapper::armDeadline(const AttemptPtr& a, int ms, Step step)
{
    const unsigned armed = ++a->deadlineArmed;
    a->deadline.expires_after(std::chrono::milliseconds(ms));
    a->deadline.async_wait([self = shared_from_this(), a, step, ms, armed](error_code ec) {
        self->onDeadline(a, ec, step, ms, armed);
    });
}

void WebSocketWrapper::disarmDeadline(Attempt& a)
{
    ++a.deadlineArmed;   // an expiry already on its way is stale now
    a.deadline.cancel();
}

// A silent network (no answer to SYN, a stalled proxy or server, a dead name
// server) must not hold an attempt for the kernel's minutes: a silent address
// gives way to the next one, and an attempt with nothing left to try fails,
// so that the owner's next attempt can find the network back.
void WebSocketWrapper::onDeadline(const AttemptPtr& a, error_code ec, Step step, int ms, unsigned armed)
{
    if (ec == asio::error::operation_aborted || armed != a->deadlineArmed)
        return;
    if (step == Step::Close) {
        hangUp(a);
        return;
    }
    if (a != m_current || a->failed || m_open)
        return;
    const std::string late = "no answer within " + std::to_string(ms) + " ms";
    const bool viaProxy = a->proxy.isActive();
    switch (step) {
    case Step::Lookup:
        fail(a, viaProxy ? "proxy resolve" : "resolve", late);
        break;
    case Step::Connect:
        a->addresses.missed(late);
        tryNextAddress(a);
        break;
    case Step::Handshake:
        fail(a, viaProxy ? "proxy handshake" : "handshake", late);
        break;
    case Step::Close:
        break;
    }
}

void WebSocketWrapper::startLookup(const AttemptPtr& a, const std::string& host, const std::string& port)
{
    armDeadline(a, m_lookupDeadlineMs, Step::Lookup);
    // The answer comes on the lookup's thread: it travels on through the I/O
    // context (alive while the lookup's gate is open), and holds neither the
    // connection nor the attempt until it gets there.
    asio::io_context* context = &m_strand.get_inner_executor().context();
    const std::weak_ptr<WebSocketWrapper> weakSelf = weak_from_this();
    const std::weak_ptr<Attempt> weakAttempt = a;
    m_nameLookup.start(a->lookup, host, port, [context, weakSelf, weakAttempt](const NameLookup::Answer& answer) {
        asio::post(*context, [weakSelf, weakAttempt, answer] {
            const auto self = weakSelf.lock();
            const auto attempt = weakAttempt.lock();
            if (self && attempt)
                self->post([attempt, answer](WebSocketWrapper& wrapper) { wrapper.onLookup(attempt, answer); });
        });
    });
}

void WebSocketWrapper::onLookup(const AttemptPtr& a, const NameLookup::Answer& answer)
{
    if (a != m_current || a->failed)
        return;
    const char* tag = a->proxy.isActive() ? "proxy resolve" : "resolve";
    if (!answer.error.empty()) {
        fail(a, tag, answer.error, answer.code);
        return;
    }
    if (answer.addresses.empty()) {
        fail(a, tag, "the name has no address");
        return;
    }
    a->addresses.start(answer.addresses);
    tryNextAddress(a);
}

void WebSocketWrapper::tryNextAddress(const AttemptPtr& a)
{
    if (a->addresses.exhausted()) {
        fail(a, a->proxy.isActive() ? "Proxy connect" : "connect", a->addresses.failureText());
        return;
    }
    const tcp::endpoint endpoint = a->addresses.next();
    const std::size_t address = a->addresses.current();
    error_code ec;
    a->socket().close(ec);
    a->socket().open(endpoint.protocol(), ec);
    if (ec) {   // e.g. a kind of address this machine has no stack for
        a->addresses.missed(ec.message());
        tryNextAddress(a);
        return;
    }
    armDeadline(a, m_connectDeadlineMs, Step::Connect);
    a->socket().async_connect(endpoint, [self = shared_from_this(), a, address](error_code connected) {
        self->onConnect(a, address, connected);
    });
}

void WebSocketWrapper::onConnect(const AttemptPtr& a, std::size_t address, error_code ec)
{
    // A completion for an address given up on already is stale.
    if (a != m_current || a->failed || address != a->addresses.current())
        return;
    if (ec) {
        a->addresses.missed(ec.message());
        tryNextAddress(a);
        return;
    }
    if (a->proxy.isActive())
        onProxyConnected(a);
    else
        onServerConnected(a);
}

void WebSocketWrapper::onServerConnected(const AttemptPtr& a)
{
    armDeadline(a, m_openDeadlineMs, Step::Handshake);
    m_relay->notifyTcpConnected();
    startSslHandshake(a);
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
    disarmDeadline(*a);
    m_attempts.exchange(0);
    m_open = true;
    m_relay->notifyConnected();
    continueReading(a);
}

void WebSocketWrapper::startRead(const AttemptPtr& a)
{
    a->stream.async_read_some(a->readBuffer, kReadPieceBytes, handler(a, &WebSocketWrapper::onRead));
}

void WebSocketWrapper::continueReading(const AttemptPtr& a)
{
    if (m_incoming.hasRoom()) {
        startRead(a);
        return;
    }
    a->readPaused = true;
    m_readPaused = true;
    qDebug() << "reading paused:" << m_incoming.queuedBytes() << "bytes wait," << m_incoming.spooledBytes()
             << "in the spool";
}

void WebSocketWrapper::messageHandled(std::size_t bytes)
{
    post([bytes](WebSocketWrapper& self) {
        self.m_incoming.handled(bytes);
        const AttemptPtr& a = self.m_current;
        if (!a || !a->readPaused || !self.m_incoming.hasRoom())
            return;
        a->readPaused = false;
        self.m_readPaused = false;
        if (self.m_open && !a->closing)
            self.startRead(a);
    });
}

void WebSocketWrapper::deliver(const char* data, std::size_t size, IncomingQueue::Kind kind)
{
    std::string error;
    if (!m_incoming.deliver(data, size, kind, error) && m_current)
        fail(m_current, "read", "a received message could not wait: " + error);
}

std::int64_t WebSocketWrapper::msSinceHeard() const
{
    return m_heard.msSince();
}

void WebSocketWrapper::onRead(const AttemptPtr& a, error_code ec, std::size_t)
{
    if (a != m_current || a->givenUp) {   // a replaced connection, closing, or one given up
        wipeAndClear(a->readBuffer);
        return;
    }
    if (ec) {
        wipeAndClear(a->readBuffer);
        if (a->closing)
            m_open = false;   // our own close ends the read loop; onClose reports it
        else
            fail(a, "read", ec.message(), ec.value());
        return;
    }
    m_heard.note();
    if ((a->oversize.isActive() || a->readBuffer.size() > kMaxMessageBytes) && !discard(a))
        return;
    if (!a->stream.is_message_done()) {
        // How far the message has come, and what its current frame still
        // announces (the library's hint for the next read: at least 1).
        const std::size_t received = a->readBuffer.size() + a->oversize.bytes();
        m_relay->notifyReceiving(qint64(received), qint64(a->stream.read_size_hint(1)));
        startRead(a);   // the rest of the message: reading pauses only between messages
        return;
    }
    if (a->oversize.isActive()) {
        qInfo() << "A message of" << a->oversize.bytes() << "bytes was larger than" << kMaxMessageBytes
                << "and not kept";
        handOver(*a, false);
    } else {
        const auto message = a->readBuffer.data();
        deliver(static_cast<const char*>(message.data()), message.size());
        wipeAndClear(a->readBuffer);
    }
    if (a == m_current && !a->failed)
        continueReading(a);
}

// The message read so far is past kMaxMessageBytes: what the buffer holds is
// scanned and dropped, and so is every later piece, so that the buffer never
// fills and the connection reads on to the message's end.
bool WebSocketWrapper::discard(const AttemptPtr& a)
{
    const auto piece = a->readBuffer.data();
    const bool withinLimit = a->oversize.take(static_cast<const char*>(piece.data()), piece.size());
    wipeAndClear(a->readBuffer);
    if (withinLimit)
        return true;
    cutShort(*a);   // ahead of the error
    fail(a, "read", endlessText(a->oversize.hardLimit()));
    return false;
}

void WebSocketWrapper::cutShort(Attempt& a)
{
    const auto piece = a.readBuffer.data();
    if (piece.size() > 0)
        a.oversize.take(static_cast<const char*>(piece.data()), piece.size());
    wipeAndClear(a.readBuffer);
    handOver(a, true);
}

void WebSocketWrapper::cutArriving()
{
    post([](WebSocketWrapper& self) {
        const AttemptPtr& a = self.m_current;
        if (!a || a->failed || !self.m_open || (!a->oversize.isActive() && a->readBuffer.size() == 0))
            return;
        qInfo() << "A message was given up after" << a->readBuffer.size() + a->oversize.bytes() << "bytes";
        a->givenUp = true;
        self.cutShort(*a);
    });
}

void WebSocketWrapper::handOver(Attempt& a, bool cutShort)
{
    const QByteArray summary = a.oversize.handOver(cutShort);
    deliver(summary.constData(), std::size_t(summary.size()), IncomingQueue::Kind::TooLarge);
}

void WebSocketWrapper::send(std::string text, bool compress, quint64 frame)
{
    // Requests carry passkeys and keys: the text is wiped once written or dropped.
    OutgoingWriter::Message message{WipedText::make(std::move(text)), compress, 0, frame};
    if (!m_open) {
        m_relay->reportError("write", "websocket is not open", 0);
        return;
    }
    post([message](WebSocketWrapper& self) {
        const AttemptPtr& a = self.m_current;
        if (!self.m_open || !a) {
            self.m_relay->reportError("write", "websocket is not open", 0);
            return;
        }
        a->writer.enqueue(message, self.writerLink(a));
    });
}

OutgoingWriter::Link WebSocketWrapper::writerLink(const AttemptPtr& a)
{
    const auto self = shared_from_this();
    OutgoingWriter::Link link;
    link.writes = [self, a] { return a == self->m_current && !a->failed && !a->closing; };
    link.proceed = [self, a](const error_code& ec, const char* tag) { return self->proceed(a, ec, tag); };
    link.sending = [self](qint64 sent, qint64 unsent, quint64 first, quint64 last) {
        self->m_relay->notifySending(sent, unsent, first, last);
    };
    return link;
}

void WebSocketWrapper::ping()
{
    post([](WebSocketWrapper& self) {
        const AttemptPtr& a = self.m_current;
        if (!self.m_open || !a) {
            self.m_relay->reportError("on_ping", "websocket is not open", 0);
            return;
        }
        if (!a->closing)   // no ping behind our close frame
            a->writer.ping(self.writerLink(a));
    });
}

void WebSocketWrapper::close()
{
    post([](WebSocketWrapper& self) {
        const AttemptPtr& a = self.m_current;
        if (!self.m_open || !a || a->closing || a->failed)
            return;
        self.startClose(a);
    });
}

void WebSocketWrapper::startClose(const AttemptPtr& a)
{
    a->closing = true;
    armDeadline(a, kCloseWaitMs, Step::Close);
    a->stream.async_close(websocket::close_code::normal, handler(a, &WebSocketWrapper::onClose));
}

void WebSocketWrapper::onClose(const AttemptPtr& a, error_code ec)
{
    disarmDeadline(*a);
    if (a != m_current || a->failed) {
        // A replaced connection's goodbye is done, or came too late.
        error_code ignored;
        a->socket().close(ignored);
        return;
    }
    m_open = false;
    if (proceed(a, ec, "on_close"))
        m_relay->notifyDisconnected();
}

void WebSocketWrapper::hangUp(const AttemptPtr& a)
{
    qDebug() << "no answer to the close frame within" << kCloseWaitMs << "ms: hanging up";
    error_code ignored;
    a->socket().close(ignored);
    if (a != m_current || a->failed)
        return;
    a->failed = true;   // what the close still completes with stays silent
    a->writer.clear();
    if (m_open.exchange(false))
        m_relay->notifyDisconnected();
}

void WebSocketWrapper::onProxyConnected(const AttemptPtr& a)
{
    armDeadline(a, m_openDeadlineMs, Step::Handshake);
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
