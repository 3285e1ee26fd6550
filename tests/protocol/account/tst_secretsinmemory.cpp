#include "core/Deployment.h"
#include "model/Chat.h"
#include "model/Message.h"
#include "protocol/MessagingService.h"
#include "protocol/NetworkManager.h"
#include "tests/protocol/ClientHarness.h"
#include "tests/support/MemoryScan.h"
#include "tests/support/TempAppDir.h"
#include "tests/support/TestRegistry.h"
#include "tests/support/TestSupport.h"

#include <QtTest>

#include <memory>

namespace {
const QString kLogin = QStringLiteral("forgetful");
const QByteArray kGuid(32, '\x44');

QByteArray maskedValue(const QJsonObject& record, const char* key)
{
    return QByteArray::fromHex(record.value(QLatin1String(key)).toString().toLatin1());
}

// The n-th text the server's peer sends ("<n>:" and then letters up to
// `size`), masked, as UTF-8 and as the UTF-16 of a QString.
QList<MemoryScan::Pattern> peerText(int n, int size)
{
    QByteArray plain = QByteArray::number(n) + ':';
    QByteArray utf8 = MemoryScan::mask(plain.constData(), std::size_t(plain.size()));
    for (int i = 0; utf8.size() < size; ++i)
        utf8.append(char(('a' + i % 26) ^ MemoryScan::kMask));
    QByteArray utf16;
    for (const char c : utf8)
        utf16.append(c).append(char(MemoryScan::kMask));
    const QString name = QStringLiteral("text %1").arg(n);
    return {{name, utf8}, {name + QStringLiteral(" as UTF-16"), utf16}};
}

// What the windows hold of a session: its chats and the messages shown.
struct Held : QObject
{
    QList<QSharedPointer<Chat>> chats;
    QList<QSharedPointer<Message>> messages;
};
} // namespace

// What the connection carried at sign-up leaves no trace in the process: the
// passkey sent, the session key and the home key received are found in no
// text form (hex, HEX, Base64), the passkey not even as bytes (the home key
// is held, wiped buffers only, while signed in). The server hands its records
// over masked, so that the test holds no copy of its own. The connection is
// compressed; messages that carry secrets go uncompressed both ways, so
// that neither compression window keeps them. After a log-out the texts of
// the session's messages are gone too.
class TestSecretsInMemory : public QObject
{
    Q_OBJECT
    TestPki m_pki;
    std::unique_ptr<VarnoServer> m_server;
    std::unique_ptr<TempAppDir> m_dir;
    ClientHarness m_client;

private slots:
    void initTestCase()
    {
        QVERIFY2(m_pki.createCa("ca") && m_pki.createServerCertificate("server", "ca", {"127.0.0.1"}),
                 qPrintable(m_pki.lastError()));
        Deployment::overrideCaForTesting(m_pki.certificatePem("ca"));
        m_server = std::make_unique<VarnoServer>();
        m_server->setSecretsMasked(true);
        QVERIFY2(m_server->start(m_pki, "server"), qPrintable(m_server->errorOutput()));
        m_dir = std::make_unique<TempAppDir>();
        m_client.start(m_server->port(), kGuid);
        QVERIFY(m_client.waitForLogin(false));
    }

    void cleanupTestCase()
    {
        m_client.stop();
        m_server.reset();
        m_dir.reset();
    }

    void signUpLeavesNoKeyText()
    {
        QVERIFY(m_client.signUp(kLogin, "forgetful pass phrase"));
        QVERIFY2(m_client.waitForLogin(true, TestWait::kEvent), qPrintable(m_client.answers.join(" | ")));
        QVERIFY(!m_server->waitForReply(QStringLiteral("update_keys")).isEmpty());
        const QJsonObject account = m_server->account(kLogin);
        const QJsonObject devices = account.value("devices").toObject();
        QCOMPARE(devices.size(), 1);
        QList<MemoryScan::Pattern> secrets = MemoryScan::forms(QStringLiteral("passkey"), maskedValue(account, "passkey"));
        secrets += MemoryScan::forms(QStringLiteral("home key"), maskedValue(account, "home_key")).mid(1);
        secrets += MemoryScan::forms(QStringLiteral("session key"),
                                     maskedValue(devices.begin().value().toObject(), "session_key"))
                       .mid(1);
        for (const MemoryScan::Pattern& p : secrets)
            QCOMPARE(p.second.isEmpty(), false);
        const QStringList found = MemoryScan::find(secrets);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(", ")));
    }

    // Texts a peer sent in the session: while the windows show them the scan
    // finds them; after the log-out, once the windows have let go, nothing
    // holds one any more. Freed memory is not ours to wipe: glibc wipes it in
    // this test (GLIBC_TUNABLES in the test's environment: perturb, no
    // thread cache), so that the scan finds only what something still holds.
    // Without that, blocks that Qt (QString, QByteArray, QJsonDocument, the
    // network and SQL layers) freed unwiped keep their bytes until reused.
    void messageTextsGoWithTheSession()
    {
        QVERIFY(m_client.waitForLogin(true, TestWait::kEvent));
        if (!freedBlocksAreWiped())
            QSKIP("freed memory keeps its bytes in this run (no GLIBC_TUNABLES perturb, or a sanitizer's allocator)");
        QVERIFY(m_server->command({{"cmd", "peer_user"}, {"login", "chatty"}}));
        const uint peer = m_server->waitForRecord("peer_user")["user_id"].toVariant().toUInt();
        QVERIFY(peer != 0);
        auto held = std::make_unique<Held>();
        Held* h = held.get();
        ContactSync& contacts = NetworkManager::instance()->messaging()->contacts();
        const auto hold = [h](const QSharedPointer<Chat>& chat) {
            if (h->chats.contains(chat))
                return;
            h->chats.append(chat);
            connect(chat.data(), &Chat::messageReceived, h,
                    [h](const QSharedPointer<Message>& m) { h->messages.append(m); });
        };
        connect(&contacts, &ContactSync::contactAdded, h, hold);
        connect(&contacts, &ContactSync::contatListRecived, h, [hold](const QList<QSharedPointer<Chat>>& chats) {
            for (const QSharedPointer<Chat>& chat : chats)
                hold(chat);
        });
        QVERIFY(QMetaObject::invokeMethod(NetworkManager::instance(), "addContact", Qt::QueuedConnection,
                                          Q_ARG(uint, peer)));
        QVERIFY(TestNet::waitUntil([h] { return !h->chats.isEmpty(); }, TestWait::kEvent));
        constexpr int kTexts = 3;
        constexpr int kSize = 300;
        QVERIFY(m_server->command({{"cmd", "peer_texts"}, {"from", "chatty"}, {"to", kLogin}, {"count", kTexts},
                                   {"size", kSize}}));
        QVERIFY(TestNet::waitUntil([h] { return h->messages.size() == kTexts; }, TestWait::kEvent));
        QList<MemoryScan::Pattern> texts;
        for (int n = 0; n < kTexts; ++n)
            texts += peerText(n, kSize);
        // The scan sees each text while the session holds it.
        const QStringList shown = MemoryScan::find(texts);
        for (int n = 0; n < kTexts; ++n)
            QVERIFY2(shown.contains(QStringLiteral("text %1").arg(n)), qPrintable(shown.join(", ")));

        QVERIFY(m_client.logOut(QStringLiteral("Successfully logged out")));
        QVERIFY(m_client.waitForEvent(QStringLiteral("loggedout")));
        held.reset();
        // The windows' messages and chats are deleted later, on the worker thread.
        for (int i = 0; i < 3; ++i)
            m_client.onWorker([] { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); });
        const QStringList found = MemoryScan::find(texts);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(", ")));
    }

private:
    // Whether a freed block of this process is wiped, so that the scan
    // sees only what is held.
    static bool freedBlocksAreWiped()
    {
        QByteArray masked;
        for (int i = 0; i < 40; ++i)
            masked.append(char(('A' + i * 7 % 26) ^ MemoryScan::kMask));
        {
            QByteArray block(200, '\0');
            for (int i = 0; i < block.size(); ++i)
                block[i] = char(masked.at(i % masked.size()) ^ MemoryScan::kMask);
        }
        return MemoryScan::find({{QStringLiteral("freed"), masked}}).isEmpty();
    }
};

VARNO_REGISTER_TEST(TestSecretsInMemory)
#include "tst_secretsinmemory.moc"
