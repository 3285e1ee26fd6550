#pragma once

#include "core/Crypto.h"
#include "core/SecureBuffer.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <cstddef>

// The message format: "text" is Base64(IV ‖ AES-256-CBC(plaintext)) under the
// chat's 32-byte key, and a new chat key travels RSA-wrapped (PKCS#1 v1.5,
// one 512-byte block) for every recipient device. Every input from outside
// is bounds-checked: a wrong size is a failure with a reason, never a read
// or write past a buffer.
class MessageCipher
{
public:
    // 32 random bytes.
    static SecureBuffer newChatKey();

    // Base64(IV ‖ ciphertext) under a fresh IV; empty when encryption failed
    // (never the IV alone) or the key is not 32 bytes.
    static QString encryptText(const QByteArray& plaintext, const SecureBuffer& key);

    // Decrypts a decoded text: 16 bytes of IV followed by at least one whole
    // cipher block, a multiple of 16 bytes. False (and *error) otherwise.
    static bool decryptText(const QByteArray& decoded, const SecureBuffer& key, QByteArray* plaintext,
                            QString* error = nullptr);

    // Wraps the key for each device (device id -> PEM public key) on a pool of
    // `threads` workers, `threads` devices at a time, in ascending device id.
    // A device whose key cannot be used is left out ("0xff-marker").
    static QMap<quint32, QString> wrapKey(const SecureBuffer& key, const QMap<quint32, QString>& devices,
                                         std::size_t threads);

    // The chat key of a wrapped block of exactly 512 bytes that decrypts to
    // exactly 32 bytes; an empty buffer (and *error) otherwise.
    static SecureBuffer unwrapKey(const QByteArray& wrapped, EVP_PKEY* privateKey, QString* error = nullptr);
};
