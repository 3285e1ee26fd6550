/*
 * Makes and checks Ed25519 signatures with libsodium, working on bytes inside and on hexadecimal
 * or Base64 text at the edges. The text form of verify decodes its arguments and passes them to
 * the byte form, whose length tests turn the empty result of a failed decoding into false.
 */
#include "protocol/Signatures.h"

#include <sodium.h>

#include <cctype>

bool Signatures::verify(const QByteArray& message, const QByteArray& signature, const QByteArray& publicKey)
{
    // libsodium is given no length for the signature or the key and reads 64 and 32 bytes, so
    // shorter arrays must stop here. sodium_init returns 1 when it has already run, hence the test
    // for a negative result.
    if (signature.size() != kSignatureSize || publicKey.size() != kPublicKeySize || sodium_init() < 0)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()),
                                       reinterpret_cast<const unsigned char*>(message.constData()),
                                       std::size_t(message.size()),
                                       reinterpret_cast<const unsigned char*>(publicKey.constData()))
        == 0;
}

bool Signatures::verify(const QByteArray& message, const QString& signatureBase64, const QString& publicKeyHex)
{
    return verify(message, fromBase64(signatureBase64), fromHex(publicKeyHex));
}

QString Signatures::sign(const QByteArray& message, const SecureBuffer& secretKey)
{
    if (secretKey.size() != std::size_t(kSecretKeySize) || sodium_init() < 0)
        return {};
    unsigned char signature[kSignatureSize];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.constData()),
                         std::size_t(message.size()), secretKey.bytes());
    const QString text = QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(signature), kSignatureSize).toBase64());
    sodium_memzero(signature, sizeof signature);
    return text;
}

QByteArray Signatures::fromHex(const QString& text)
{
    const QByteArray latin = text.toLatin1();
    // QByteArray::fromHex skips characters that are not digits, so they are refused beforehand.
    // The comparison catches characters that Latin-1 cannot hold, and "abc" fails for its odd
    // length.
    if (latin.size() % 2 != 0 || QString::fromLatin1(latin) != text)
        return {};
    for (char c : latin) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return {};
    }
    return QByteArray::fromHex(latin);
}

QByteArray Signatures::fromBase64(const QString& text)
{
    // Without the abort option Qt would skip stray characters and decode the rest.
    const auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return result ? result.decoded : QByteArray();
}
