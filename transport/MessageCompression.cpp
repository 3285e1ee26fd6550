#include "transport/MessageCompression.h"

#include <boost/version.hpp>

// The websocket library keeps the per-message switch in its stream state
// without a public setter in this version. An explicit instantiation may
// name a private member, so the friend defined by it hands out a pointer to
// the stream's state; the member names are checked when this file compiles.
static_assert(BOOST_VERSION == 107400, "check the per-message compression switch of this websocket library");

namespace {
struct StreamStateTag
{
};
auto streamState(StreamStateTag);

template <auto Member>
struct StreamStateAccess
{
    friend auto streamState(StreamStateTag) { return Member; }
};
template struct StreamStateAccess<&ServerStream::impl_>;
} // namespace

void MessageCompression::setEnabled(ServerStream& stream, bool on)
{
    (stream.*streamState(StreamStateTag{}))->wr_compress_opt = on;
}

bool MessageCompression::isEnabled(const ServerStream& stream)
{
    return (stream.*streamState(StreamStateTag{}))->wr_compress_opt;
}
