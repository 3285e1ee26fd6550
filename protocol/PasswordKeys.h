#pragma once

#include "core/SecureBuffer.h"

#include <QString>

#include <cstddef>

// What the account password turns into: the passkey that stands in for it in
// requests, and the seed of the account's Ed25519 signing key. Both are
// memory-hard Argon2i derivations salted with the login; they take seconds and
// belong on the worker thread. Results are wiped buffers, empty on failure
// (Argon2 could not get its memory).
class PasswordKeys
{
public:
    static constexpr std::size_t kKeySize = 32;
    static constexpr std::size_t kSaltSize = 16;
    static constexpr unsigned long long kPasskeyOps = 3;
    static constexpr std::size_t kPasskeyMemory = 128u * 1024 * 1024;
    static constexpr unsigned long long kSeedOps = 10;
    static constexpr std::size_t kSeedMemory = 512u * 1024 * 1024;

    // The first 16 bytes of SHA-256 over "pelko" followed by the login.
    static SecureBuffer loginSalt(const QString& login);
    // 32 bytes: Argon2i over SHA-256(login | SHA-256(login | password)).
    static SecureBuffer hashPasskey(const QString& login, const char* pass, std::size_t passLen);
    // 32 bytes: Argon2i over the password itself.
    static SecureBuffer signingSeed(const QString& login, const char* pass, std::size_t passLen);
};
