// The receive path of pushed text messages on the protocol thread, measured
// against its own floor in one run: the same pushes only decoded (signature
// checked, chat key found, text decrypted) and then received as the client
// receives them (decoded, stored in the encrypted database, the chat told,
// the delivery reported), in bursts of PushBatch::kMaxPushes pushes, each
// burst one transaction. Prints both rates and the ratio of receiving to
// decoding: 1.0 would be a receive path that costs nothing beyond the
// decryption. Each figure is the best of the rounds, fresh message ids each
// round, the folder of the database on disk (the temporary folder by
// default). Debug lines are dropped, as the program runs while its debug
// log is off.
// Usage: bench_receive [--messages N] [--rounds R] [--dir D]

#include "core/AppDir.h"
#include "core/Crypto.h"
#include "core/Helpers.h"
#include "core/platform/DataProtection.h"
#include "model/Chat.h"
#include "model/ModelServices.h"
#include "model/User.h"
#include "protocol/MessageCipher.h"
#include "protocol/PushRouter.h"
#include "protocol/Signatures.h"
#include "protocol/messaging/MessageDecoder.h"
#include "protocol/messaging/MessageReceiver.h"
#include "protocol/messaging/MessagingContext.h"
#include "protocol/messaging/PushBatch.h"
#include "storage/SQLiteManager.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTemporaryDir>

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr quint32 kMe = 1000;
constexpr quint32 kPeer = 2000;
constexpr quint32 kDevice = 10;
constexpr quint32 kChat = 700;

struct Peer
{
    SecureBuffer secret{crypto_sign_SECRETKEYBYTES};
    QString signingKey;
};

Peer makePeer()
{
    Peer p;
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    crypto_sign_keypair(publicKey, p.secret.bytes());
    p.signingKey = QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(publicKey), sizeof publicKey).toHex());
    return p;
}

// count pushes of texts of about a line, ids from firstId, as the server pushes them.
std::vector<QJsonObject> makePushes(int count, quint64 firstId, const Peer& peer, const SecureBuffer& chatKey,
                                    const QString& wrappedKey)
{
    std::vector<QJsonObject> pushes;
    pushes.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        const quint64 id = firstId + quint64(i);
        const QString text = MessageCipher::encryptText(
            "a received message of about the length of a line, number " + QByteArray::number(id), chatKey);
        pushes.push_back({{"event", "message_sent"},
                          {"chat_id", qint64(kChat)},
                          {"from_id", qint64(kPeer)},
                          {"id", qint64(id)},
                          {"text", text},
                          {"signature", Signatures::sign(QByteArray::fromBase64(text.toLatin1()), peer.secret)},
                          {"key", wrappedKey},
                          {"time", qint64(1700000000000) + qint64(id)},
                          {"lifetime", 0}});
    }
    return pushes;
}

double decodeRate(MessageDecoder& decoder, const std::vector<QJsonObject>& pushes, const QString& signingKey,
                  EVP_PKEY* device)
{
    int decrypted = 0;
    QElapsedTimer t;
    t.start();
    for (const QJsonObject& push : pushes)
        decrypted += decoder.decode(push, 0, kPeer, signingKey, device).decrypted ? 1 : 0;
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    if (decrypted != int(pushes.size()))
        std::printf("only %d of %zu pushes decrypted\n", decrypted, pushes.size());
    return double(pushes.size()) / seconds;
}

// As the connection hands pushes on: each one announced to the burst, which
// is committed once full and at the end.
double receiveRate(PushBatch& batch, PushRouter& router, const std::vector<QJsonObject>& pushes)
{
    QElapsedTimer t;
    t.start();
    for (const QJsonObject& push : pushes) {
        batch.nextPush();
        router.route(push);
    }
    batch.commit();
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    // The messages the chat let go, outside the figure.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return double(pushes.size()) / seconds;
}

} // namespace

int main(int argc, char** argv)
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({{"messages", "messages per round", "n", "5000"},
                       {"rounds", "rounds per figure (the best counts)", "n", "5"},
                       {"dir", "folder for the database", "dir", QDir::tempPath()}});
    parser.process(app);
    const int count = std::max(1, parser.value("messages").toInt());
    const int rounds = std::max(1, parser.value("rounds").toInt());
    if (sodium_init() < 0)
        return 1;
    QTemporaryDir dir(QDir(parser.value("dir")).filePath("bench_receive-XXXXXX"));
    if (!dir.isValid())
        return 1;
    appDir = dir.path();
    DataProtection::setKeyFilePathForTesting(dir.filePath("dp.key"));
    SQLiteManager* storage = SQLiteManager::instance();
    storage->init();
    const SecureBuffer dbKey = MessageCipher::newChatKey();
    QByteArray key(dbKey.data(), int(dbKey.size()));
    bool fresh = false;
    if (!storage->initDatabase(QString(), key.data(), fresh)) {
        std::printf("the database did not open\n");
        return 1;
    }
    ModelServices::bindHistoryStore(&storage->history());
    User::setMyId(kMe);

    RsaKey device = createRsaKeyPair();
    const QString pem = QString::fromLatin1(rsaPublicKeyPem(device.get()));
    const SecureBuffer chatKey = MessageCipher::newChatKey();
    const QString wrapped = MessageCipher::wrapKey(chatKey, {{kDevice, pem}}, 1).value(kDevice);
    const Peer peer = makePeer();

    MessagingContext context;
    PushBatch batch;
    batch.setDatabase(&storage->database());
    context.tables = {&storage->database(), &storage->messages(), &storage->chats(), &storage->contacts()};
    context.batch = &batch;
    context.deviceKey = [&device] { return device.get(); };
    quint64 requests = 0;
    context.sender = [&requests](QJsonObject&, RequestChannel::ReplyCallback) { return ++requests; };
    const QSharedPointer<User> peerUser(new User, deleteLaterDeleter);
    peerUser->setId(kPeer);
    peerUser->setSigningKey(peer.signingKey);
    const QSharedPointer<Chat> chat(new Chat, deleteLaterDeleter);
    chat->setId(kChat);
    chat->addParticipant(peerUser);
    context.directory.addUser(peerUser);
    context.directory.addChat(chat);
    MessageReceiver receiver(context);
    PushRouter router;
    receiver.registerPushes(router);

    // One decoder for the floor, its key cache warmed as the receiver's is.
    MessageDecoder decoder;
    quint64 nextId = 1;
    const std::vector<QJsonObject> warm = makePushes(PushBatch::kMaxPushes, nextId, peer, chatKey, wrapped);
    nextId += warm.size();
    decodeRate(decoder, warm, peer.signingKey, device.get());
    receiveRate(batch, router, warm);

    double bestDecode = 0;
    double bestReceive = 0;
    for (int r = 0; r < rounds; ++r) {
        const std::vector<QJsonObject> pushes = makePushes(count, nextId, peer, chatKey, wrapped);
        nextId += quint64(count);
        bestDecode = std::max(bestDecode, decodeRate(decoder, pushes, peer.signingKey, device.get()));
        bestReceive = std::max(bestReceive, receiveRate(batch, router, pushes));
    }
    const qint64 stored = storage->localMessagesCount(1, nextId);
    std::printf("%d pushed texts a round, best of %d rounds, database in %s:\n", count, rounds,
                qPrintable(parser.value("dir")));
    std::printf("  decoded only:  %8.0f messages/s (%6.1f us each)\n", bestDecode, 1e6 / bestDecode);
    std::printf("  received:      %8.0f messages/s (%6.1f us each), %lld stored of %llu\n", bestReceive,
                1e6 / bestReceive, qlonglong(stored), qulonglong(nextId - 1));
    std::printf("received / decoded only: %.3f\n", bestReceive / bestDecode);
    chat->disconnect();
    ModelServices::bindHistoryStore(nullptr);
    SQLiteManager::destroyInstance();
    return stored == qint64(nextId - 1) ? 0 : 1;
}
