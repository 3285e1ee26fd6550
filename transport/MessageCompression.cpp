#include "transport/MessageCompression.h"

#include <boost/version.hpp>
#include <sodium.h>

#include <algorithm>

// The websocket library keeps the per-message switch and its compression
// windows in its stream state without public access in this version. An
// explicit instantiation may name a private member, so the friend defined by
// it hands out a pointer to that member; the names are checked when this
// file compiles.
static_assert(BOOST_VERSION == 107400, "check the websocket library's compression state");

namespace {
namespace zlib = boost::beast::zlib;

struct StreamState
{
};
struct InflateWindow
{
};
struct WindowBytes
{
};
struct DeflateBuffer
{
};
struct DeflateBufferSize
{
};
auto member(StreamState);
auto member(InflateWindow);
auto member(WindowBytes);
auto member(DeflateBuffer);
auto member(DeflateBufferSize);

template <typename Tag, auto Member>
struct PrivateMember
{
    friend auto member(Tag) { return Member; }
};
template struct PrivateMember<StreamState, &ServerStream::impl_>;
template struct PrivateMember<InflateWindow, &zlib::detail::inflate_stream::w_>;
template struct PrivateMember<WindowBytes, &zlib::detail::window::p_>;
template struct PrivateMember<DeflateBuffer, &zlib::detail::deflate_stream::buf_>;
template struct PrivateMember<DeflateBufferSize, &zlib::detail::deflate_stream::buf_size_>;

// The inflater's window and the deflater's one buffer (window, hash chains
// and pending output); null pointers where nothing was allocated.
struct Windows
{
    std::uint8_t* received = nullptr;
    std::size_t receivedSize = 0;
    std::uint8_t* sent = nullptr;
    std::size_t sentSize = 0;
};

Windows windowsOf(const ServerStream& stream)
{
    Windows windows;
    const auto& impl = stream.*member(StreamState{});
    if (!impl || !impl->pmd_)
        return windows;
    const auto& state = *impl;
    // The public streams derive privately from these; a C-style cast is the
    // one conversion that may name an inaccessible base.
    const auto& inflater = (const zlib::detail::inflate_stream&)(state.pmd_->zi);
    const auto& window = inflater.*member(InflateWindow{});
    windows.received = (window.*member(WindowBytes{})).get();
    windows.receivedSize = windows.received ? window.capacity() : 0;
    const auto& deflater = (const zlib::detail::deflate_stream&)(state.pmd_->zo);
    windows.sent = (deflater.*member(DeflateBuffer{})).get();
    windows.sentSize = windows.sent ? deflater.*member(DeflateBufferSize{}) : 0;
    return windows;
}

bool allZero(const std::uint8_t* bytes, std::size_t size)
{
    return std::all_of(bytes, bytes + size, [](std::uint8_t byte) { return byte == 0; });
}
} // namespace

void MessageCompression::setEnabled(ServerStream& stream, bool on)
{
    (stream.*member(StreamState{}))->wr_compress_opt = on;
}

bool MessageCompression::isEnabled(const ServerStream& stream)
{
    return (stream.*member(StreamState{}))->wr_compress_opt;
}

void MessageCompression::wipeWindows(ServerStream& stream)
{
    const Windows windows = windowsOf(stream);
    if (windows.received)
        sodium_memzero(windows.received, windows.receivedSize);
    if (windows.sent)
        sodium_memzero(windows.sent, windows.sentSize);
}

bool MessageCompression::windowsWiped(const ServerStream& stream)
{
    const Windows windows = windowsOf(stream);
    return allZero(windows.received, windows.receivedSize) && allZero(windows.sent, windows.sentSize);
}
