// Encrypted file stream throughput: a file encrypted and decrypted through
// CryptoFile in the chunk sizes the network layer uses, beside `openssl enc`
// on the same file in the same run, with the peak memory each of ours adds.
// Usage: bench_files [MiB, default 256] [folder, default a temporary one]

#include "core/Crypto.h"
#include "transport/files/CryptoFile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sodium.h>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr qint64 kMiB = 1 << 20;
// Qt hands an upload body over in pieces of this order; a download arrives in
// what the socket has, up to the reply's buffer.
constexpr qint64 kReadChunk = 64 * 1024;
// Has to stay a multiple of the 16-byte AES block: decryptThroughCryptoFile starts each chunk on a
// block boundary and takes the next iv from the chunk's last block. 1 MiB is 65,536 blocks.
constexpr qint64 kWriteChunk = 1 * kMiB;
constexpr int kRounds = 2;

// Peak resident memory of this process in KiB (VmHWM), after resetting the
// peak to the current figure.
qint64 peakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The line has the form "VmHWM: 12345 kB": the 6 characters of the label are cut, and the
    // first word left is the number. If the file can't be read, both readings are -1 and their
    // difference is 0.
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Writing 5 to clear_refs makes Linux set VmHWM back to the current resident size, so that each
// round shows its own growth.
void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

struct Run
{
    // 0 marks a failed measurement, which rate turns into a rate of 0.
    double seconds = 0;
    qint64 addedKiB = 0;
};

// Best time of a few rounds, and the most memory any round added.
Run measure(const std::function<bool()>& work)
{
    // Starts at a time no round reaches, so the first round replaces it. A round that fails ends
    // the measurement with zeros, whatever the rounds before it gave.
    Run best{1e30, 0};
    for (int round = 0; round < kRounds; ++round) {
        resetPeak();
        const qint64 before = peakKiB();
        QElapsedTimer timer;
        timer.start();
        if (!work())
            return {0, 0};
        best.seconds = qMin(best.seconds, double(timer.nsecsElapsed()) / 1e9);
        best.addedKiB = qMax(best.addedKiB, peakKiB() - before);
    }
    return best;
}

// The key and iv are passed as they are, not derived from a password, so openssl writes bare
// ciphertext without a salt header. Only so can it be compared byte for byte with CryptoFile's
// output.
bool openssl(bool decrypt, const QString& in, const QString& out, const QByteArray& key, const QByteArray& iv)
{
    QStringList args{"enc", "-aes-256-cbc", "-K", key.toHex(), "-iv", iv.toHex(), "-in", in, "-out", out};
    // Goes in directly after "enc", giving "enc -d -aes-256-cbc" and so on.
    if (decrypt)
        args.insert(1, "-d");
    QProcess p;
    p.start("openssl", args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Reading from the CryptoFile yields the ciphertext, as an upload would take it; the key and iv
// are set before it is opened. The loop ends with success at 0 bytes and with failure at a
// negative count or a short write.
bool encryptThroughCryptoFile(const QString& in, const QString& out, const QByteArray& key, const QByteArray& iv)
{
    CryptoFile source(in);
    QFile target(out);
    if (!source.setKeyAndIv(key, iv) || !source.open(QIODevice::ReadOnly) || !target.open(QIODevice::WriteOnly))
        return false;
    std::vector<char> buffer(static_cast<std::size_t>(kReadChunk));
    for (;;) {
        const qint64 n = source.read(buffer.data(), kReadChunk);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (target.write(buffer.data(), n) != n)
            return false;
    }
}

// As a download does: one short-lived CryptoFile per received chunk.
bool decryptThroughCryptoFile(const QString& in, const QString& out, qint64 plainSize, const QByteArray& key,
                              QByteArray iv)
{
    QFile source(in);
    // Each chunk is appended, so output left by the round before would be added to instead of
    // replaced.
    QFile::remove(out);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    std::vector<char> buffer(static_cast<std::size_t>(kWriteChunk));
    for (;;) {
        const qint64 n = source.read(buffer.data(), kWriteChunk);
        // 0 is the end of the file and success; a negative count is a read error.
        if (n <= 0)
            return n == 0;
        // Made anew in each pass and closed at its end, before the next pass opens the same file
        // to append.
        CryptoFile target(out);
        target.setKeyAndIv(key, iv);
        // Each object sees one chunk only, so the plain size of the whole file is passed to every
        // one of them.
        target.setTotalSize(plainSize);
        if (!target.open(QIODevice::Append) || target.write(buffer.data(), n) != n)
            return false;
        // In CBC a block is decrypted with the ciphertext block before it, so the last 16 bytes of
        // this chunk are the next one's iv: after the first full chunk, bytes 1,048,560 to
        // 1,048,575. The parameter iv is a copy, so the next round starts from the original again.
        iv = QByteArray(buffer.data() + n - kAesBlockSize, kAesBlockSize);
    }
}

// Hashes the file as a stream, without loading it whole; a file that can't be read gives an empty
// array.
QByteArray digest(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result() : QByteArray();
}

bool writeRandomFile(const QString& path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    std::vector<char> piece(static_cast<std::size_t>(kMiB));
    for (qint64 at = 0; at < size; at += kMiB) {
        // The last piece is what remains: 7 bytes for the sizes main asks for.
        const qint64 n = qMin(kMiB, size - at);
        randombytes_buf(piece.data(), std::size_t(n));
        if (file.write(piece.data(), n) != n)
            return false;
    }
    return true;
}

double rate(qint64 bytes, const Run& run)
{
    return run.seconds > 0 ? double(bytes) / double(kMiB) / run.seconds : 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The 7 bytes make the last block a padded one. For 256 MiB the ciphertext is 268,435,472
    // bytes, so decryption gets 256 full chunks and a last one of 16 bytes.
    const qint64 size = (args.size() > 1 ? args.at(1).toLongLong() : 256) * kMiB + 7;
    QTemporaryDir temporary;
    // Only the temporary folder is removed at the end; files written to a folder given as an
    // argument stay there.
    const QString dir = args.size() > 2 ? args.at(2) : temporary.path();
    const QString plain = dir + "/plain.bin";
    const QString oursCipher = dir + "/ours.enc";
    const QString sslCipher = dir + "/openssl.enc";
    const QString oursPlain = dir + "/ours.dec";
    const QString sslPlain = dir + "/openssl.dec";
    QByteArray key(kAesKeySize, 0), iv(kAesIvSize, 0);
    randombytes_buf(key.data(), std::size_t(key.size()));
    randombytes_buf(iv.data(), std::size_t(iv.size()));
    if (!writeRandomFile(plain, size)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(plain));
        return 2;
    }

    // openssl's encryption comes first because both decryptions read its output. They so work on
    // the same bytes, whatever CryptoFile's encryption produced.
    const Run sslEnc = measure([&] { return openssl(false, plain, sslCipher, key, iv); });
    const Run oursEnc = measure([&] { return encryptThroughCryptoFile(plain, oursCipher, key, iv); });
    const Run sslDec = measure([&] { return openssl(true, sslCipher, sslPlain, key, iv); });
    const Run oursDec = measure([&] { return decryptThroughCryptoFile(sslCipher, oursPlain, size, key, iv); });
    // Cleared only now, as the measurements above use this key by reference.
    key.fill(0);

    // The same key, iv, mode and padding give the same ciphertext, so the two files have to match
    // in every byte.
    const bool sameCipher = digest(oursCipher) == digest(sslCipher);
    const bool samePlain = digest(oursPlain) == digest(plain) && digest(sslPlain) == digest(plain);
    const double encRatio = rate(size, oursEnc) / qMax(rate(size, sslEnc), 1e-9);
    const double decRatio = rate(size, oursDec) / qMax(rate(size, sslDec), 1e-9);
    std::printf("file: %lld bytes, read chunk %lld, write chunk %lld\n", size, kReadChunk, kWriteChunk);
    std::printf("encrypt  CryptoFile %8.1f MiB/s (+%lld KiB peak)   openssl enc    %8.1f MiB/s   ratio %.2f\n",
                rate(size, oursEnc), oursEnc.addedKiB, rate(size, sslEnc), encRatio);
    std::printf("decrypt  CryptoFile %8.1f MiB/s (+%lld KiB peak)   openssl enc -d %8.1f MiB/s   ratio %.2f\n",
                rate(size, oursDec), oursDec.addedKiB, rate(size, sslDec), decRatio);
    std::printf("ciphertext identical to openssl: %s; both decryptions equal the file: %s\n",
                sameCipher ? "yes" : "NO", samePlain ? "yes" : "NO");
    // The decryption ratio is printed but doesn't decide the result; of the rates only
    // encryption's counts.
    const bool ok = sameCipher && samePlain && encRatio >= 0.8;
    std::printf("%s: encryption at least 0.8 of openssl's rate\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
