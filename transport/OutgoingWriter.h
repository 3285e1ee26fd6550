#pragma once

#include "transport/MessageCompression.h"
#include "transport/OutgoingBytes.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>

// The write loop of one connection's stream: our messages, one at a time in
// the order given, cut into frames of at most kPieceBytes so that a ping can
// go out between two of them, and while bytes of ours wait to go out (in
// the write queue or in the system's send queue) the connection is told
// every kWatchMs how many have left (OutgoingBytes): a large message leaving
// over a slow link keeps the server from reading a ping behind it, and its
// bytes show that the link is alive. Used on the connection's strand only.
//
// The writer does not hold its connection: each step is given a Link, which
// the step's completion holds until it runs, and with it the connection and
// the stream this writer belongs to.
class OutgoingWriter
{
public:
    static constexpr std::size_t kPieceBytes = 64 * 1024;
    static constexpr int kWatchMs = 200;

    using Strand = boost::asio::strand<boost::asio::io_context::executor_type>;
    using error_code = boost::system::error_code;

    struct Message
    {
        std::shared_ptr<std::string> text;
        bool compress = true;
        std::size_t written = 0;   // handed to the socket so far
        quint64 frame = 0;         // its number, in the order queued
    };

    // What the writer asks of and tells its connection.
    struct Link
    {
        // The connection still writes: neither replaced, failed nor closing.
        std::function<bool()> writes;
        // A step completed: true when the connection goes on; an error ends
        // it, reported under `tag`.
        std::function<bool(const error_code& ec, const char* tag)> proceed;
        // Bytes of ours that have left since they began to go out, and how
        // many still wait (0: all have left), of the messages numbered
        // `first` to `last` (those written since the watch began).
        std::function<void(qint64 sent, qint64 unsent, quint64 first, quint64 last)> sending;
    };

    OutgoingWriter(ServerStream& stream, Strand& strand);

    // Queues a message, and writes it when nothing is being written.
    void enqueue(const Message& message, const Link& link);
    // Drops what waits to be written; what is being written completes silently.
    void clear() { m_queue.clear(); }
    // Sends a ping unless one is on its way already: one control frame at a time.
    void ping(const Link& link);

private:
    void startWrite(const Link& link);
    void onWrite(const Link& link, const error_code& ec, std::size_t bytes);
    // Reports the bytes of ours still going out, every kWatchMs until all have left.
    void watchSending(const Link& link);
    qint64 unsentInSystem();

    ServerStream& m_stream;
    std::deque<Message> m_queue;
    boost::asio::steady_timer m_sendWatch;
    OutgoingBytes m_outgoing;
    quint64 m_firstWatched = 0;   // the first message written since the watch began
    quint64 m_lastQueued = 0;
    bool m_pingPending = false;
};
