/*
 * Answers from the entry of chat and sender when it can, and unwraps with the private key
 * otherwise, replacing the entry.
 */
#include "protocol/messaging/ChatKeyCache.h"

#include "protocol/MessageCipher.h"

SecureBuffer ChatKeyCache::resolve(quint32 chatId, quint32 senderId, const QByteArray& wrapped,
                                   EVP_PKEY* privateKey, QString* error)
{
    // This creates the chat's map even when no key is found, which is why contains() looks for the
    // sender too.
    std::map<quint32, CachedChatKey>& chat = m_entries[chatId];
    const auto found = chat.find(senderId);
    if (found != chat.end() && (wrapped.isEmpty() || found->second.wrappedKey == wrapped))
        return found->second.aesKey.copy();
    if (wrapped.isEmpty()) {
        if (error)
            *error = QStringLiteral("no chat key from this sender");
        return {};
    }
    SecureBuffer key = MessageCipher::unwrapKey(wrapped, privateKey, error);
    // A failed unwrap leaves the sender's earlier entry as it was, so messages without a wrapped
    // key still resolve.
    if (key.isEmpty())
        return {};
    ++m_unwraps;
    CachedChatKey& entry = chat[senderId];
    entry.wrappedKey = wrapped;
    entry.aesKey = key.copy();
    return key;
}

void ChatKeyCache::clear()
{
    m_entries.clear();   // each SecureBuffer wipes its key
}

bool ChatKeyCache::contains(quint32 chatId, quint32 senderId) const
{
    const auto chat = m_entries.find(chatId);
    return chat != m_entries.end() && chat->second.count(senderId) > 0;
}
