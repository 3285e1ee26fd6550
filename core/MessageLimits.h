#pragma once

#include <cstddef>

// How large a message of the server's connection may be: the connection
// drops what is past them, and the protocol sizes its pages by them.
namespace MessageLimits {
// The largest message handed to the receiver (after inflation). A larger
// one is read to its end without being kept, and what it was is handed on
// in its place.
inline constexpr std::size_t kFrameBytes = 8 * 1024 * 1024;
// A message still going on past this many bytes ends the connection. Far
// above any honest answer: a page whose one item has no bound of size (an
// edit of any length) is read to its end, so that its item is known by its
// own id, wherever in the item that id is written, at the cost of the download.
inline constexpr std::size_t kHardBytes = std::size_t(1024) * 1024 * 1024;
}
