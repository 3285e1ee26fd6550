/*
 * Exercises the encryption of message texts, the wrapping of chat keys for devices, signature
 * checks and the per-sender key cache, often with lengths one off the accepted ones. One account,
 * made before the first test, plays the receiving device. Encrypted texts and wrapped keys come
 * out as Base64, so the tests decode them before handing the bytes to the decrypting and
 * unwrapping calls. Failure is expected as false or an empty result, with a message in the
 * optional error argument.
 */
#include "core/Crypto.h"
#include "protocol/messaging/ChatKeyCache.h"
#include "protocol/MessageCipher.h"
#include "protocol/Signatures.h"
#include "tests/protocol/messaging/MessagingFixtures.h"
#include "tests/support/TestRegistry.h"

#include <QtTest>

#include <cstring>

#include <openssl/rsa.h>

namespace {

// Gives a key of the accepted length with known bytes, so keys made with different fills are sure
// to differ.
SecureBuffer fixedKey(char fill)
{
    SecureBuffer key(kAesKeySize);
    std::memset(key.data(), fill, key.size());
    return key;
}

// RSA-encrypts arbitrary bytes with the account's device key (PKCS#1 v1.5).
QByteArray rsaWrapRaw(const TestAccount& account, const QByteArray& plain)
{
    EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, account.rsa.get(), nullptr));
    QByteArray out(kRsaBlockSize, 0);
    // Goes in as the room in the buffer and comes back as the number of bytes written, which the
    // truncation below relies on.
    std::size_t len = std::size_t(out.size());
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0
        || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0
        || EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len,
                            reinterpret_cast<const unsigned char*>(plain.constData()), std::size_t(plain.size()))
            <= 0)
        return {};
    out.truncate(int(len));
    return out;
}

} // namespace

class TestMessageCipher : public QObject
{
    Q_OBJECT
private:
    // Filled once in initTestCase and only read afterwards, so no test depends on what another did
    // to it.
    TestAccount m_device;

private slots:
    void initTestCase() { m_device = TestAccount::make(7, 70); }

    void signatureBounds_data()
    {
        QTest::addColumn<int>("keyBytes");
        QTest::addColumn<int>("signatureBytes");
        QTest::addColumn<bool>("tamper");
        QTest::addColumn<bool>("valid");
        // The one accepted shape is a 32-byte key and a 64-byte signature over the unchanged
        // message. Each later row breaks exactly one of these three.
        QTest::newRow("valid") << 32 << 64 << false << true;
        QTest::newRow("tampered message") << 32 << 64 << true << false;
        QTest::newRow("short signature") << 32 << 63 << false << false;
        QTest::newRow("long signature") << 32 << 65 << false << false;
        QTest::newRow("empty signature") << 32 << 0 << false << false;
        QTest::newRow("short key") << 31 << 64 << false << false;
        QTest::newRow("long key") << 33 << 64 << false << false;
        QTest::newRow("no key") << 0 << 64 << false << false;
    }
    void signatureBounds()
    {
        QFETCH(int, keyBytes);
        QFETCH(int, signatureBytes);
        QFETCH(bool, tamper);
        QFETCH(bool, valid);
        const QByteArray message("the text");
        QByteArray signature = Signatures::fromBase64(m_device.sign(message));
        QByteArray key = Signatures::fromHex(m_device.signingKey);
        // The untouched pair must have the accepted sizes, or the valid row would be cut or padded
        // below.
        QCOMPARE(signature.size(), 64);
        QCOMPARE(key.size(), 32);
        // With truncation on, leftJustified cuts as well as pads: 63 drops the last byte of a real
        // signature, 65 appends an 'x' to it and 0 leaves nothing.
        signature = signature.leftJustified(signatureBytes, 'x', true);
        key = key.leftJustified(keyBytes, 'x', true);
        QCOMPARE(Signatures::verify(tamper ? message + "!" : message, signature, key), valid);
    }

    void textDecoders()
    {
        QCOMPARE(Signatures::fromHex("0aff"), QByteArray("\x0a\xff", 2));
        // QByteArray::fromHex would skip the bad digit; this decoder has to refuse the whole text.
        QVERIFY(Signatures::fromHex("0g").isEmpty());
        QVERIFY(Signatures::fromHex("abc").isEmpty());
        // Four characters, so the count is even and only the non-ASCII letter can be the reason
        // for the refusal.
        QVERIFY(Signatures::fromHex(QStringLiteral("ab\u00e9f")).isEmpty());
        QCOMPARE(Signatures::fromBase64("YWJj"), QByteArray("abc"));
        QVERIFY(Signatures::fromBase64("YW*j").isEmpty());
        QVERIFY(Signatures::sign("x", SecureBuffer(32)).isEmpty());
    }

    void textRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<int>("decodedSize");
        // The sizes are a 16-byte IV plus the text padded to the next multiple of 16, with at
        // least one byte of padding. So 5 bytes give 16 + 16 = 32, exactly 16 bytes need a second
        // block (16 + 32 = 48), and the 20 bytes of the UTF-8 row also give 48.
        QTest::newRow("empty") << QByteArray() << 32;
        QTest::newRow("short") << QByteArray("hello") << 32;
        QTest::newRow("one block") << QByteArray(16, 'a') << 48;
        QTest::newRow("utf-8") << QStringLiteral("Привет, мир").toUtf8() << 48;
    }
    void textRoundTrip()
    {
        QFETCH(QByteArray, plain);
        QFETCH(int, decodedSize);
        const SecureBuffer key = MessageCipher::newChatKey();
        const QString text = MessageCipher::encryptText(plain, key);
        const QByteArray decoded = QByteArray::fromBase64(text.toLatin1());
        QCOMPARE(decoded.size(), decodedSize);
        QByteArray back;
        QVERIFY(MessageCipher::decryptText(decoded, key, &back));
        QCOMPARE(back, plain);
        // A fresh IV every time.
        QVERIFY(MessageCipher::encryptText(plain, key) != text);
        // A wrong key can by chance leave padding that looks valid, so decryption may succeed;
        // then the text must at least differ.
        QVERIFY(!MessageCipher::decryptText(decoded, fixedKey('z'), &back)
                || back != plain);
    }

    void encryptionFailureGivesNothing()
    {
        // Even an empty text encrypts to 32 bytes, so an empty string can only mean failure.
        QVERIFY(MessageCipher::encryptText("text", SecureBuffer()).isEmpty());
        QVERIFY(MessageCipher::encryptText("text", SecureBuffer(31)).isEmpty());
    }

    void truncatedCiphertexts_data()
    {
        QTest::addColumn<int>("keep");
        QTest::newRow("nothing") << 0;
        QTest::newRow("part of the IV") << 10;
        QTest::newRow("IV alone") << 16;
        QTest::newRow("IV and a partial block") << 20;
        QTest::newRow("not a whole block") << 47;
    }
    void truncatedCiphertexts()
    {
        QFETCH(int, keep);
        const SecureBuffer key = fixedKey('k');
        const QByteArray decoded
            = QByteArray::fromBase64(MessageCipher::encryptText(QByteArray(20, 'p'), key).toLatin1());
        // 20 bytes are padded to 32 and the IV adds 16. The rows are measured against this total:
        // 47 is one byte short, 20 ends four bytes into the first block.
        QCOMPARE(decoded.size(), 48);
        QByteArray out("untouched");
        QString error;
        QVERIFY(!MessageCipher::decryptText(decoded.left(keep), key, &out, &error));
        QVERIFY(!error.isEmpty());
        // A failed decryption must leave the caller's output as it was.
        QCOMPARE(out, QByteArray("untouched"));
    }

    void wrapOnPoolMatchesOneThread()
    {
        const SecureBuffer key = MessageCipher::newChatKey();
        const TestAccount second = TestAccount::make(8, 80);
        // Device 75 lies between the two good ones in map order, so leaving it out must not shift
        // or drop its neighbours' results.
        const QMap<quint32, QString> devices{{70, m_device.pem}, {80, second.pem}, {75, "not a key"}};
        LogCapture log;
        // One thread, fewer threads than the three devices, and more threads than devices.
        for (std::size_t threads : {std::size_t(1), std::size_t(2), std::size_t(4)}) {
            const QMap<quint32, QString> wrapped = MessageCipher::wrapKey(key, devices, threads);
            QCOMPARE(wrapped.keys(), (QList<quint32>{70, 80}));
            // RSA encryption padding is random, so the wrapped blocks differ from call to call and
            // only the unwrapped keys can be compared.
            const SecureBuffer a = MessageCipher::unwrapKey(QByteArray::fromBase64(wrapped[70].toLatin1()),
                                                            m_device.rsa.get());
            const SecureBuffer b = MessageCipher::unwrapKey(QByteArray::fromBase64(wrapped[80].toLatin1()),
                                                            second.rsa.get());
            QVERIFY(a.equals(key));
            QVERIFY(b.equals(key));
        }
        // One line for each of the three calls in the loop, whatever the thread count.
        QCOMPARE(log.count("0xff-marker"), 3);
        QVERIFY(MessageCipher::wrapKey(SecureBuffer(), devices, 2).isEmpty());
    }

    void unwrapBounds_data()
    {
        QTest::addColumn<QByteArray>("wrapped");
        QTest::addColumn<bool>("ok");
        const SecureBuffer key = fixedKey('q');
        const QByteArray good = QByteArray::fromBase64(m_device.wrap(key).toLatin1());
        QTest::newRow("valid") << good << true;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("one byte short") << good.left(511) << false;
        QTest::newRow("one byte long") << good + 'x' << false;
        QTest::newRow("garbage block") << QByteArray(512, '\x01') << false;
        // This block and the next decrypt properly, so the refusal has to come from checking the
        // length of the key inside.
        QTest::newRow("31-byte key inside") << rsaWrapRaw(m_device, QByteArray(31, 'k')) << false;
        QTest::newRow("33-byte key inside") << rsaWrapRaw(m_device, QByteArray(33, 'k')) << false;
    }
    void unwrapBounds()
    {
        QFETCH(QByteArray, wrapped);
        QFETCH(bool, ok);
        QString error;
        const SecureBuffer key = MessageCipher::unwrapKey(wrapped, m_device.rsa.get(), &error);
        QCOMPARE(!key.isEmpty(), ok);
        if (ok)
            QCOMPARE(int(key.size()), 32);
        else
            QVERIFY(!error.isEmpty());
        // Without a private key even the valid block yields nothing.
        QVERIFY(MessageCipher::unwrapKey(wrapped, nullptr).isEmpty());
    }

    void keyCachePerChatAndSender()
    {
        ChatKeyCache cache;
        const SecureBuffer k1 = fixedKey('1');
        const SecureBuffer k2 = fixedKey('2');
        const QByteArray w1 = QByteArray::fromBase64(m_device.wrap(k1).toLatin1());
        const QByteArray w2 = QByteArray::fromBase64(m_device.wrap(k2).toLatin1());
        QString error;
        QVERIFY(cache.resolve(5, 9, {}, m_device.rsa.get(), &error).isEmpty());   // nothing cached yet
        QVERIFY(!error.isEmpty());
        QVERIFY(cache.resolve(5, 9, w1, m_device.rsa.get()).equals(k1));
        QVERIFY(cache.resolve(5, 9, w1, m_device.rsa.get()).equals(k1));
        // An empty block asks for the key already held for this chat and sender. Together with the
        // repeated block above, that is why three answers cost one unwrap.
        QVERIFY(cache.resolve(5, 9, {}, m_device.rsa.get()).equals(k1));
        QCOMPARE(cache.unwrapCount(), 1);
        // Another sender of the same chat and the same sender elsewhere have keys of their own.
        QVERIFY(!cache.contains(5, 10));
        QVERIFY(cache.resolve(6, 9, {}, m_device.rsa.get()).isEmpty());
        // A new wrapped key replaces the old one.
        QVERIFY(cache.resolve(5, 9, w2, m_device.rsa.get()).equals(k2));
        QVERIFY(cache.resolve(5, 9, {}, m_device.rsa.get()).equals(k2));
        // One unwrap each for w1 and w2; the calls with an empty block added none.
        QCOMPARE(cache.unwrapCount(), 2);
        // A bad block neither answers nor spoils the cached key.
        QVERIFY(cache.resolve(5, 9, w2.left(100), m_device.rsa.get()).isEmpty());
        QVERIFY(cache.resolve(5, 9, {}, m_device.rsa.get()).equals(k2));
        cache.clear();
        QVERIFY(!cache.contains(5, 9));
    }
};

// The Q_OBJECT class is defined in a .cpp file, so its generated moc code has to be included after
// it.
VARNO_REGISTER_TEST(TestMessageCipher)
#include "tst_messagecipher.moc"
