#pragma once

#include "core/SecureBuffer.h"

#include <QByteArray>
#include <QString>

// Ed25519 detached signatures as the protocol carries them: public keys as 64
// hexadecimal digits, signatures as standard Base64. A check holds only for a
// key of exactly 32 bytes and a signature of exactly 64 bytes; malformed
// text, any other length or a missing value is simply an invalid signature.
class Signatures
{
public:
    static constexpr int kPublicKeySize = 32;
    static constexpr int kSecretKeySize = 64;
    static constexpr int kSignatureSize = 64;

    static bool verify(const QByteArray& message, const QByteArray& signature, const QByteArray& publicKey);
    // Key as hexadecimal text, signature as Base64 text.
    static bool verify(const QByteArray& message, const QString& signatureBase64, const QString& publicKeyHex);

    // Base64 of the signature over message; empty when the secret key is not
    // a 64-byte libsodium secret key.
    static QString sign(const QByteArray& message, const SecureBuffer& secretKey);

    // Strict decoders: empty on any malformed input.
    static QByteArray fromHex(const QString& text);
    static QByteArray fromBase64(const QString& text);
};
