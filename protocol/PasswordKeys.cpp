/*
 * Derives two independent 32-byte values from a login and password, both through argon2i with the
 * salt from loginSalt. The passkey path first folds the password into two SHA-256 rounds with the
 * login, while the seed path feeds the password in directly at a higher cost. A change to the salt
 * text, the hashing order or a cost constant yields different keys for the same password.
 */
#include "protocol/PasswordKeys.h"

#include <QDebug>
#include <QElapsedTimer>

#include <sodium.h>

#include <cstring>

namespace {

// SHA-256 over the UTF-8 login followed by `data`; the joined copy is wiped.
SecureBuffer hashWithLogin(const QByteArray& login, const void* data, std::size_t size)
{
    SecureBuffer joined(std::size_t(login.size()) + size);
    std::memcpy(joined.data(), login.constData(), std::size_t(login.size()));
    // Callers pass a null pointer with size 0, which memcpy must not be given.
    if (size)
        std::memcpy(joined.data() + login.size(), data, size);
    SecureBuffer digest(crypto_hash_sha256_BYTES);
    crypto_hash_sha256(digest.bytes(), joined.bytes(), joined.size());
    return digest;
}

SecureBuffer argon2i(const void* input, std::size_t size, const SecureBuffer& salt,
                     unsigned long long ops, std::size_t memory)
{
    SecureBuffer out(PasswordKeys::kKeySize);
    if (crypto_pwhash(out.bytes(), out.size(), static_cast<const char*>(input), size, salt.bytes(), ops,
                      memory, crypto_pwhash_ALG_ARGON2I13) != 0) {
        qDebug("out of memory while argon2");
        return {};
    }
    return out;
}

} // namespace

SecureBuffer PasswordKeys::loginSalt(const QString& login)
{
    SecureBuffer digest = hashWithLogin(QByteArrayLiteral("pelko") + login.toUtf8(), nullptr, 0);
    // The digest has 32 bytes; the first 16 are kept because crypto_pwhash takes a salt of exactly
    // that length.
    return SecureBuffer(digest.data(), kSaltSize);
}

SecureBuffer PasswordKeys::hashPasskey(const QString& login, const char* pass, std::size_t passLen)
{
    QElapsedTimer timer;
    timer.start();
    const QByteArray name = login.toUtf8();
    // A null password counts as empty whatever length comes with it.
    const SecureBuffer first = hashWithLogin(name, pass, pass ? passLen : 0);
    const SecureBuffer second = hashWithLogin(name, first.data(), first.size());
    SecureBuffer passkey = argon2i(second.data(), second.size(), loginSalt(login), kPasskeyOps, kPasskeyMemory);
    qDebug() << "newhash time:" << timer.elapsed();
    return passkey;
}

SecureBuffer PasswordKeys::signingSeed(const QString& login, const char* pass, std::size_t passLen)
{
    // Gives an absent password a valid address to point at while its length stays 0.
    static const char nothing = 0;
    return argon2i(pass ? pass : &nothing, pass ? passLen : 0, loginSalt(login), kSeedOps, kSeedMemory);
}
