#pragma once

#include "core/SecureBuffer.h"

#include <QByteArray>
#include <QString>

// Per-user data protection: secrets kept in files beside the program (the
// session key, the proxy password) are sealed with AES-256-GCM under a random
// 32-byte key that lives in a file only the current user can read (mode 0600,
// under the user's config folder). A blob sealed by another user, or altered
// in any byte, fails to open.
//
// Blob layout: "VDP1" | 12-byte nonce | ciphertext | 16-byte tag.
class DataProtection
{
public:
    // Seals plain; returns an empty array and sets error on failure.
    static QByteArray protect(const void* plain, std::size_t size, QString* error = nullptr);
    static QByteArray protect(const SecureBuffer& plain, QString* error = nullptr);
    // Opens a blob made by protect; false with error on any failure.
    static bool unprotect(const QByteArray& blob, SecureBuffer* plain, QString* error = nullptr);

    // The key file in use (created on first protect).
    static QString keyFilePath();
    // Tests point the layer at another user's key file; empty restores the default.
    static void setKeyFilePathForTesting(const QString& path);
};
