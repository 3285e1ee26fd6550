// A history page of 150 messages decrypted, verified and stored by the
// client's page handler, on a pool of all but one hardware thread and on one
// thread (the anchor), in the same run: once with every message under one
// chat key (done on the calling thread either way), once with each message
// under a key of its own (150 RSA-4096 unwraps). Besides the wall times it
// prints the process's CPU time per page, so that on a busy machine the work
// done and the threads kept busy show what the wall times cannot, and the
// load average before and after. What the machine allows at that moment is
// measured beside it: the page's 150 unwraps alone, on as many plain threads
// as the pool has and on one, with nothing else of the client around them.
// Usage: bench_history [rounds per figure, default 5]

#include "core/AppDir.h"
#include "core/Crypto.h"
#include "core/ThreadPool.h"
#include "core/platform/DataProtection.h"
#include "model/User.h"
#include "protocol/MessageCipher.h"
#include "protocol/Signatures.h"
#include "protocol/history/HistoryPages.h"
#include "protocol/history/HistoryTables.h"
#include "protocol/messaging/MessagingContext.h"
#include "protocol/messaging/OwedReports.h"
#include "storage/SQLiteManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <sodium.h>

#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

namespace {

constexpr int kPageSize = 150;
// The messages are the account's own, so that their signatures are checked
// against the signing key set for it.
constexpr quint32 kSender = 1000;

struct Page
{
    QJsonObject keys;
    QJsonArray messages;
};

// keyCount distinct chat keys, each wrapped for the device, messages spread over them.
Page makePage(int keyCount, const QString& devicePem, const SecureBuffer& signingSecret)
{
    Page page;
    std::vector<SecureBuffer> chatKeys;
    for (int k = 0; k < keyCount; ++k) {
        chatKeys.push_back(MessageCipher::newChatKey());
        page.keys.insert(QString::number(k + 1),
                         MessageCipher::wrapKey(chatKeys.back(), {{1, devicePem}}, 1).value(1));
    }
    for (int i = 0; i < kPageSize; ++i) {
        const int k = i % keyCount;
        const QString text = MessageCipher::encryptText(QByteArray(200, char('a' + i % 26)), chatKeys[std::size_t(k)]);
        page.messages.append(QJsonObject{{"from_id", qint64(kSender)}, {"id", 0}, {"key_id", k + 1},
                                         {"text", text},
                                         {"signature", Signatures::sign(QByteArray::fromBase64(text.toLatin1()),
                                                                        signingSecret)},
                                         {"status", "read"}, {"time", qint64(1700000000000) + i}, {"lifetime", 0}});
    }
    return page;
}

struct Timing
{
    double wallMs = 0;
    double cpuMs = 0;
};

double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray("?");
}

// One page handled with the given pages' pool size; ids are new each time.
Timing run(HistoryPages& pages, const Page& page, quint64& nextId)
{
    QJsonArray messages;
    for (const QJsonValue& v : page.messages) {
        QJsonObject m = v.toObject();
        m["id"] = qint64(nextId++);
        messages.append(m);
    }
    HistoryRequest hr;
    hr.chatId = 1;
    QElapsedTimer timer;
    const double cpuBefore = cpuMs();
    timer.start();
    pages.onHistory({{"keys", page.keys}, {"messages", messages}, {"chat_events", QJsonArray()}}, hr);
    return {double(timer.nsecsElapsed()) / 1e6, cpuMs() - cpuBefore};
}

// The wall time of unwrapping every key of the page on `threads` plain
// threads, each taking every threads-th key: the machine's own speed-up for
// the page's heaviest work, without the pool, the page or the database.
double unwrapAllMs(const Page& page, EVP_PKEY* key, int threads)
{
    std::vector<QByteArray> wrapped;
    for (const QJsonValue& v : page.keys)
        wrapped.push_back(Signatures::fromBase64(v.toString()));
    QElapsedTimer timer;
    timer.start();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&wrapped, key, t, threads] {
            for (std::size_t i = std::size_t(t); i < wrapped.size(); i += std::size_t(threads))
                MessageCipher::unwrapKey(wrapped[i], key);
        });
    }
    for (std::thread& w : workers)
        w.join();
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    if (sodium_init() < 0)
        return 1;
    QTemporaryDir dir;
    appDir = dir.path();
    DataProtection::setKeyFilePathForTesting(dir.path() + QStringLiteral("/dp.key"));
    SQLiteManager* storage = SQLiteManager::instance();
    storage->init();
    const SecureBuffer dbKey = MessageCipher::newChatKey();
    QByteArray key(dbKey.data(), int(dbKey.size()));
    bool fresh = false;
    if (!storage->initDatabase(QString(), key.data(), fresh))
        return 1;

    RsaKey device = createRsaKeyPair();
    const QString pem = QString::fromLatin1(rsaPublicKeyPem(device.get()));
    SecureBuffer secret(crypto_sign_SECRETKEYBYTES);
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    crypto_sign_keypair(publicKey, secret.bytes());
    User::setMyId(kSender);
    User::setMySigningKey(QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(publicKey), sizeof publicKey).toHex()));

    MessagingContext context;
    context.deviceKey = [&device] { return device.get(); };
    const int poolSize = int(threadPoolSize());
    const HistoryTables tables{&storage->database(), &storage->messages(), &storage->gaps(), &storage->history()};
    OwedReports reports(context);
    HistoryPages pool(context, tables, reports, poolSize);
    HistoryPages single(context, tables, reports, 1);
    quint64 nextId = 1;
    std::printf("history page of %d messages, %d rounds, pool of %d threads, load average %s\n", kPageSize, rounds,
                poolSize, loadAverage().constData());
    for (int keyCount : {1, kPageSize}) {
        const Page page = makePage(keyCount, pem, secret);
        run(pool, page, nextId);   // warm-up
        Timing onPool, onOne;
        double unwrapsOnAll = 0;
        double unwrapsOnOne = 0;
        for (int r = 0; r < rounds; ++r) {
            const Timing p = run(pool, page, nextId);
            const Timing o = run(single, page, nextId);
            onPool.wallMs += p.wallMs / rounds;
            onPool.cpuMs += p.cpuMs / rounds;
            onOne.wallMs += o.wallMs / rounds;
            onOne.cpuMs += o.cpuMs / rounds;
            if (keyCount > 1) {
                unwrapsOnAll += unwrapAllMs(page, device.get(), poolSize) / rounds;
                unwrapsOnOne += unwrapAllMs(page, device.get(), 1) / rounds;
            }
        }
        std::printf("%3d key(s): pool %8.1f ms, one thread %8.1f ms, %.2f times faster; "
                    "CPU pool %8.1f ms (%.1f threads busy), one thread %8.1f ms\n",
                    keyCount, onPool.wallMs, onOne.wallMs, onOne.wallMs / onPool.wallMs, onPool.cpuMs,
                    onPool.cpuMs / onPool.wallMs, onOne.cpuMs);
        if (keyCount > 1) {
            const double machine = unwrapsOnOne / unwrapsOnAll;
            std::printf("            the unwraps alone on %d plain threads: %.1f ms against %.1f ms on one, "
                        "%.2f times faster; the page reaches %.0f %% of that\n",
                        poolSize, unwrapsOnAll, unwrapsOnOne, machine,
                        100.0 * (onOne.wallMs / onPool.wallMs) / machine);
        }
    }
    std::printf("load average after: %s\n", loadAverage().constData());
    std::printf("stored: %lld messages\n", qlonglong(storage->localMessagesCount(1, nextId)));
    SQLiteManager::destroyInstance();
    return 0;
}
