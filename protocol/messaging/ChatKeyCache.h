#pragma once

#include "core/SecureBuffer.h"
#include "protocol/messaging/CachedChatKey.h"

#include <QByteArray>
#include <QString>

#include <map>

typedef struct evp_pkey_st EVP_PKEY;

// The chat keys of received messages, per chat and sender: the wrapped key
// last received and its unwrapped 32-byte key. A repeated wrapped key, or an
// empty one, is served from the cache without RSA work. Worker thread only;
// the keys are wiped when the cache is cleared or destroyed.
class ChatKeyCache
{
public:
    // The chat key for a message of `senderId` in `chatId` that carries
    // `wrapped` (empty or a 512-byte block). An empty buffer and *error when
    // there is none.
    SecureBuffer resolve(quint32 chatId, quint32 senderId, const QByteArray& wrapped, EVP_PKEY* privateKey,
                         QString* error = nullptr);
    void clear();
    bool contains(quint32 chatId, quint32 senderId) const;
    int unwrapCount() const { return m_unwraps; }

private:
    std::map<quint32, std::map<quint32, CachedChatKey>> m_entries;
    int m_unwraps = 0;
};
