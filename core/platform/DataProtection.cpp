#include "core/platform/DataProtection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace {

constexpr char kMagic[] = "VDP1";
constexpr int kMagicSize = 4;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;
constexpr int kKeySize = 32;

QMutex s_mutex;
QString s_keyFileOverride;

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

QString defaultKeyFilePath()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/varno/data-protection.key");
}

bool readKey(const QString& path, SecureBuffer* key)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    SecureBuffer buf(kKeySize);
    ssize_t got = ::read(fd, buf.data(), kKeySize);
    char extra;
    const bool tooLong = ::read(fd, &extra, 1) > 0;
    ::close(fd);
    if (got != kKeySize || tooLong)
        return false;
    *key = std::move(buf);
    return true;
}

// The key's folder is the user's alone (mode 0700), also where an older
// version left it open to others.
void restrictFolder(const QString& folder)
{
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Loads the user's key; creates it (mode 0600) when create is set and none exists.
bool loadKey(SecureBuffer* key, bool create, QString* error)
{
    QMutexLocker lock(&s_mutex);
    const QString path = s_keyFileOverride.isEmpty() ? defaultKeyFilePath() : s_keyFileOverride;
    const QString folder = QFileInfo(path).absolutePath();
    if (readKey(path, key)) {
        restrictFolder(folder);
        return true;
    }
    if (QFileInfo::exists(path)) {
        setError(error, QStringLiteral("data protection: key file is unreadable or damaged"));
        return false;
    }
    if (!create) {
        setError(error, QStringLiteral("data protection: no key for this user"));
        return false;
    }
    QDir().mkpath(folder);
    restrictFolder(folder);
    SecureBuffer fresh(kKeySize);
    if (RAND_bytes(fresh.bytes(), kKeySize) != 1) {
        setError(error, QStringLiteral("data protection: no random bytes"));
        return false;
    }
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        // Another process may have created it meanwhile.
        if (readKey(path, key))
            return true;
        setError(error, QStringLiteral("data protection: cannot create the key file"));
        return false;
    }
    const bool written = ::write(fd, fresh.data(), kKeySize) == kKeySize;
    ::close(fd);
    if (!written) {
        ::unlink(QFile::encodeName(path).constData());
        setError(error, QStringLiteral("data protection: cannot write the key file"));
        return false;
    }
    *key = std::move(fresh);
    return true;
}

} // namespace

QByteArray DataProtection::protect(const SecureBuffer& plain, QString* error)
{
    return protect(plain.data(), plain.size(), error);
}

QByteArray DataProtection::protect(const void* plain, std::size_t size, QString* error)
{
    SecureBuffer key;
    if (!loadKey(&key, true, error))
        return {};
    if (size > std::size_t(INT32_MAX) - 64) {
        setError(error, QStringLiteral("data protection: data too large"));
        return {};
    }
    QByteArray blob(kMagicSize + kNonceSize + int(size) + kTagSize, '\0');
    auto* out = reinterpret_cast<unsigned char*>(blob.data());
    std::memcpy(out, kMagic, kMagicSize);
    unsigned char* nonce = out + kMagicSize;
    unsigned char* cipher = nonce + kNonceSize;
    if (RAND_bytes(nonce, kNonceSize) != 1) {
        setError(error, QStringLiteral("data protection: no random bytes"));
        return {};
    }
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int len = 0;
    int total = 0;
    bool ok = ctx
        && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes(), nonce) == 1
        && EVP_EncryptUpdate(ctx.get(), nullptr, &len, out, kMagicSize) == 1 // magic as AAD
        && EVP_EncryptUpdate(ctx.get(), cipher, &len, static_cast<const unsigned char*>(plain),
                             int(size)) == 1;
    total = len;
    ok = ok && EVP_EncryptFinal_ex(ctx.get(), cipher + total, &len) == 1;
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize,
                                   cipher + int(size)) == 1;
    if (!ok) {
        setError(error, QStringLiteral("data protection: encryption failed"));
        return {};
    }
    return blob;
}

bool DataProtection::unprotect(const QByteArray& blob, SecureBuffer* plain, QString* error)
{
    if (blob.size() < kMagicSize + kNonceSize + kTagSize || !blob.startsWith(kMagic)) {
        setError(error, QStringLiteral("data protection: not a protected blob"));
        return false;
    }
    SecureBuffer key;
    if (!loadKey(&key, false, error))
        return false;
    const auto* in = reinterpret_cast<const unsigned char*>(blob.constData());
    const unsigned char* nonce = in + kMagicSize;
    const unsigned char* cipher = nonce + kNonceSize;
    const int cipherSize = blob.size() - kMagicSize - kNonceSize - kTagSize;
    SecureBuffer out(std::size_t(cipherSize) + 16);
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int len = 0;
    unsigned char tag[kTagSize];
    std::memcpy(tag, cipher + cipherSize, kTagSize);
    bool ok = ctx
        && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes(), nonce) == 1
        && EVP_DecryptUpdate(ctx.get(), nullptr, &len, in, kMagicSize) == 1
        && EVP_DecryptUpdate(ctx.get(), out.bytes(), &len, cipher, cipherSize) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) == 1;
    int finalLen = 0;
    ok = ok && EVP_DecryptFinal_ex(ctx.get(), out.bytes() + len, &finalLen) == 1;
    if (!ok) {
        setError(error, QStringLiteral("data protection: the data was sealed by another user or altered"));
        return false;
    }
    *plain = SecureBuffer(out.data(), std::size_t(len + finalLen));
    return true;
}

QString DataProtection::keyFilePath()
{
    QMutexLocker lock(&s_mutex);
    return s_keyFileOverride.isEmpty() ? defaultKeyFilePath() : s_keyFileOverride;
}

void DataProtection::setKeyFilePathForTesting(const QString& path)
{
    QMutexLocker lock(&s_mutex);
    s_keyFileOverride = path;
}
