// AES-256-CBC throughput of aesEncrypt/aesDecrypt on 1 MiB buffers beside
// the figure of "openssl speed" for 16 KiB blocks, measured in the same run.
// Usage: bench_aes [seconds per measurement, default 3]

#include "core/Crypto.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <sodium.h>

#include <cstdio>
#include <vector>

namespace {

constexpr int kBufferSize = 1 << 20;

// Bytes per second from "openssl speed -mr"; 0 when it cannot be run.
double opensslSpeed(bool decrypt, int seconds)
{
    // -elapsed has openssl divide by wall-clock time, as oursSpeed does with its timer, instead of
    // CPU time. With one block size given, the result line carries a single figure.
    QStringList args{"speed", "-elapsed", "-mr", "-seconds", QString::number(seconds),
                     "-bytes", "16384", "-evp", "aes-256-cbc"};
    if (decrypt)
        args << "-decrypt";
    QProcess p;
    p.start("openssl", args);
    // Allows 30 s beyond the measurement itself, so 33 s for the default 3. An openssl that cannot
    // be started also ends up here.
    if (!p.waitForFinished(seconds * 1000 + 30000) || p.exitCode() != 0)
        return 0;
    // "+F:<n>:<algorithm>:<bytes per second>"
    for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
        if (line.startsWith("+F:"))
            return line.split(':').last().toDouble();
    return 0;
}

double oursSpeed(bool decrypt, int seconds)
{
    // The outputs have a block to spare because CBC padding can lengthen an input that already
    // fills whole blocks.
    std::vector<unsigned char> plain(kBufferSize), cipher(kBufferSize + kAesBlockSize),
        out(kBufferSize + kAesBlockSize);
    unsigned char key[kAesKeySize], iv[kAesIvSize];
    randombytes_buf(plain.data(), plain.size());
    randombytes_buf(key, sizeof key);
    randombytes_buf(iv, sizeof iv);
    // Made once before the timer starts, so that decryption has valid input and its preparation is
    // not counted.
    const int cipherLen = aesEncrypt(plain.data(), kBufferSize, key, iv, cipher.data());

    QElapsedTimer timer;
    timer.start();
    qint64 bytes = 0;
    while (timer.elapsed() < seconds * 1000) {
        const int n = decrypt ? aesDecrypt(cipher.data(), cipherLen, key, iv, out.data())
                              : aesEncrypt(plain.data(), kBufferSize, key, iv, out.data());
        if (n <= 0)
            return 0;
        // Plaintext bytes count in both directions, so padding does not raise the decrypt figure.
        bytes += kBufferSize;
    }
    // Divides by the time really taken, since the last buffer may end after the limit: 3000
    // buffers in 3 s give about 1048.6 MB/s.
    return double(bytes) * 1e9 / double(timer.nsecsElapsed());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (sodium_init() < 0)
        return 1;
    initOpenSsl();
    // Text that is not a number converts to 0 and is raised to 1 s.
    const int seconds = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 3;

    std::printf("AES-256-CBC, %d s per figure, MB = 10^6 bytes\n", seconds);
    std::printf("%-8s %22s %26s %8s\n", "", "ours (1 MiB buffers)", "openssl speed (16 KiB)",
                "ratio");
    bool ok = true;
    for (bool decrypt : {false, true}) {
        const double theirs = opensslSpeed(decrypt, seconds);
        const double ours = oursSpeed(decrypt, seconds);
        // Without an openssl figure the ratio stays 0, which misses the 90% below and makes the
        // exit code 2.
        const double ratio = theirs > 0 ? 100.0 * ours / theirs : 0;
        std::printf("%-8s %17.1f MB/s %21.1f MB/s %7.1f%%\n", decrypt ? "decrypt" : "encrypt",
                    ours / 1e6, theirs / 1e6, ratio);
        ok = ok && ratio >= 90.0;
    }
    std::printf("%s\n", ok ? "ours reaches at least 90% of openssl speed"
                           : "ours is below 90% of openssl speed (or openssl could not run)");
    return ok ? 0 : 2;
}
