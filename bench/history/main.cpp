// A history page of 150 messages decrypted, verified and stored by the
// client's page handler, on a pool of all but one hardware thread and on one
// thread, in the same run: once with every message under one chat key, once
// with each message under a key of its own (150 RSA-4096 unwraps).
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
#include "storage/SQLiteManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTemporaryDir>

#include <sodium.h>

#include <cstdio>

namespace {

constexpr int kPageSize = 150;
constexpr quint32 kSender = 2000;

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

// Milliseconds for one page handled with the given pool size; ids are new each time.
double run(HistoryPages& pages, const Page& page, quint64& nextId)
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
    timer.start();
    pages.onHistory({{"keys", page.keys}, {"messages", messages}, {"chat_events", QJsonArray()}}, hr);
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
    User::setMyId(1000);

    MessagingContext context;
    context.deviceKey = [&device] { return device.get(); };
    const int poolSize = int(threadPoolSize());
    const HistoryTables tables{&storage->database(), &storage->messages(), &storage->gaps(), &storage->history()};
    HistoryPages pool(context, tables, poolSize);
    HistoryPages single(context, tables, 1);
    quint64 nextId = 1;
    std::printf("history page of %d messages, %d rounds, pool of %d threads\n", kPageSize, rounds, poolSize);
    for (int keyCount : {1, kPageSize}) {
        const Page page = makePage(keyCount, pem, secret);
        run(pool, page, nextId);   // warm-up
        double onPool = 0, onOne = 0;
        for (int r = 0; r < rounds; ++r) {
            onPool += run(pool, page, nextId);
            onOne += run(single, page, nextId);
        }
        onPool /= rounds;
        onOne /= rounds;
        std::printf("%3d key(s): pool %8.1f ms, one thread %8.1f ms, %.1f times faster\n", keyCount, onPool, onOne,
                    onOne / onPool);
    }
    std::printf("stored: %lld messages\n", qlonglong(storage->localMessagesCount(1, nextId)));
    SQLiteManager::destroyInstance();
    return 0;
}
