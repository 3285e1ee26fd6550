#include "core/Crypto.h"

#include <QDateTime>
#include <QDebug>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <sodium.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>

namespace {

// Pops the oldest error of this thread's queue as text and empties the rest,
// so that the next operation starts with a clean queue.
QString takeErrorText()
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return QStringLiteral("unknown error");
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return QString::fromLatin1(text);
}

void raiseInvalidArgument()
{
    ERR_raise(ERR_LIB_EVP, ERR_R_PASSED_INVALID_ARGUMENT);
}

// Runs one step of a key operation; a step that fails is logged under its
// name and tried once more. A second failure leaves a "Crypto error:" line.
template <typename Step>
bool tryTwice(const char* name, Step&& step)
{
    if (step())
        return true;
    qDebug() << name << takeErrorText();
    if (step())
        return true;
    logCryptoError();
    return false;
}

int aesCrypt(bool encrypt, const unsigned char* in, int inLen, const unsigned char* key,
             const unsigned char* iv, unsigned char* out, bool padding)
{
    ERR_clear_error();
    if (inLen < 0 || inLen > INT_MAX - kAesBlockSize || (!in && inLen > 0) || !key || !iv || !out) {
        raiseInvalidArgument();
        logCryptoError();
        return -1;
    }
    static const unsigned char none = 0;
    EvpCipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    int finalLen = 0;
    if (ctx && EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key, iv, encrypt ? 1 : 0)
        && EVP_CIPHER_CTX_set_padding(ctx.get(), padding ? 1 : 0)
        && EVP_CipherUpdate(ctx.get(), out, &len, in ? in : &none, inLen)
        && EVP_CipherFinal_ex(ctx.get(), out + len, &finalLen))
        return len + finalLen;
    // No partial output survives a failure (e.g. plaintext before a bad pad).
    sodium_memzero(out, std::size_t(len));
    logCryptoError();
    return -1;
}

int noPassword(char*, int, int, void*)
{
    return -1;
}

// Reads an RSA key from its PKCS#1 PEM block: "RSA PUBLIC KEY" for the
// public selection, "RSA PRIVATE KEY" for a key pair. Other blocks (such as a
// SubjectPublicKeyInfo "PUBLIC KEY") are refused; no passphrase is asked for.
RsaKey decodeRsaPem(BIO* bio, int selection)
{
    const bool pair = selection == OSSL_KEYMGMT_SELECT_KEYPAIR;
    unsigned char* der = nullptr;
    long derLen = 0;
    char* name = nullptr;
    // A private key is decoded in OpenSSL's secure heap. The secure free
    // functions also take ordinary allocations and wipe them.
    const auto read = pair ? PEM_bytes_read_bio_secmem : PEM_bytes_read_bio;
    if (!read(&der, &derLen, &name, pair ? PEM_STRING_RSA : PEM_STRING_RSA_PUBLIC, bio,
              noPassword, nullptr))
        return {};
    OPENSSL_secure_free(name);
    EVP_PKEY* raw = nullptr;
    const unsigned char* data = der;
    bool ok = false;
    if (pair) {
        DecoderCtxPtr ctx(OSSL_DECODER_CTX_new_for_pkey(&raw, "DER", "type-specific", "RSA",
                                                        selection, nullptr, nullptr));
        std::size_t left = std::size_t(derLen);
        ok = ctx && OSSL_DECODER_from_data(ctx.get(), &data, &left) && raw;
    } else {
        // Public keys are read for every recipient device of a new chat key,
        // on several threads at once: the plain DER reader does not serialise
        // them on the decoder's locks as the generic decoder does. The whole
        // text must be the key.
        raw = d2i_PublicKey(EVP_PKEY_RSA, nullptr, &data, derLen);
        ok = raw && data == der + derLen;
    }
    OPENSSL_secure_clear_free(der, std::size_t(derLen));
    if (!ok) {
        EVP_PKEY_free(raw);
        if (ERR_peek_error() == 0)
            ERR_raise(ERR_LIB_OSSL_DECODER, ERR_R_UNSUPPORTED);
        return {};
    }
    return RsaKey(raw);
}

RsaKey rsaKeyFromPem(const char* pem, int pemLen, int selection)
{
    ERR_clear_error();
    if (!pem || pemLen <= 0) {
        raiseInvalidArgument();
        logCryptoError();
        return {};
    }
    BioPtr bio(BIO_new_mem_buf(pem, pemLen));
    RsaKey key = bio ? decodeRsaPem(bio.get(), selection) : nullptr;
    if (!key)
        logCryptoError();
    return key;
}

template <typename Result>
Result rsaKeyToPem(const EVP_PKEY* key, int selection)
{
    ERR_clear_error();
    unsigned char* data = nullptr;
    std::size_t len = 0;
    EncoderCtxPtr ctx(key && EVP_PKEY_is_a(key, "RSA")
                          ? OSSL_ENCODER_CTX_new_for_pkey(key, selection, "PEM", "type-specific",
                                                          nullptr)
                          : nullptr);
    if (!ctx || OSSL_ENCODER_CTX_get_num_encoders(ctx.get()) == 0
        || !OSSL_ENCODER_to_data(ctx.get(), &data, &len)) {
        if (ERR_peek_error() == 0)
            raiseInvalidArgument();
        logCryptoError();
        return {};
    }
    Result pem(reinterpret_cast<const char*>(data), static_cast<int>(len));
    OPENSSL_clear_free(data, len);
    return pem;
}

void digest(const EVP_MD* md, const unsigned char* data, unsigned char* out, std::size_t len,
            std::size_t outSize)
{
    static const unsigned char none = 0;
    ERR_clear_error();
    if (!out)
        return;
    if (!data && len > 0)
        raiseInvalidArgument();
    else if (EVP_Digest(data ? data : &none, len, out, nullptr, md, nullptr))
        return;
    sodium_memzero(out, outSize);
    logCryptoError();
}

std::atomic<bool> lockTable{false};

} // namespace

int aesEncrypt(const unsigned char* in, int inLen, const unsigned char* key,
               const unsigned char* iv, unsigned char* out, bool padding)
{
    const int written = aesCrypt(true, in, inLen, key, iv, out, padding);
    return written < 0 ? 0 : written;
}

int aesDecrypt(const unsigned char* in, int inLen, const unsigned char* key,
               const unsigned char* iv, unsigned char* out, bool padding)
{
    return aesCrypt(false, in, inLen, key, iv, out, padding);
}

void rsaEncryptKey(const unsigned char* key, const char* pem, int pemLen, unsigned char* out,
                   int* outLen)
{
    if (!outLen)
        return;
    *outLen = 0;
    ERR_clear_error();
    BioPtr bio;
    RsaKey rsa;
    std::size_t written = 0;
    const bool ok = tryTwice("BIO_write", [&] {
        if (!pem || pemLen <= 0) {
            raiseInvalidArgument();
            return false;
        }
        bio.reset(BIO_new(BIO_s_mem()));
        return bio && BIO_write(bio.get(), pem, pemLen) == pemLen;
    }) && tryTwice("PEM_read_bio_RSAPublicKey", [&] {
        // A second read starts again at the beginning of the text.
        BIO_set_flags(bio.get(), BIO_FLAGS_NONCLEAR_RST);
        BIO_reset(bio.get());
        rsa = decodeRsaPem(bio.get(), OSSL_KEYMGMT_SELECT_PUBLIC_KEY);
        return rsa != nullptr;
    }) && tryTwice("RSA_public_encrypt", [&] {
        if (!key || !out) {
            raiseInvalidArgument();
            return false;
        }
        // Only device-sized keys: the wrapped key must fill exactly one
        // kRsaBlockSize buffer.
        const int bits = EVP_PKEY_get_bits(rsa.get());
        if (bits != kRsaKeyBits) {
            ERR_raise_data(ERR_LIB_RSA,
                           bits < kRsaKeyBits ? RSA_R_KEY_SIZE_TOO_SMALL : RSA_R_MODULUS_TOO_LARGE,
                           "%d-bit key", bits);
            return false;
        }
        EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, rsa.get(), nullptr));
        written = kRsaBlockSize;
        return ctx && EVP_PKEY_encrypt_init(ctx.get()) > 0
            && EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) > 0
            && EVP_PKEY_encrypt(ctx.get(), out, &written, key, kChatKeySize) > 0;
    });
    if (ok)
        *outLen = static_cast<int>(written);
}

int rsaDecryptKey(const unsigned char* wrapped, int wrappedLen, EVP_PKEY* privateKey,
                  unsigned char* key)
{
    ERR_clear_error();
    if (!wrapped || wrappedLen <= 0 || !privateKey || !key) {
        raiseInvalidArgument();
        logCryptoError();
        return -1;
    }
    SecureBuffer plain(kRsaBlockSize);
    std::size_t len = plain.size();
    EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, privateKey, nullptr));
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) <= 0
        || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0
        || EVP_PKEY_decrypt(ctx.get(), plain.bytes(), &len, wrapped, std::size_t(wrappedLen)) <= 0) {
        logCryptoError();
        return -1;
    }
    if (len != kChatKeySize) {
        ERR_raise_data(ERR_LIB_RSA, RSA_R_INVALID_LENGTH, "unwrapped %zu bytes", len);
        logCryptoError();
        return -1;
    }
    std::memcpy(key, plain.bytes(), kChatKeySize);
    return kChatKeySize;
}

RsaKey createRsaKeyPair()
{
    ERR_clear_error();
    BignumPtr exponent(BN_new());
    if (!exponent || !BN_set_word(exponent.get(), RSA_F4)) {
        qDebug() << "Can not generate BNE" << takeErrorText();
        return {};
    }
    EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* raw = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) <= 0
        || EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), kRsaKeyBits) <= 0
        || EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), exponent.get()) <= 0
        || EVP_PKEY_generate(ctx.get(), &raw) <= 0) {
        EVP_PKEY_free(raw);
        qDebug() << "Can not generate keys" << takeErrorText();
        return {};
    }
    return RsaKey(raw);
}

QByteArray rsaPublicKeyPem(const EVP_PKEY* key)
{
    return rsaKeyToPem<QByteArray>(key, OSSL_KEYMGMT_SELECT_PUBLIC_KEY);
}

SecureBuffer rsaPrivateKeyPem(const EVP_PKEY* key)
{
    return rsaKeyToPem<SecureBuffer>(key, OSSL_KEYMGMT_SELECT_KEYPAIR);
}

RsaKey rsaPublicKeyFromPem(const char* pem, int pemLen)
{
    return rsaKeyFromPem(pem, pemLen, OSSL_KEYMGMT_SELECT_PUBLIC_KEY);
}

RsaKey rsaPrivateKeyFromPem(const char* pem, int pemLen)
{
    return rsaKeyFromPem(pem, pemLen, OSSL_KEYMGMT_SELECT_KEYPAIR);
}

void sha1(const unsigned char* data, unsigned char* out, std::size_t len)
{
    digest(EVP_sha1(), data, out, len, 20);
}

void sha256(const unsigned char* data, unsigned char* out, std::size_t len)
{
    digest(EVP_sha256(), data, out, len, 32);
}

void sha512(const unsigned char* data, unsigned char* out, std::size_t len)
{
    digest(EVP_sha512(), data, out, len, 64);
}

void secureDelete(char* buffer, std::size_t len)
{
    SecureBuffer::wipeAndFree(buffer, len);
}

void secureDelete(unsigned char* buffer, std::size_t len)
{
    SecureBuffer::wipeAndFree(reinterpret_cast<char*>(buffer), len);
}

void logCryptoError()
{
    qDebug() << "Crypto error:" << takeErrorText();
}

void initOpenSsl()
{
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_ADD_ALL_CIPHERS
                            | OPENSSL_INIT_ADD_ALL_DIGESTS | OPENSSL_INIT_LOAD_CONFIG,
                        nullptr);
    // The generator seeds itself from the system; the clock is mixed in as
    // extra input and credited with no entropy.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    RAND_add(&now, sizeof now, 0.0);
}

void cleanupOpenSsl()
{
    // OpenSSL 3 releases its tables at process exit by itself; releasing them
    // earlier would break any later use (TLS sockets still closing).
}

int initOpenSslThreads()
{
    lockTable = true;
    return 1;
}

int cleanupOpenSslThreads()
{
    return lockTable.exchange(false) ? 1 : 0;
}

unsigned long openSslThreadIdCallback()
{
    // 32-bit FNV-1a over the four bytes of the kernel thread id.
    const pid_t tid = gettid();
    static_assert(sizeof tid == 4, "thread ids are 32-bit");
    unsigned char bytes[sizeof tid];
    std::memcpy(bytes, &tid, sizeof tid);
    quint32 hash = 2166136261u;
    for (unsigned char b : bytes) {
        hash ^= b;
        hash *= 16777619u;
    }
    return hash;
}

void openSslLockingCallback(int, int)
{
    // OpenSSL 3 does its own locking.
}
