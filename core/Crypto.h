#pragma once

#include "core/OpenSslPtr.h"
#include "core/SecureBuffer.h"

#include <QByteArray>

#include <cstddef>

// Crypto primitives over OpenSSL (EVP) and libsodium. Every function owns the
// library objects it makes and reports failure through its return value;
// nothing throws. Failures leave a "Crypto error:" debug line with the
// library's error text (never any key material).

// A device RSA key (public only, or a key pair). Device keys are RSA-4096
// with the public exponent 65537.
using RsaKey = EvpPkeyPtr;

constexpr int kAesKeySize = 32;
constexpr int kAesIvSize = 16;
constexpr int kAesBlockSize = 16;
constexpr int kRsaKeyBits = 4096;
constexpr int kRsaBlockSize = kRsaKeyBits / 8;   // a wrapped chat key
constexpr int kChatKeySize = 32;                 // the key that gets wrapped

// AES-256-CBC with a 32-byte key and a 16-byte IV. With padding on, PKCS#7
// padding is added (encryption) or checked and removed (decryption); with it
// off the input length must be a multiple of 16.
// aesEncrypt: `out` holds at least inLen + 16 bytes; returns the bytes
// written, 0 on failure.
int aesEncrypt(const unsigned char* in, int inLen, const unsigned char* key,
               const unsigned char* iv, unsigned char* out, bool padding = true);
// aesDecrypt: `out` holds at least inLen bytes; returns the plaintext length,
// -1 on failure.
int aesDecrypt(const unsigned char* in, int inLen, const unsigned char* key,
               const unsigned char* iv, unsigned char* out, bool padding = true);

// Wraps the 32-byte chat key with an RSA-4096 public key given as PKCS#1
// "RSA PUBLIC KEY" PEM text (PKCS#1 v1.5 padding). `out` holds at least
// kRsaBlockSize bytes. *outLen becomes the wrapped length (512), or 0 on
// failure; a key of any other size is refused.
void rsaEncryptKey(const unsigned char* key, const char* pem, int pemLen, unsigned char* out,
                   int* outLen);
// Unwraps a chat key wrapped by rsaEncryptKey with the device's private key.
// `key` receives exactly kChatKeySize bytes. Returns kChatKeySize, or -1 when
// the block does not decrypt to a 32-byte key (nothing is written then).
int rsaDecryptKey(const unsigned char* wrapped, int wrappedLen, EVP_PKEY* privateKey,
                  unsigned char* key);

// A new RSA-4096 key pair with the public exponent 65537, or null.
RsaKey createRsaKeyPair();

// PEM text forms: the public key as PKCS#1 "RSA PUBLIC KEY", the private key
// as unencrypted PKCS#1 "RSA PRIVATE KEY". Empty / null on failure.
QByteArray rsaPublicKeyPem(const EVP_PKEY* key);
SecureBuffer rsaPrivateKeyPem(const EVP_PKEY* key);
RsaKey rsaPublicKeyFromPem(const char* pem, int pemLen);
RsaKey rsaPrivateKeyFromPem(const char* pem, int pemLen);

// One-shot digests: data, output buffer (20, 32 or 64 bytes), data length.
void sha1(const unsigned char* data, unsigned char* out, std::size_t len);
void sha256(const unsigned char* data, unsigned char* out, std::size_t len);
void sha512(const unsigned char* data, unsigned char* out, std::size_t len);

// Wipes a new[] buffer with sodium_memzero, then deletes it.
void secureDelete(char* buffer, std::size_t len);
void secureDelete(unsigned char* buffer, std::size_t len);

// Writes the oldest error of this thread's OpenSSL error queue as one
// "Crypto error:" debug line and empties the queue.
void logCryptoError();

// Library start-up (error texts, algorithms, configuration, a clock-based
// seed added to the random generator) and clean-up.
void initOpenSsl();
void cleanupOpenSsl();

// Thread-safety set-up. OpenSSL 3 locks internally, so the callbacks do no
// locking; the functions keep their results: init returns 1, cleanup
// returns 1 only after a matching init.
int initOpenSslThreads();
int cleanupOpenSslThreads();
unsigned long openSslThreadIdCallback();
void openSslLockingCallback(int mode, int n);
