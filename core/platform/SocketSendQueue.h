#pragma once

#include <QtGlobal>

// Bytes a connected TCP socket has taken but the peer has not acknowledged
// yet: what of ours is still on its way once written. 0 where the system
// does not tell.
namespace SocketSendQueue {
qint64 unsentBytes(qintptr socket);
}
