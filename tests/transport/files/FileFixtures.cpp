/*
 * Supplies the file tests with repeatable content, fresh keys and two ways to check encryption.
 * Content comes from a seeded generator, so a failing case can be repeated, while keys and IVs
 * come from libsodium and differ on each call. encryptWhole() gives the expected ciphertext in
 * memory through the project's own aesEncrypt(), and opensslDecrypt() checks files with the
 * separate openssl program.
 */
#include "tests/transport/files/FileFixtures.h"

#include "core/Crypto.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include "tests/support/Waits.h"

#include <sodium.h>

namespace FileFixtures {

QByteArray randomBytes(qint64 n, quint32 seed)
{
    QByteArray bytes(int(n), Qt::Uninitialized);
    QRandomGenerator generator(seed);
    // Fills whole 32-bit words; the loop below draws one number for each byte left over. For n =
    // 10, two words give 8 bytes and the loop sets bytes 8 and 9.
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), int(n / 4));
    for (qint64 i = n / 4 * 4; i < n; ++i)
        bytes[int(i)] = char(generator.generate());
    return bytes;
}

bool writeRandomFile(const QString& path, qint64 n, quint32 seed)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    constexpr qint64 kPiece = 1 << 20;
    for (qint64 at = 0; at < n; at += kPiece) {
        // Each 1 MiB piece has its own seed, which keeps memory use small. The file therefore
        // equals randomBytes(n, seed) only up to 1 MiB, and the second piece for seed 5 is the
        // first for seed 6.
        const QByteArray piece = randomBytes(qMin(kPiece, n - at), seed + quint32(at / kPiece));
        if (file.write(piece) != piece.size())
            return false;
    }
    return true;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool sameFiles(const QString& a, const QString& b)
{
    auto digest = [](const QString& path) {
        QFile file(path);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result() : QByteArray();
    };
    const QByteArray first = digest(a);
    // An unreadable file gives an empty digest, so two missing files do not count as the same. Two
    // empty files do, as their digest is not empty.
    return !first.isEmpty() && first == digest(b);
}

QByteArray newKey()
{
    QByteArray key(kAesKeySize, Qt::Uninitialized);
    randombytes_buf(key.data(), std::size_t(key.size()));
    return key;
}

QByteArray newIv()
{
    QByteArray iv(kAesIvSize, Qt::Uninitialized);
    randombytes_buf(iv.data(), std::size_t(iv.size()));
    return iv;
}

QByteArray encryptWhole(const QByteArray& plain, const QByteArray& key, const QByteArray& iv)
{
    // Padding adds between one byte and a full block, so one extra block is always enough; the
    // buffer is then cut to the length returned. Only pointers are passed for key and IV, so both
    // need the sizes newKey() and newIv() give.
    QByteArray out(plain.size() + kAesBlockSize, Qt::Uninitialized);
    const int n = aesEncrypt(reinterpret_cast<const unsigned char*>(plain.constData()), plain.size(),
                             reinterpret_cast<const unsigned char*>(key.constData()),
                             reinterpret_cast<const unsigned char*>(iv.constData()),
                             reinterpret_cast<unsigned char*>(out.data()));
    out.resize(n);
    return out;
}

bool opensslDecrypt(const QString& in, const QString& out, const QByteArray& key, const QByteArray& iv)
{
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("enc"), QStringLiteral("-d"), QStringLiteral("-aes-256-cbc"), QStringLiteral("-K"),
                   QString::fromLatin1(key.toHex()), QStringLiteral("-iv"), QString::fromLatin1(iv.toHex()),
                   QStringLiteral("-in"), in, QStringLiteral("-out"), out});
    // A program that cannot be started also ends up here as false, because waitForFinished()
    // fails. The exit code means something only after a normal exit.
    return openssl.waitForFinished(TestWait::kEvent) && openssl.exitStatus() == QProcess::NormalExit
        && openssl.exitCode() == 0;
}

} // namespace FileFixtures
