#pragma once

// What the benches of the receive path share: a client's protocol side
// without a connection (the encrypted database in a folder of its own, one
// chat with one peer or more chats with it, the receiver of pushes and the
// read receipts behind a router and a burst),
// and the pushes of texts as the server pushes them. The requests the
// client makes are kept, unanswered, for the bench to answer or drop.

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
#include "protocol/history/HistoryTables.h"
#include "protocol/history/Receipts.h"
#include "protocol/messaging/MessageReceiver.h"
#include "protocol/messaging/MessagingContext.h"
#include "protocol/messaging/PushBatch.h"
#include "storage/SQLiteManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace ReceivingBench {

constexpr quint32 kMe = 1000;
constexpr quint32 kPeer = 2000;
constexpr quint32 kDevice = 10;
constexpr quint32 kChat = 700;

struct Peer
{
    SecureBuffer secret{crypto_sign_SECRETKEYBYTES};
    QString signingKey;
};

inline Peer makePeer()
{
    Peer p;
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    crypto_sign_keypair(publicKey, p.secret.bytes());
    p.signingKey = QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(publicKey), sizeof publicKey).toHex());
    return p;
}

// Debug lines are dropped, as the program runs while its debug log is off.
inline void dropDebugLines()
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
}

// A request the client made, kept unanswered.
struct Request
{
    QJsonObject request;
    RequestChannel::ReplyCallback answer;
};

class Client
{
public:
    // The database in a new folder below dir; ok() tells whether it opened.
    // The chats are kChat and the ids after it.
    explicit Client(const QString& dir, int chats = 1) : m_dir(QDir(dir).filePath("bench_receive-XXXXXX"))
    {
        if (!m_dir.isValid())
            return;
        appDir = m_dir.path();
        DataProtection::setKeyFilePathForTesting(m_dir.filePath("dp.key"));
        SQLiteManager::resetForTesting();   // a client before this one destroyed it
        storage = SQLiteManager::instance();
        storage->init();
        const SecureBuffer dbKey = MessageCipher::newChatKey();
        QByteArray key(dbKey.data(), int(dbKey.size()));
        bool fresh = false;
        if (!storage->initDatabase(QString(), key.data(), fresh)) {
            std::printf("the database did not open\n");
            return;
        }
        ModelServices::bindHistoryStore(&storage->history());
        User::setMyId(kMe);

        const QString pem = QString::fromLatin1(rsaPublicKeyPem(m_device.get()));
        m_wrapped = MessageCipher::wrapKey(m_chatKey, {{kDevice, pem}}, 1).value(kDevice);
        batch.setDatabase(&storage->database());
        context.tables = {&storage->database(), &storage->messages(), &storage->chats(), &storage->contacts()};
        context.batch = &batch;
        context.deviceKey = [this] { return m_device.get(); };
        context.sender = [this](QJsonObject& r, RequestChannel::ReplyCallback answer) {
            requests.push_back({r, std::move(answer)});
            return quint64(requests.size());
        };
        m_peerUser->setId(kPeer);
        m_peerUser->setSigningKey(m_peer.signingKey);
        chat->setId(kChat);
        chat->addParticipant(m_peerUser);
        context.directory.addUser(m_peerUser);
        context.directory.addChat(chat);
        for (int i = 1; i < chats; ++i) {
            const QSharedPointer<Chat> more(new Chat, deleteLaterDeleter);
            more->setId(kChat + quint32(i));
            more->addParticipant(m_peerUser);
            context.directory.addChat(more);
            m_chats.push_back(more);
        }
        m_historyTables = {&storage->database(), &storage->messages(), &storage->gaps(), &storage->history()};
        receiver = std::make_unique<MessageReceiver>(context);
        receiver->registerPushes(router);
        receipts = std::make_unique<Receipts>(context, m_historyTables, receiver->reports());
        receipts->registerPushes(router);
        m_open = true;
    }

    ~Client()
    {
        receipts.reset();
        receiver.reset();
        chat->disconnect();
        for (const QSharedPointer<Chat>& more : m_chats)
            more->disconnect();
        ModelServices::bindHistoryStore(nullptr);
        SQLiteManager::destroyInstance();
    }

    bool ok() const { return m_open; }
    EVP_PKEY* device() const { return m_device.get(); }
    const QString& signingKey() const { return m_peer.signingKey; }

    // count pushes of texts of about a line, ids from firstId, as the server
    // pushes them; into the chats from kChat in turn.
    std::vector<QJsonObject> pushes(int count, quint64 firstId, int chats = 1) const
    {
        std::vector<QJsonObject> out;
        out.reserve(std::size_t(count));
        for (int i = 0; i < count; ++i) {
            const quint64 id = firstId + quint64(i);
            const QString text = MessageCipher::encryptText(
                "a received message of about the length of a line, number " + QByteArray::number(id), m_chatKey);
            out.push_back({{"event", "message_sent"},
                           {"chat_id", qint64(kChat) + i % std::max(1, chats)},
                           {"from_id", qint64(kPeer)},
                           {"id", qint64(id)},
                           {"text", text},
                           {"signature", Signatures::sign(QByteArray::fromBase64(text.toLatin1()), m_peer.secret)},
                           {"key", m_wrapped},
                           {"time", qint64(1700000000000) + qint64(id)},
                           {"lifetime", 0}});
        }
        return out;
    }

    // As the connection hands pushes on: each one announced to the burst,
    // which is committed once full and at the end.
    void receive(const std::vector<QJsonObject>& pushes)
    {
        for (const QJsonObject& push : pushes) {
            batch.nextPush();
            router.route(push);
        }
        batch.commit();
    }

    // The messages the chat let go.
    static void letGo() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    SQLiteManager* storage = nullptr;
    MessagingContext context;
    PushBatch batch;
    PushRouter router;
    std::unique_ptr<MessageReceiver> receiver;
    std::unique_ptr<Receipts> receipts;
    const QSharedPointer<Chat> chat{new Chat, deleteLaterDeleter};
    std::vector<Request> requests;

private:
    QTemporaryDir m_dir;
    RsaKey m_device = createRsaKeyPair();
    const SecureBuffer m_chatKey = MessageCipher::newChatKey();
    QString m_wrapped;
    const Peer m_peer = makePeer();
    const QSharedPointer<User> m_peerUser{new User, deleteLaterDeleter};
    std::vector<QSharedPointer<Chat>> m_chats;
    HistoryTables m_historyTables;
    bool m_open = false;
};

} // namespace ReceivingBench
