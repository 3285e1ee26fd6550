/*
 * Checks the AES, digest, RSA and PEM functions of core/Crypto.h, largely against outside
 * programs: openssl and the coreutils digest tools get the same input, and the results must agree
 * or be readable by the other side. initTestCase() makes the one device key pair and writes the
 * PEM files that later cases and their data rows read, so it has to succeed first. Cases with bad
 * input look at the return value and the log, and where there is one at the output buffer. The log
 * is caught by LogCapture, which takes over Qt's message handler while it exists.
 */
#include "core/Crypto.h"
#include "core/ThreadPool.h"
#include "tests/support/PemText.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include "tests/support/TestRegistry.h"
#include "tests/support/Waits.h"

#include <QtTest>

#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <sodium.h>

#include <thread>

namespace {

struct Run
{
    // Stays -1 for a program that did not start, and run() gives -1 for one that crashed, so
    // neither passes for an exit code of 0.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run run(const QString& program, const QStringList& args, const QByteArray& input = {})
{
    QProcess p;
    p.start(program, args);
    Run r;
    if (!p.waitForStarted(TestWait::kEvent))
        return r;
    p.write(input);
    // The tools read standard input to its end. Without this they would wait for more input and
    // run into the timeout.
    p.closeWriteChannel();
    p.waitForFinished(TestWait::kEvent);
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// Uses libsodium, which initTestCase() sets up before any test or data function runs. The length
// must not be negative.
QByteArray randomBytes(int n)
{
    QByteArray b(n, '\0');
    randombytes_buf(b.data(), std::size_t(n));
    return b;
}

const unsigned char* u(const QByteArray& b)
{
    return reinterpret_cast<const unsigned char*>(b.constData());
}

// Chosen over the const overload when the array is not const. data() first detaches the array from
// copies that share its bytes, so writing through the pointer changes this array alone; it must
// already have its full size.
unsigned char* u(QByteArray& b)
{
    return reinterpret_cast<unsigned char*>(b.data());
}

// The spare block leaves room for the longest padding: 16 bytes of plain text become 32. Only the
// bytes the call reported are returned, so a result of -1 gives an empty array, and *result tells
// it from an empty plain text, which gives 0.
QByteArray aes(bool encrypt, const QByteArray& in, const QByteArray& key, const QByteArray& iv,
               bool padding, int* result)
{
    QByteArray out(in.size() + kAesBlockSize, '\x5a');
    *result = encrypt ? aesEncrypt(u(in), in.size(), u(key), u(iv), u(out), padding)
                      : aesDecrypt(u(in), in.size(), u(key), u(iv), u(out), padding);
    return out.left(qMax(0, *result));
}

// Collects the debug lines written while it exists.
class LogCapture
{
public:
    // A message handler is a plain function with no object behind it, so the lines live in a
    // static list. A new capture clears that list, so two must not overlap.
    LogCapture() : previous(qInstallMessageHandler(collect)) { lines().clear(); }
    ~LogCapture() { qInstallMessageHandler(previous); }

    // The captured lines, one per pattern, in order.
    static bool matches(const QStringList& patterns)
    {
        // The number of lines has to agree first. So matches({}) holds only if nothing was logged,
        // and the loop cannot run past the captured lines.
        bool ok = lines().size() == patterns.size();
        for (int i = 0; ok && i < patterns.size(); ++i)
            ok = QRegularExpression(patterns[i]).match(lines()[i]).hasMatch();
        if (!ok)
            qWarning() << "log was" << lines() << "expected" << patterns;
        return ok;
    }

private:
    static QStringList& lines()
    {
        static QStringList captured;
        return captured;
    }
    static void collect(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        lines() << text;
    }
    QtMessageHandler previous;
};

// OpenSSL's error texts begin with "error:"; the code and reason that follow are left open, as
// they can differ between library versions.
const QString cryptoError = "^Crypto error: \"error:.+\"$";

// A public RSA key whose modulus is just an odd number of the given size:
// enough to present a key of a foreign size without minutes of generation.
RsaKey fakePublicKey(int bits)
{
    BignumPtr n(BN_new());
    BignumPtr e(BN_new());
    // A top bit of one makes the number exactly this many bits long.
    BN_rand(n.get(), bits, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ODD);
    BN_set_word(e.get(), 65537);
    OpenSslPtr<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free> bld(OSSL_PARAM_BLD_new());
    // The builder keeps pointers to the numbers, so n and e must live until
    // OSSL_PARAM_BLD_to_param() has copied them.
    OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get());
    OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get());
    OpenSslPtr<OSSL_PARAM, OSSL_PARAM_free> params(OSSL_PARAM_BLD_to_param(bld.get()));
    EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* key = nullptr;
    // Both calls report failure as zero or less. The empty key returned then is for the caller to
    // check.
    if (EVP_PKEY_fromdata_init(ctx.get()) <= 0
        || EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0)
        return {};
    return RsaKey(key);
}

} // namespace

class TestCrypto : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    RsaKey deviceKey;        // the one RSA-4096 pair of this test run
    QByteArray publicPem;
    QString privatePath;
    QString publicPath;
    QString spkiPath;
    QString smallPath;   // a 2048-bit pair made by openssl

    QString path(const QString& name) const { return tmp.filePath(name); }

    // QVERIFY and QCOMPARE return from this helper only: a failure is recorded, but the calling
    // function goes on.
    static void writeFile(const QString& name, const QByteArray& data)
    {
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(data), qint64(data.size()));
    }

    // openssl <args>, which must succeed; returns its standard output.
    static QByteArray openssl(const QStringList& args, const QByteArray& input = {})
    {
        const Run r = run("openssl", args, input);
        if (r.exitCode != 0)
            qWarning() << "openssl" << args << "failed:" << r.err;
        // The text given on failure keeps a failed command from passing where empty output is
        // expected, as when the "empty" row of aesMatchesOpenssl() is decrypted.
        return r.exitCode == 0 ? r.out : QByteArray("<openssl failed>");
    }

private slots:
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        // A negative result alone is a failure: sodium_init() gives 1 when the library was already
        // set up.
        QVERIFY(sodium_init() >= 0);
        initOpenSsl();
        deviceKey = createRsaKeyPair();
        QVERIFY(deviceKey);
        publicPem = rsaPublicKeyPem(deviceKey.get());
        const SecureBuffer privatePem = rsaPrivateKeyPem(deviceKey.get());
        QVERIFY(!privatePem.isEmpty());
        privatePath = path("device.pem");
        publicPath = path("device.pub.pem");
        spkiPath = path("device.spki.pem");
        writeFile(privatePath, QByteArray(privatePem.data(), int(privatePem.size())));
        writeFile(publicPath, publicPem);
        // openssl reads the private key from disk, so that file has to be written first. This
        // second public form is what pkeyutl takes with -pubin, and one that our own reader must
        // refuse in wrapRejects().
        writeFile(spkiPath, openssl({"rsa", "-in", privatePath, "-pubout"}));
        smallPath = path("small.pem");
        openssl({"genrsa", "-out", smallPath, "2048"});
    }

    void aesMatchesOpenssl_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("padding");
        // Padding fills up to the next multiple of 16 and adds a whole block when the length is
        // one already: 15 gives 16, 16 gives 32, 5123 gives 5136. Without padding the length stays
        // as it is.
        QTest::addColumn<int>("cipherLength");
        QTest::newRow("empty") << 0 << true << 16;
        QTest::newRow("15 bytes") << 15 << true << 16;
        QTest::newRow("16 bytes") << 16 << true << 32;
        QTest::newRow("17 bytes") << 17 << true << 32;
        QTest::newRow("5 KiB + 3") << 5 * 1024 + 3 << true << 5 * 1024 + 16;
        QTest::newRow("32 bytes, no padding") << 32 << false << 32;
        QTest::newRow("4 KiB, no padding") << 4096 << false << 4096;
    }

    // Ours and openssl's ciphertexts are the same bytes, and each side
    // decrypts the other's.
    void aesMatchesOpenssl()
    {
        QFETCH(int, length);
        QFETCH(bool, padding);
        QFETCH(int, cipherLength);
        const QByteArray plain = randomBytes(length);
        const QByteArray key = randomBytes(kAesKeySize);
        const QByteArray iv = randomBytes(kAesIvSize);
        // With -K and -iv given, openssl derives nothing from a password and writes no salt
        // header, so its output is the bare ciphertext.
        QStringList args{"enc", "-aes-256-cbc", "-K", key.toHex(), "-iv", iv.toHex()};
        if (!padding)
            args << "-nopad";

        int n = 0;
        const QByteArray ours = aes(true, plain, key, iv, padding, &n);
        QCOMPARE(n, cipherLength);
        // The same key, IV and padding give the same CBC bytes every time, so the ciphertexts can
        // be compared directly. RSA wrapping further down cannot be tested like this.
        QCOMPARE(ours, openssl(QStringList(args) << "-e", plain));
        QCOMPARE(openssl(QStringList(args) << "-d", ours), plain);

        const QByteArray theirs = openssl(QStringList(args) << "-e", plain);
        QCOMPARE(aes(false, theirs, key, iv, padding, &n), plain);
        QCOMPARE(n, length);
    }

    void aesEncryptRejects_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("padding");
        QTest::addColumn<bool>("withKey");
        QTest::newRow("15 bytes, no padding") << 15 << false << true;
        QTest::newRow("negative length") << -1 << true << true;
        QTest::newRow("no key") << 16 << true << false;
    }

    void aesEncryptRejects()
    {
        QFETCH(int, length);
        QFETCH(bool, padding);
        QFETCH(bool, withKey);
        // An array cannot have a length of -1, so it is empty in that row while the negative
        // number still goes to aesEncrypt().
        const QByteArray plain = randomBytes(qMax(0, length));
        const QByteArray key = randomBytes(kAesKeySize);
        const QByteArray iv = randomBytes(kAesIvSize);
        QByteArray out(plain.size() + kAesBlockSize, '\0');
        LogCapture log;
        // Refused encryption gives 0 where aesDecrypt() gives -1. Padded ciphertext is at least 16
        // bytes long, but 0 is a proper length for decrypted text.
        QCOMPARE(aesEncrypt(u(plain), length, withKey ? u(key) : nullptr, u(iv), u(out), padding),
                 0);
        QVERIFY(log.matches({cryptoError}));
    }

    void aesDecryptRejects_data()
    {
        QTest::addColumn<QByteArray>("cipher");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("padding");
        // Fixed values keep every row deterministic.
        const QByteArray key(kAesKeySize, '\x11');
        const QByteArray iv(kAesIvSize, '\x22');
        int n = 0;
        // 40 bytes are padded to 48, so the truncated rows below pass lengths of 47 and 43,
        // neither a multiple of 16.
        const QByteArray good = aes(true, QByteArray(40, 'm'), key, iv, true, &n);
        // Lets a row choose its own last bytes, which a later decryption takes for padding. The
        // input must be a multiple of 16 long.
        auto raw = [&](QByteArray block) {   // encrypts without adding padding
            return aes(true, block, key, iv, false, &n);
        };
        QTest::newRow("truncated") << good << key << good.size() - 1 << true;
        QTest::newRow("truncated, no padding") << good << key << good.size() - 5 << false;
        // A valid pad byte lies between 1 and 16, so this row and the next, with 17 (0x11), sit
        // just outside the range.
        QTest::newRow("pad byte 0") << raw(QByteArray(32, '\0')) << key << 32 << true;
        QTest::newRow("pad byte 17") << raw(QByteArray(32, '\x11')) << key << 32 << true;
        // The last byte announces three bytes of padding, but the first of those three is 1. 29
        // and 3 bytes make up the 32 that raw needs.
        QTest::newRow("pad bytes differ")
            << raw(QByteArray(29, 'a') + "\x01\x03\x03") << key << 32 << true;
        // With random keys, about one wrong key in 256 would leave a last byte of 1 and pass as
        // valid padding. Fixed values give the same outcome on every run.
        QTest::newRow("wrong key") << good << QByteArray(kAesKeySize, '\x12') << good.size() << true;
        QTest::newRow("empty") << QByteArray() << key << 0 << true;
        // A multiple of 16, so a check of the remainder alone would let it through.
        QTest::newRow("negative length") << good << key << -16 << true;
    }

    // Every bad ciphertext gives -1, a logged error and no partial plaintext.
    void aesDecryptRejects()
    {
        QFETCH(QByteArray, cipher);
        QFETCH(QByteArray, key);
        QFETCH(int, length);
        QFETCH(bool, padding);
        const QByteArray iv(kAesIvSize, '\x22');
        QByteArray out(cipher.size() + kAesBlockSize, '\0');
        LogCapture log;
        QCOMPARE(aesDecrypt(u(cipher), length, u(key), u(iv), u(out), padding), -1);
        QVERIFY(log.matches({cryptoError}));
        // The buffer started as zeros, so even blocks decrypted before the bad last one would show
        // here.
        QCOMPARE(out, QByteArray(out.size(), '\0'));
    }

    void digestsMatchCoreutils_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("abc") << QByteArray("abc");
        QTest::newRow("1 MiB") << randomBytes(1 << 20);
    }

    void digestsMatchCoreutils()
    {
        QFETCH(QByteArray, data);
        // Each entry pairs a coreutils program with our function for the same digest and the
        // digest's length in bytes.
        const struct
        {
            const char* tool;
            void (*digest)(const unsigned char*, unsigned char*, std::size_t);
            int size;
        } digests[] = {{"sha1sum", sha1, 20}, {"sha256sum", sha256, 32}, {"sha512sum", sha512, 64}};
        for (const auto& d : digests) {
            QByteArray ours(d.size, '\0');
            d.digest(u(data), u(ours), std::size_t(data.size()));
            const Run r = run(d.tool, {}, data);
            QCOMPARE(r.exitCode, 0);
            // The tools print the hex digest, then spaces and a file name, so the first field is
            // the digest.
            QCOMPARE(ours.toHex(), r.out.split(' ').value(0));
        }
    }

    void createdKeyIsDeviceKey()
    {
        QCOMPARE(EVP_PKEY_get_bits(deviceKey.get()), kRsaKeyBits);
        // Given a null pointer, EVP_PKEY_get_bn_param() allocates the number and leaves it to the
        // caller, so BignumPtr takes it over to free it.
        BIGNUM* raw = nullptr;
        QVERIFY(EVP_PKEY_get_bn_param(deviceKey.get(), OSSL_PKEY_PARAM_RSA_E, &raw));
        BignumPtr e(raw);
        QCOMPARE(quint64(BN_get_word(e.get())), quint64(65537));
    }

    // Our PEM texts are PKCS#1, openssl reads them, and we read openssl's.
    void pemFormsMatchOpenssl()
    {
        QVERIFY(publicPem.startsWith("-----BEGIN RSA PUBLIC KEY-----\n"));
        QVERIFY(publicPem.endsWith("-----END RSA PUBLIC KEY-----\n"));
        QFile priv(privatePath);
        QVERIFY(priv.open(QIODevice::ReadOnly));
        const QByteArray privatePem = priv.readAll();
        QVERIFY(privatePem.startsWith(PemText::begin(PemText::rsaPrivateLabel()) + "\n"));

        const QByteArray modulus = openssl({"rsa", "-in", privatePath, "-noout", "-modulus"});
        // A failed openssl() call gives the same text each time, so two failures would compare
        // equal below. The prefix rules that out.
        QVERIFY(modulus.startsWith("Modulus="));
        QCOMPARE(openssl({"rsa", "-RSAPublicKey_in", "-in", publicPath, "-noout", "-modulus"}),
                 modulus);

        const QByteArray theirPublic = openssl({"rsa", "-in", privatePath, "-RSAPublicKey_out"});
        // Without -traditional, newer openssl versions write a private key as PKCS#8.
        const QByteArray theirPrivate = openssl({"rsa", "-in", privatePath, "-traditional"});
        const RsaKey pub = rsaPublicKeyFromPem(theirPublic.constData(), theirPublic.size());
        const RsaKey pair = rsaPrivateKeyFromPem(theirPrivate.constData(), theirPrivate.size());
        QVERIFY(pub && pair);
        // EVP_PKEY_eq() gives 1 for equal keys, 0 for different ones and a negative number if they
        // cannot be compared, so a test for non-zero would not do.
        QCOMPARE(EVP_PKEY_eq(pub.get(), deviceKey.get()), 1);
        QCOMPARE(EVP_PKEY_eq(pair.get(), deviceKey.get()), 1);
        QCOMPARE(rsaPublicKeyPem(pair.get()), publicPem);
    }

    void wrappedKeyUnwrapsWithOpenssl()
    {
        const QByteArray chatKey = randomBytes(kChatKeySize);
        QByteArray wrapped(kRsaBlockSize, '\0');
        // No length a call could leave behind, so the check below shows that len was really set.
        int len = -7;
        {
            LogCapture log;
            rsaEncryptKey(u(chatKey), publicPem.constData(), publicPem.size(), u(wrapped), &len);
            QVERIFY(log.matches({}));
        }
        QCOMPARE(len, kRsaBlockSize);
        writeFile(path("wrapped.bin"), wrapped);
        QCOMPARE(openssl({"pkeyutl", "-decrypt", "-inkey", privatePath, "-in", path("wrapped.bin"),
                          "-pkeyopt", "rsa_padding_mode:pkcs1"}),
                 chatKey);

        // Padding is random: wrapping again gives another block.
        QByteArray again(kRsaBlockSize, '\0');
        rsaEncryptKey(u(chatKey), publicPem.constData(), publicPem.size(), u(again), &len);
        QCOMPARE(len, kRsaBlockSize);
        QVERIFY(again != wrapped);

        // Ours unwraps both our block and openssl's.
        const QByteArray theirs = openssl({"pkeyutl", "-encrypt", "-pubin", "-inkey", spkiPath,
                                           "-pkeyopt", "rsa_padding_mode:pkcs1"},
                                          chatKey);
        for (const QByteArray& block : {wrapped, theirs}) {
            LogCapture log;
            QByteArray unwrapped(kChatKeySize, '\0');
            QCOMPARE(rsaDecryptKey(u(block), block.size(), deviceKey.get(), u(unwrapped)),
                     kChatKeySize);
            QCOMPARE(unwrapped, chatKey);
            QVERIFY(log.matches({}));
        }
    }

    void wrapRejects_data()
    {
        QTest::addColumn<QByteArray>("pem");
        QTest::addColumn<QString>("failingStep");
        QFile spki(spkiPath);
        QVERIFY(spki.open(QIODevice::ReadOnly));
        QFile priv(privatePath);
        QVERIFY(priv.open(QIODevice::ReadOnly));
        const QString read = "PEM_read_bio_RSAPublicKey";
        const QString encrypt = "RSA_public_encrypt";
        QTest::newRow("SubjectPublicKeyInfo") << spki.readAll() << read;
        QTest::newRow("private key") << priv.readAll() << read;
        QTest::newRow("garbage") << randomBytes(700) << read;
        QTest::newRow("truncated") << publicPem.left(publicPem.size() / 2) << read;
        // The BEGIN line and its newline take 31 characters, so position 40 lies inside the base64
        // text, where "!" is not a valid character.
        QTest::newRow("damaged base64")
            << QByteArray(publicPem).replace(40, 8, "!!!!!!!!") << read;
        // Fails one step earlier than the other texts, before any PEM is read.
        QTest::newRow("empty") << QByteArray() << QString("BIO_write");

        // A proper key of the wrong size: it is read without trouble, so the failure moves on to
        // the encryption step.
        QTest::newRow("2048-bit key")
            << openssl({"rsa", "-in", smallPath, "-RSAPublicKey_out"})
                                      << encrypt;
        // An RSA block is as long as the modulus, here 8192 / 8 = 1024 bytes. That is more than
        // the 512 + 64 bytes of the buffer in wrapRejects(), so the key has to be refused before
        // its block is written.
        const RsaKey large = fakePublicKey(8192);
        QVERIFY(large);
        QTest::newRow("8192-bit key") << rsaPublicKeyPem(large.get()) << encrypt;
    }

    // Each failing step is logged once under its name, tried again, and the
    // caller gets length 0 and an untouched buffer end.
    void wrapRejects()
    {
        QFETCH(QByteArray, pem);
        QFETCH(QString, failingStep);
        const QByteArray chatKey = randomBytes(kChatKeySize);
        // The 64 bytes after the block are a guard: one changed byte there means a write past
        // kRsaBlockSize.
        QByteArray out(kRsaBlockSize + 64, '\x77');
        int len = 777;
        LogCapture log;
        rsaEncryptKey(u(chatKey), pem.constData(), pem.size(), u(out), &len);
        QCOMPARE(len, 0);
        QVERIFY(log.matches({"^" + failingStep + " \"error:.+\"$", cryptoError}));
        QCOMPARE(out.mid(kRsaBlockSize), QByteArray(64, '\x77'));
    }

    void unwrapRejects_data()
    {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<bool>("publicOnly");
        const QByteArray chatKey = randomBytes(kChatKeySize);
        QByteArray good(kRsaBlockSize, '\0');
        int len = 0;
        rsaEncryptKey(u(chatKey), publicPem.constData(), publicPem.size(), u(good), &len);
        QCOMPARE(len, kRsaBlockSize);
        QByteArray damaged = good;
        // XOR flips one bit, so the byte differs from the original whatever its value was.
        damaged[100] = char(damaged[100] ^ 0x40);
        // A well-formed block that openssl made for our key, but with 31 bytes inside: the length
        // of the result has to be checked as well as the padding.
        const QByteArray shortKey = openssl({"pkeyutl", "-encrypt", "-pubin", "-inkey", spkiPath,
                                             "-pkeyopt", "rsa_padding_mode:pkcs1"},
                                            chatKey.left(31));
        QTest::newRow("truncated") << good.left(kRsaBlockSize - 1) << false;
        QTest::newRow("damaged") << damaged << false;
        QTest::newRow("31-byte key inside") << shortKey << false;
        QTest::newRow("empty") << QByteArray() << false;
        // The block is good and would unwrap with deviceKey; the key passed in this row lacks the
        // private half.
        QTest::newRow("public key only") << good << true;
    }

    void unwrapRejects()
    {
        QFETCH(QByteArray, block);
        QFETCH(bool, publicOnly);
        const RsaKey pub = rsaPublicKeyFromPem(publicPem.constData(), publicPem.size());
        // Filled with a known byte, so that a refused block is seen to leave the caller's key
        // buffer as it was.
        QByteArray key(kChatKeySize, '\x33');
        LogCapture log;
        QCOMPARE(rsaDecryptKey(u(block), block.size(), publicOnly ? pub.get() : deviceKey.get(),
                               u(key)),
                 -1);
        QVERIFY(log.matches({cryptoError}));
        QCOMPARE(key, QByteArray(kChatKeySize, '\x33'));
    }

    void privatePemRejects_data()
    {
        QTest::addColumn<QByteArray>("pem");
        QTest::newRow("passphrase protected")
            << openssl({"rsa", "-in", smallPath, "-traditional", "-aes256", "-passout", "pass:x"});
        QTest::newRow("public key") << publicPem;
        QTest::newRow("garbage") << randomBytes(64);
    }

    // Never a passphrase prompt, never a crash: null and a logged error.
    void privatePemRejects()
    {
        QFETCH(QByteArray, pem);
        LogCapture log;
        QVERIFY(!rsaPrivateKeyFromPem(pem.constData(), pem.size()));
        QVERIFY(log.matches({cryptoError}));
    }

    // Wrapping and unwrapping for many devices at once on a pool, sharing
    // one private key object, as a new chat key and a history page do.
    void parallelWrapAndUnwrap()
    {
        const QByteArray chatKey = randomBytes(kChatKeySize);
        const int devices = 12;
        // At least four workers, so that calls can overlap even where threadPoolSize() is smaller.
        ThreadPool pool(std::max<std::size_t>(threadPoolSize(), 4));
        std::vector<std::future<QByteArray>> wraps;
        for (int i = 0; i < devices; ++i)
            wraps.push_back(pool.enqueue([&] {
                QByteArray out(kRsaBlockSize, '\0');
                int len = 0;
                rsaEncryptKey(u(chatKey), publicPem.constData(), publicPem.size(), u(out), &len);
                // A failed wrap sets len to 0 and gives an empty block here, which then fails to
                // unwrap.
                return out.left(len);
            }));
        std::vector<std::future<QByteArray>> unwraps;
        // Waits for the wraps in order and queues each unwrap as soon as its block is there, so
        // unwraps can run beside the wraps still under way.
        for (auto& w : wraps) {
            unwraps.push_back(pool.enqueue(
                [this](const QByteArray& block) {
                    QByteArray key(kChatKeySize, '\0');
                    return rsaDecryptKey(u(block), block.size(), deviceKey.get(), u(key)) > 0
                               ? key
                               : QByteArray();
                },
                w.get()));
        }
        // Workers only return their results and the comparison is made on the test's thread. A
        // failed unwrap gives an empty array, which cannot equal the chat key.
        for (auto& f : unwraps)
            QCOMPARE(f.get(), chatKey);
    }

    void threadSetUpKeepsResults()
    {
        // Clean-up gives 1 only when there is a set-up to undo, so it gives 0 before
        // initOpenSslThreads() and again on the second call after it. The first line relies on no
        // set-up being in place when this test starts.
        QCOMPARE(cleanupOpenSslThreads(), 0);
        QCOMPARE(initOpenSslThreads(), 1);
        QCOMPARE(cleanupOpenSslThreads(), 1);
        QCOMPARE(cleanupOpenSslThreads(), 0);
        openSslLockingCallback(1, 0);

        const unsigned long mine = openSslThreadIdCallback();
        QCOMPARE(openSslThreadIdCallback(), mine);
        unsigned long other = mine;
        // join() comes before other is read, so the two threads do not race for it. This thread is
        // still alive meanwhile, so its id cannot have been handed to the new one.
        std::thread([&] { other = openSslThreadIdCallback(); }).join();
        QVERIFY(other != mine);
    }
};

VARNO_REGISTER_TEST(TestCrypto)
#include "tst_crypto.moc"
