/*
 * Turns message texts into Base64 ciphertext and back under a chat key, and wraps that key with
 * RSA for devices or unwraps it. Sizes are checked before the bytes reach the cipher calls, and
 * failure shows as an empty result, a device left out or false with a reason, so callers have to
 * test what they get. Nothing is kept between calls; wrapKey alone uses other threads, and it
 * collects their results before it returns.
 */
#include "protocol/MessageCipher.h"

#include "core/ThreadPool.h"

#include <QDebug>
#include <QElapsedTimer>

#include <openssl/err.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <vector>

namespace {

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

bool randomFill(SecureBuffer& buffer)
{
    return RAND_bytes(buffer.bytes(), int(buffer.size())) == 1;
}

} // namespace

SecureBuffer MessageCipher::newChatKey()
{
    SecureBuffer key(kAesKeySize);
    // Without random bytes the caller gets an empty buffer, which the size checks of the other
    // methods refuse as a key.
    if (!randomFill(key))
        key.clear();
    return key;
}

QString MessageCipher::encryptText(const QByteArray& plaintext, const SecureBuffer& key)
{
    if (key.size() != std::size_t(kAesKeySize))
        return {};
    SecureBuffer iv(kAesIvSize);
    if (!randomFill(iv))
        return {};
    // The extra block leaves room for the padding. A text of 20 bytes reserves 16 + 20 + 16 = 52
    // bytes; its ciphertext takes 32, so 48 are kept by the truncate below.
    QByteArray out(kAesIvSize + plaintext.size() + kAesBlockSize, Qt::Uninitialized);
    std::memcpy(out.data(), iv.data(), kAesIvSize);
    const int written = aesEncrypt(reinterpret_cast<const unsigned char*>(plaintext.constData()),
                                   plaintext.size(), key.bytes(), iv.bytes(),
                                   reinterpret_cast<unsigned char*>(out.data()) + kAesIvSize);
    if (written <= 0)
        return {};
    out.truncate(kAesIvSize + written);
    return QString::fromLatin1(out.toBase64());
}

bool MessageCipher::decryptText(const QByteArray& decoded, const SecureBuffer& key, QByteArray* plaintext,
                                QString* error)
{
    // Negative when the input is shorter than an IV; the block check below refuses that and
    // reports it as 0 bytes. An input of 40 bytes leaves 24, which is no whole number of blocks.
    const int cipherLen = decoded.size() - kAesIvSize;
    if (key.size() != std::size_t(kAesKeySize)) {
        setError(error, QStringLiteral("no chat key"));
        return false;
    }
    if (cipherLen < kAesBlockSize || cipherLen % kAesBlockSize != 0) {
        setError(error, QStringLiteral("ciphertext of %1 bytes").arg(qMax(0, cipherLen)));
        return false;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(decoded.constData());
    QByteArray out(cipherLen, Qt::Uninitialized);
    const int len = aesDecrypt(bytes + kAesIvSize, cipherLen, key.bytes(), bytes,
                               reinterpret_cast<unsigned char*>(out.data()));
    if (len < 0) {
        // OpenSSL keeps errors in a queue per thread; what this failure left there must not be
        // taken for the error of a later call.
        ERR_clear_error();
        setError(error, QStringLiteral("the text does not decrypt"));
        return false;
    }
    out.truncate(len);
    if (plaintext)
        *plaintext = out;
    return true;
}

QMap<quint32, QString> MessageCipher::wrapKey(const SecureBuffer& key, const QMap<quint32, QString>& devices,
                                              std::size_t threads)
{
    QMap<quint32, QString> result;
    if (key.size() != std::size_t(kChatKeySize) || devices.isEmpty())
        return result;
    threads = std::max<std::size_t>(1, threads);
    QElapsedTimer timer;
    timer.start();
    // What one worker reads and writes for one device. The next batch uses the same slots again,
    // so a result has to be collected before that.
    struct Slot
    {
        quint32 deviceId = 0;
        QByteArray pem;
        unsigned char out[kRsaBlockSize];
        int outLen = 0;
    };
    // Ten devices on four threads make four slots and batches of 4, 4 and 2. The vector must not
    // grow later, because the workers hold references to its elements.
    std::vector<Slot> jobs(std::min<std::size_t>(threads, std::size_t(devices.size())));
    ThreadPool pool(jobs.size());
    auto it = devices.cbegin();
    while (it != devices.cend()) {
        std::vector<std::future<void>> batch;
        for (std::size_t i = 0; i < jobs.size() && it != devices.cend(); ++i, ++it) {
            Slot& slot = jobs[i];
            slot.deviceId = it.key();
            slot.pem = it.value().toUtf8();
            // The slot may still hold the length of the batch before; left in place, it could make
            // a failed device pass for a wrapped one.
            slot.outLen = 0;
            batch.push_back(pool.enqueue([&key, &slot] {
                rsaEncryptKey(key.bytes(), slot.pem.constData(), slot.pem.size(), slot.out, &slot.outLen);
            }));
        }
        for (std::size_t i = 0; i < batch.size(); ++i) {
            // Waiting on the future makes the worker's writes to its slot visible here.
            batch[i].get();
            const Slot& slot = jobs[i];
            if (slot.outLen == kRsaBlockSize)
                result.insert(slot.deviceId, QString::fromLatin1(
                    QByteArray(reinterpret_cast<const char*>(slot.out), slot.outLen).toBase64()));
            else
                qDebug() << "0xff-marker" << slot.deviceId;
        }
    }
    qDebug() << "encrypt first key time:" << timer.elapsed();
    return result;
}

SecureBuffer MessageCipher::unwrapKey(const QByteArray& wrapped, EVP_PKEY* privateKey, QString* error)
{
    if (!privateKey) {
        setError(error, QStringLiteral("no device key"));
        return {};
    }
    if (wrapped.size() != kRsaBlockSize) {
        setError(error, QStringLiteral("wrapped key of %1 bytes").arg(wrapped.size()));
        return {};
    }
    SecureBuffer key(kChatKeySize);
    if (rsaDecryptKey(reinterpret_cast<const unsigned char*>(wrapped.constData()), wrapped.size(), privateKey,
                      key.bytes())
        != kChatKeySize) {
        ERR_clear_error();
        setError(error, QStringLiteral("the wrapped key does not decrypt to a chat key"));
        return {};
    }
    return key;
}
