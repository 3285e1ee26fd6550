#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/websocket/stream.hpp>

// The server connection's stream: a websocket over TLS over TCP.
using ServerStream = boost::beast::websocket::stream<boost::asio::ssl::stream<boost::asio::ip::tcp::socket>>;

// Whether the data messages written next on a stream that negotiated
// permessage-deflate are compressed. The choice is the sender's, message by
// message (the RSV1 bit of the first frame); the negotiated options stay as
// they are. A message sent uncompressed never enters the compressor's window,
// which would otherwise keep its text for the rest of the connection.
class MessageCompression
{
public:
    static void setEnabled(ServerStream& stream, bool on);
    static bool isEnabled(const ServerStream& stream);

    // Zeroes both compression windows (the last 32 KB each side sent or
    // received, replies with keys among them). Only at the end of a
    // connection: with context takeover, the next message depends on them.
    static void wipeWindows(ServerStream& stream);
    // Whether both windows hold only zero bytes (or none at all).
    static bool windowsWiped(const ServerStream& stream);
};
