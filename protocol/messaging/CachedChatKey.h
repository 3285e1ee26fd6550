#pragma once

#include "core/SecureBuffer.h"

#include <QByteArray>

// One sender's chat key in a chat: the wrapped key exactly as last received
// (a 512-byte RSA block) and the 32-byte key it unwraps to, which its buffer
// wipes when the entry goes.
struct CachedChatKey
{
    QByteArray wrappedKey;
    SecureBuffer aesKey;
};
