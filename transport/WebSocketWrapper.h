#pragma once

#include "core/MessageLimits.h"
#include "transport/IncomingQueue.h"
#include "transport/LastHeard.h"
#include "transport/NameLookup.h"
#include "transport/OutgoingWriter.h"
#include "transport/OversizeScanner.h"
#include "transport/ProxyHandshake.h"
#include "transport/ProxySettings.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class WebSocketHelper;

// One connection to the server: a websocket over TLS 1.2 over TCP, optionally
// through an HTTP CONNECT or SOCKS5 proxy. Every network step runs
// asynchronously on the I/O context; the public functions may be called from
// any thread and hand their work to the object's strand. Results leave the
// object only through its relay.
//
// Each attempt gets a fresh socket/TLS/websocket stack; a new attempt closes
// the previous one, whose late completions are then ignored. An attempt looks
// the name up, then tries its addresses one after the other, each with a
// deadline of its own, until one takes the TCP connection.
class WebSocketWrapper : public std::enable_shared_from_this<WebSocketWrapper>
{
public:
    // Largest message handed to the receiver (after inflation). A larger one
    // is read to its end without being kept: what it was (the reply to which
    // request, which push, the ids of its items and their sizes) is learned
    // from its own bytes (OversizeScanner) and handed on instead of it.
    static constexpr std::size_t kMaxMessageBytes = MessageLimits::kFrameBytes;
    // A message still going on past this many bytes ends the connection
    // with an error; what was read of it (OversizeScanner::summary, cut
    // short) is handed on first.
    static constexpr std::size_t kMaxDiscardedBytes = MessageLimits::kHardBytes;
    // The error text of such a message, as the relay reports it.
    static std::string endlessText(std::size_t limit = kMaxDiscardedBytes)
    {
        return "message larger than " + std::to_string(limit) + " bytes";
    }
    // Received messages go to the receiving thread through an IncomingQueue.
    static constexpr std::size_t kMaxQueuedBytes = IncomingQueue::kMaxQueuedBytes;
    static constexpr std::size_t kMaxSpoolBytes = IncomingQueue::kMaxSpoolBytes;
    // A message is read in pieces of at most this many bytes; each piece of
    // an unfinished one tells the relay that the server is sending, so that a
    // large message arriving over a slow link does not read as a dead one.
    static constexpr std::size_t kReadPieceBytes = 64 * 1024;
    // A message is written in frames of at most this many bytes, and while
    // bytes of ours wait to go out the relay is told every kSendWatchMs how
    // many have left (OutgoingWriter). A ping goes out between two frames.
    static constexpr std::size_t kWritePieceBytes = OutgoingWriter::kPieceBytes;
    static constexpr int kSendWatchMs = OutgoingWriter::kWatchMs;
    // Deadlines of an attempt. The name lookup gets as long as the system's
    // resolver may take (5 s for each of two tries at each of three name
    // servers); each address of the name (of the server or the proxy) gets
    // kConnectDeadlineMs for its TCP connection, and at most kMaxAddresses
    // are tried; once a TCP connection stands, the proxy, TLS and websocket
    // handshakes get kOpenDeadlineMs together. So an attempt ends within
    // kLookupDeadlineMs + kMaxAddresses * kConnectDeadlineMs + kOpenDeadlineMs.
    static constexpr int kLookupDeadlineMs = 30000;
    static constexpr int kConnectDeadlineMs = 5000;
    static constexpr int kOpenDeadlineMs = 10000;
    static constexpr std::size_t kMaxAddresses = 6;
    // A connection closed on purpose says goodbye with a close frame and
    // waits this long for the server's answer before it hangs up.
    static constexpr int kCloseWaitMs = 2000;

    // The handshake's Host value: the port is named unless it is 443.
    static std::string hostHeader(const std::string& host, const std::string& port);

    // nameLookup: shared with the owner, who closes it before the I/O
    // context goes.
    WebSocketWrapper(boost::asio::io_context& ioContext, boost::asio::ssl::context& sslContext,
                     const NameLookup& nameLookup);
    ~WebSocketWrapper();
    WebSocketWrapper(const WebSocketWrapper&) = delete;
    WebSocketWrapper& operator=(const WebSocketWrapper&) = delete;

    void connect(const std::string& host, const std::string& port);
    void reconnect();
    void setProxy(const ProxySettings& proxy);
    ProxySettings proxy() const;
    // Other deadlines for the attempts started from now on (tests).
    void setDeadlines(int connectMs, int openMs);
    void setLookupDeadline(int ms);
    // Another name lookup in place of the system's, from the next attempt on
    // (tests; an empty function: the system's again).
    void setNameLookup(NameLookup::Function lookup);
    // Queues one text message. compress false: sent uncompressed even when
    // permessage-deflate is on, so that its text (a secret) stays out of the
    // compressor's window. frame: the message's number, which the relay's
    // sending reports name.
    void send(std::string text, bool compress = true, quint64 frame = 0);
    void ping();
    // The connection is given up while a message may be arriving: what came
    // of it is handed on cut short (as at the hard limit), ahead of what the
    // end of the connection reports. Nothing when none is arriving.
    void cutArriving();
    // Closes an open websocket with a close frame (code 1000); nothing when
    // none is open. The connection ends at the server's answer, or after
    // kCloseWaitMs without one.
    void close();
    // Ends the current attempt without reporting anything but a lost open
    // connection (closed as by close, in the background); used when the
    // owner drops this object.
    void shutdown();

    // The receiver has handled a message of `bytes` (as given by the relay's
    // textMessageReceived); a paused read resumes once little enough waits.
    void messageHandled(std::size_t bytes);
    std::size_t queuedBytes() const { return m_incoming.queuedBytes(); }
    bool isReadingPaused() const { return m_readPaused; }
    // Another spool limit (tests; 0: reading pauses as soon as the
    // receiver is behind).
    void setSpoolLimit(std::size_t bytes);
    // Another hard limit for the messages read from now on (tests).
    void setHardLimit(std::size_t bytes);
    // What is learned of a message too large to keep, from the next
    // connection attempt on: the members of the owner's protocol that tell
    // what the message was.
    void setOversizeKeys(OversizeScanner::Keys keys);

    void resetAttempts();
    int attempts() const;
    WebSocketHelper* relay() const { return m_relay; }
    bool isOpen() const { return m_open; }
    // Milliseconds since the server was last heard from (a piece of a
    // message or a pong), whether or not the receiving thread has seen it yet.
    std::int64_t msSinceHeard() const;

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
    // What an attempt's deadline bounds when it is armed.
    enum class Step { Lookup, Connect, Handshake, Close };
    // Arms the attempt's deadline to `ms` from now; a deadline armed before
    // is forgotten.
    void armDeadline(const AttemptPtr& a, int ms, Step step);
    void disarmDeadline(Attempt& a);
    void onDeadline(const AttemptPtr& a, error_code ec, Step step, int ms, unsigned armed);
    void configureStream(Attempt& attempt);

    void startLookup(const AttemptPtr& a, const std::string& host, const std::string& port);
    void onLookup(const AttemptPtr& a, const NameLookup::Answer& answer);
    // Connects to the next address of the name, or fails the attempt with
    // every address tried and why each one failed.
    void tryNextAddress(const AttemptPtr& a);
    void onConnect(const AttemptPtr& a, std::size_t address, error_code ec);
    void onServerConnected(const AttemptPtr& a);
    void onProxyConnected(const AttemptPtr& a);
    void startSslHandshake(const AttemptPtr& a);
    void onSslHandshake(const AttemptPtr& a, error_code ec);
    void onHandshake(const AttemptPtr& a, error_code ec);
    void startRead(const AttemptPtr& a);
    // Reads on unless too much waits for the receiver.
    void continueReading(const AttemptPtr& a);
    // Hands a message (or what one too large was) to the receiver.
    void deliver(const char* data, std::size_t size, IncomingQueue::Kind kind = IncomingQueue::Kind::Text);
    // Reads a message too large to keep on to its end; false when it ended the connection.
    bool discard(const AttemptPtr& a);
    // What the message too large to keep was goes to the receiver in its place.
    void handOver(Attempt& a, bool cutShort);
    // The message being read is read no further: what the buffer holds of
    // it is scanned, and what it was goes to the receiver, cut short. The
    // one road of a message cut, at the hard limit or given up.
    void cutShort(Attempt& a);
    void onRead(const AttemptPtr& a, error_code ec, std::size_t bytes);
    // What the attempt's writer asks of the attempt; its steps hold it, and
    // with it this object and the attempt.
    OutgoingWriter::Link writerLink(const AttemptPtr& a);
    // Sends the close frame of an open websocket; the close wait is armed.
    void startClose(const AttemptPtr& a);
    void onClose(const AttemptPtr& a, error_code ec);
    // Ends a closing connection whose server did not answer in time.
    void hangUp(const AttemptPtr& a);

    void onTunnel(const AttemptPtr& a, const ProxyHandshake::Outcome& outcome);

    boost::asio::ssl::context& m_sslContext;
    Strand m_strand;
    NameLookup m_nameLookup;

    mutable std::mutex m_configMutex;   // m_host, m_port, m_proxy, m_lookup
    std::string m_host;
    std::string m_port;
    ProxySettings m_proxy;
    NameLookup::Function m_lookup;

    WebSocketHelper* m_relay;
    AttemptPtr m_current;                                // strand only
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_readPaused{false};       // written on the strand only
    IncomingQueue m_incoming;                    // strand only
    std::size_t m_hardLimit = kMaxDiscardedBytes;   // strand only
    OversizeScanner::Keys m_oversizeKeys;           // strand only
    std::atomic<int> m_attempts{0};
    LastHeard m_heard;
    std::atomic<int> m_lookupDeadlineMs{kLookupDeadlineMs};
    std::atomic<int> m_connectDeadlineMs{kConnectDeadlineMs};
    std::atomic<int> m_openDeadlineMs{kOpenDeadlineMs};
};
