/*
 * Writes queued messages to the websocket piece by piece, the front one first. enqueue starts the
 * loop when the queue was empty; from then on each completion in onWrite starts the next piece or
 * the next message. Beside it a timer measures what has left, and goes on after the last write
 * until the system's send queue is empty too.
 */
#include "transport/OutgoingWriter.h"

#include "core/platform/SocketSendQueue.h"

#include <QDebug>

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>
#include <chrono>

OutgoingWriter::OutgoingWriter(ServerStream& stream, Strand& strand)
    : m_stream(stream)
    , m_sendWatch(strand)
{
}

void OutgoingWriter::enqueue(const Message& message, const Link& link)
{
    m_queue.push_back(message);
    m_lastQueued = message.frame;
    if (m_queue.size() == 1)
        startWrite(link);
}

void OutgoingWriter::startWrite(const Link& link)
{
    Message& front = m_queue.front();
    // One message is written at a time, so the switch holds for this one.
    if (front.written == 0)
        MessageCompression::setEnabled(m_stream, front.compress);
    if (!m_outgoing.isActive()) {
        m_outgoing.begin(unsentInSystem());
        m_firstWatched = front.frame;
        watchSending(link);
    }
    // A text of 150000 bytes goes out in pieces of 65536, 65536 and 18928; the third is marked
    // last and ends the message. An empty text is one empty piece, marked last at once.
    const std::size_t piece = std::min(kPieceBytes, front.text->size() - front.written);
    const bool last = front.written + piece == front.text->size();
    m_stream.async_write_some(last, boost::asio::buffer(front.text->data() + front.written, piece),
                              [this, link](error_code ec, std::size_t bytes) { onWrite(link, ec, bytes); });
}

void OutgoingWriter::onWrite(const Link& link, const error_code& ec, std::size_t bytes)
{
    // writes() is asked first: once the connection has stopped writing, the completion leaves the
    // queue alone, which clear() may have emptied, and reports no error.
    if (!link.writes() || !link.proceed(ec, "on_write"))
        return;
    m_outgoing.handed(qint64(bytes));
    Message& front = m_queue.front();
    front.written += bytes;
    if (front.written < front.text->size()) {
        startWrite(link);
        return;
    }
    qDebug() << "Sent";
    m_queue.pop_front();
    if (!m_queue.empty())
        startWrite(link);
}

void OutgoingWriter::watchSending(const Link& link)
{
    m_sendWatch.expires_after(std::chrono::milliseconds(kWatchMs));
    m_sendWatch.async_wait([this, link](error_code ec) {
        if (ec || !link.writes())
            return;
        qint64 queued = 0;
        // A piece being written still counts in full here, since its message's written count grows
        // only in onWrite.
        for (const Message& message : m_queue)
            queued += qint64(message.text->size() - message.written);
        const OutgoingBytes::Report report = m_outgoing.measure(queued, unsentInSystem());
        if (report.due)
            link.sending(report.sent, report.unsent, m_firstWatched, m_lastQueued);
        // measure() ends the watch when nothing waits any more; the next startWrite then begins a
        // new one, numbered from its own message.
        if (m_outgoing.isActive())
            watchSending(link);
    });
}

void OutgoingWriter::ping(const Link& link)
{
    if (m_pingPending)
        return;
    m_pingPending = true;
    m_stream.async_ping({}, [this, link](error_code ec) {
        // Cleared on an error as well, and before the connection is told, so the flag covers just
        // the time the ping is under way.
        m_pingPending = false;
        link.proceed(ec, "on_ping");
    });
}

qint64 OutgoingWriter::unsentInSystem()
{
    return SocketSendQueue::unsentBytes(qintptr(boost::beast::get_lowest_layer(m_stream).native_handle()));
}
