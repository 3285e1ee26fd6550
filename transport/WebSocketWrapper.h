#pragma once

#include "transport/IncomingSpool.h"
#include "transport/ProxyHandshake.h"
#include "transport/ProxySettings.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

class WebSocketHelper;

// One connection to the server: a websocket over TLS 1.2 over TCP, optionally
// through an HTTP CONNECT or SOCKS5 proxy. Every network step runs
// asynchronously on the I/O context; the public functions may be called from
// any thread and hand their work to the object's strand. Results leave the
// object only through its relay.
//
// Each attempt gets a fresh socket/TLS/websocket stack; a new attempt closes
// the previous one, whose late completions are then ignored.
class WebSocketWrapper : public std::enable_shared_from_this<WebSocketWrapper>
{
public:
    // Largest message accepted from the server (after inflation); a larger
    // one ends the connection with an error.
    static constexpr std::size_t kMaxMessageBytes = 8 * 1024 * 1024;
    // The error text of such a message, as the relay reports it.
    static std::string tooLargeText() { return "message larger than " + std::to_string(kMaxMessageBytes) + " bytes"; }
    // Received messages are handed to the receiving thread while no more
    // than this many bytes wait there; later ones wait in a spool on disk,
    // so that reading goes on and the server's pings are answered in time
    // however far the receiver is behind. Reading pauses only while the
    // spool holds more than kMaxSpoolBytes.
    static constexpr std::size_t kMaxQueuedBytes = 4 * 1024 * 1024;
    static constexpr std::size_t kMaxSpoolBytes = std::size_t(2) * 1024 * 1024 * 1024;
    // Deadlines of an attempt, counted from its start: the TCP connection
    // (to the server or the proxy, name resolution included) and the whole
    // way to an open websocket (proxy, TLS and websocket handshakes).
    static constexpr int kConnectDeadlineMs = 5000;
    static constexpr int kOpenDeadlineMs = 10000;

    // The handshake's Host value: the port is named unless it is 443.
    static std::string hostHeader(const std::string& host, const std::string& port);

    WebSocketWrapper(boost::asio::io_context& ioContext, boost::asio::ssl::context& sslContext);
    ~WebSocketWrapper();
    WebSocketWrapper(const WebSocketWrapper&) = delete;
    WebSocketWrapper& operator=(const WebSocketWrapper&) = delete;

    void connect(const std::string& host, const std::string& port);
    void reconnect();
    void setProxy(const ProxySettings& proxy);
    ProxySettings proxy() const;
    // Other deadlines for the attempts started from now on (tests).
    void setDeadlines(int connectMs, int openMs);
    // Queues one text message. compress false: sent uncompressed even when
    // permessage-deflate is on, so that its text (a secret) stays out of the
    // compressor's window.
    void send(std::string text, bool compress = true);
    void ping();
    void close();
    // Ends the current attempt without reporting anything but a lost open
    // connection; used when the owner drops this object.
    void shutdown();

    // The receiver has handled a message of `bytes` (as given by the relay's
    // textMessageReceived); a paused read resumes once little enough waits.
    void messageHandled(std::size_t bytes);
    std::size_t queuedBytes() const { return m_queuedBytes; }
    bool isReadingPaused() const { return m_readPaused; }
    // Another spool limit (tests; 0: reading pauses as soon as the
    // receiver is behind).
    void setSpoolLimit(std::size_t bytes);

    void resetAttempts();
    int attempts() const;
    WebSocketHelper* relay() const { return m_relay; }
    bool isOpen() const { return m_open; }

private:
    struct Attempt;
    using AttemptPtr = std::shared_ptr<Attempt>;
    using Strand = boost::asio::strand<boost::asio::io_context::executor_type>;
    using error_code = boost::system::error_code;
    using tcp = boost::asio::ip::tcp;

    template <typename... Args>
    auto handler(const AttemptPtr& attempt, void (WebSocketWrapper::*step)(const AttemptPtr&, Args...));
    template <typename Function>
    void post(Function&& function);

    // Current attempt still running and no error: true. Otherwise reports the
    // error (for the current attempt only) and ends it.
    bool proceed(const AttemptPtr& attempt, const error_code& ec, const char* tag);
    void fail(const AttemptPtr& attempt, const std::string& tag, const std::string& message, int code = 0);
    void startAttempt();
    void endAttempt();
    // Arms the attempt's deadline to `ms` after its start.
    void armDeadline(const AttemptPtr& a, int ms, const char* step);
    void onDeadline(const AttemptPtr& a, error_code ec, const char* step, int ms);
    void configureStream(Attempt& attempt);

    void onResolve(const AttemptPtr& a, error_code ec, tcp::resolver::results_type results);
    void onConnect(const AttemptPtr& a, error_code ec, tcp::endpoint endpoint);
    void onProxyResolve(const AttemptPtr& a, error_code ec, tcp::resolver::results_type results);
    void onProxyConnect(const AttemptPtr& a, error_code ec, tcp::endpoint endpoint);
    void startSslHandshake(const AttemptPtr& a);
    void onSslHandshake(const AttemptPtr& a, error_code ec);
    void onHandshake(const AttemptPtr& a, error_code ec);
    void startRead(const AttemptPtr& a);
    // Reads on unless too much waits for the receiver.
    void continueReading(const AttemptPtr& a);
    void deliver(const char* data, std::size_t size);
    void deliverSpooled();
    void onRead(const AttemptPtr& a, error_code ec, std::size_t bytes);
    struct Outgoing
    {
        std::shared_ptr<std::string> text;
        bool compress = true;
    };
    void enqueue(const Outgoing& message);
    void startWrite();
    void onWrite(const AttemptPtr& a, error_code ec, std::size_t bytes);
    void onPing(const AttemptPtr& a, error_code ec);
    void onClose(const AttemptPtr& a, error_code ec);

    void onTunnel(const AttemptPtr& a, const ProxyHandshake::Outcome& outcome);

    boost::asio::ssl::context& m_sslContext;
    Strand m_strand;

    mutable std::mutex m_configMutex;   // m_host, m_port, m_proxy
    std::string m_host;
    std::string m_port;
    ProxySettings m_proxy;

    WebSocketHelper* m_relay;
    AttemptPtr m_current;                                // strand only
    std::deque<Outgoing> m_sendQueue;                    // strand only
    std::atomic<bool> m_open{false};
    std::atomic<std::size_t> m_queuedBytes{0};   // written on the strand only
    std::atomic<bool> m_readPaused{false};       // written on the strand only
    IncomingSpool m_spool;                       // strand only
    std::size_t m_spoolLimit = kMaxSpoolBytes;   // strand only
    std::atomic<int> m_attempts{0};
    std::atomic<int> m_connectDeadlineMs{kConnectDeadlineMs};
    std::atomic<int> m_openDeadlineMs{kOpenDeadlineMs};
};
