/*
 * Tests the secrets that the storage service keeps: the session key in a file of its own, and the
 * RSA key, Ed25519 keys and account data in the database. The service is a singleton that lives
 * for the whole class, while each test gets a new database and starts without a session file.
 * Tests of the session file compare or alter its raw bytes through the helpers and then read it
 * through the service, so they see both the disk and the answer.
 */
#include "core/AppDir.h"
#include "core/platform/DataProtection.h"
#include "storage/SQLiteManager.h"
#include "tests/storage/StorageTestUtil.h"
#include "tests/support/TestRegistry.h"
#include "tests/support/PemText.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <openssl/evp.h>

#include <memory>

namespace {

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// Copies the buffer into a type that QCOMPARE can compare and print.
QByteArray toBytes(const SecureBuffer& b)
{
    return QByteArray(b.data(), int(b.size()));
}

} // namespace

// The session-key file and the account's own keys.
class TestAccountSecrets : public QObject
{
    Q_OBJECT

private:
    SQLiteManager* storage() { return SQLiteManager::instance(); }
    QString sessionFile() const { return appDir + QStringLiteral("/session"); }

    // A file that cannot be opened reads as empty, so a missing and an empty file look the same.
    QByteArray fileContent() const
    {
        QFile f(sessionFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    void writeFile(const QByteArray& content) const
    {
        QFile f(sessionFile());
        // A failed QVERIFY leaves only this helper; the calling test is marked as failed but runs
        // on.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }

    void saveKey(const QByteArray& key)
    {
        storage()->saveSessionPass(SecureBuffer(key.constData(), std::size_t(key.size())));
    }

    // The session key comes back as hex text, 64 characters for 32 bytes, which is why the tests
    // compare it with key.toHex().
    QByteArray readKey() { return toBytes(storage()->getSessionPass()); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The folder and the key file path are set before init(), so the service starts on the
        // temporary folder.
        appDir = m_dir.path();
        DataProtection::setKeyFilePathForTesting(m_dir.filePath(QStringLiteral("dp.key")));
        SQLiteManager::resetForTesting();
        storage()->init();
        storage()->setGuid(randomBytes(32));
    }

    void init()
    {
        // One test switches to another key file and may stop before it switches back, so the path
        // is set again for each test.
        DataProtection::setKeyFilePathForTesting(m_dir.filePath(QStringLiteral("dp.key")));
        QFile::remove(sessionFile());
        // A new random key leads to a new database file, so no test sees rows of an earlier one.
        QByteArray key = randomBytes(32);
        bool newDatabase = false;
        QVERIFY(storage()->initDatabase({}, key.data(), newDatabase));
    }

    void cleanup()
    {
        storage()->close();
    }

    void sessionKeyRoundTrip()
    {
        const QByteArray key = randomBytes(32);
        saveKey(key);
        const QByteArray first = fileContent();
        QCOMPARE(readKey(), key.toHex());
        saveKey(key);
        const QByteArray second = fileContent();
        QVERIFY(first != second); // a new IV every time
        // Only the content may differ between two saves of the same key, not the length.
        QCOMPARE(first.size(), second.size());
        // These are the size limits that a session file must keep; the bad-size test uses 47 and
        // 1025, just outside them.
        QVERIFY(first.size() >= 48 && first.size() <= 1024);
        QCOMPARE(readKey(), key.toHex());
        // Qt reports the rights of the current user besides those of the owner, so the file's
        // owner sees both pairs. Group and others must have none.
        QCOMPARE(QFile::permissions(sessionFile()),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                     | QFileDevice::WriteUser);
    }

    void sessionKeyOfWrongLengthIsNotSaved_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("empty") << 0;
        QTest::newRow("31 bytes") << 31;
        QTest::newRow("33 bytes") << 33;
    }

    void sessionKeyOfWrongLengthIsNotSaved()
    {
        QFETCH(int, size);
        const QByteArray key = randomBytes(32);
        saveKey(key);
        const QByteArray before = fileContent();
        // A refused save must leave the earlier file byte for byte as it was, so the old session
        // stays readable.
        saveKey(randomBytes(size));
        QCOMPARE(fileContent(), before);
        QCOMPARE(readKey(), key.toHex());
    }

    void sessionFileOfBadSizeIsRejected_data()
    {
        QTest::addColumn<int>("size");
        // The sizes 47 and 1025 lie just outside the limits. Noise of 48 or 1024 bytes has an
        // allowed size, so it has to be refused for its content.
        QTest::newRow("47 bytes") << 47;
        QTest::newRow("48 bytes of noise") << 48;
        QTest::newRow("1024 bytes of noise") << 1024;
        QTest::newRow("1025 bytes") << 1025;
    }

    void sessionFileOfBadSizeIsRejected()
    {
        QFETCH(int, size);
        writeFile(randomBytes(size));
        QVERIFY(readKey().isEmpty());
    }

    // A valid file grown or cut by a byte is rejected too.
    void damagedSessionFileIsRejected()
    {
        saveKey(randomBytes(32));
        const QByteArray good = fileContent();
        writeFile(good + QByteArray(1, 'x'));
        QVERIFY(readKey().isEmpty());
        writeFile(good.left(good.size() - 1));
        QVERIFY(readKey().isEmpty());
        QByteArray flipped = good;
        // One flipped bit keeps the size valid, so only a check of the content can notice it.
        flipped[20] = char(flipped[20] ^ 1);
        writeFile(flipped);
        QVERIFY(readKey().isEmpty());
    }

    void otherUserCannotReadSessionFile()
    {
        const QByteArray key = randomBytes(32);
        saveKey(key);
        DataProtection::setKeyFilePathForTesting(m_dir.filePath(QStringLiteral("other-user.key")));
        saveKey(randomBytes(32)); // creates the other user's key; writes the file
        const QByteArray othersFile = fileContent();
        DataProtection::setKeyFilePathForTesting(m_dir.filePath(QStringLiteral("dp.key")));
        QVERIFY(readKey().isEmpty());
        // The file is put back before the second read, so that this check does not depend on what
        // the first read left on disk.
        writeFile(othersFile);
        QVERIFY(readKey().isEmpty());
    }

    void logOutForgetsTheSession()
    {
        saveKey(randomBytes(32));
        storage()->closeSession();
        // Logging out leaves 32 zero bytes in place of the key file's content, which is below the
        // minimum of 48 and so reads as no session.
        QCOMPARE(fileContent(), QByteArray(32, '\0'));
        QVERIFY(readKey().isEmpty());
        // The false stops Qt from opening the connection just because it is asked for.
        QVERIFY(!QSqlDatabase::database(QSqlDatabase::defaultConnection, false).isOpen());
    }

    void freshDatabaseHasNoKeys()
    {
        QVERIFY(!storage()->getKeys());
        QVERIFY(storage()->getEd25519Private().isEmpty());
        QVERIFY(storage()->getEd25519Public().isEmpty());
        QVERIFY(storage()->getMyLogin().isEmpty());
        QVERIFY(storage()->getStrickerConfig().isEmpty());
        QCOMPARE(storage()->getMyId(), 0u);
        QCOMPARE(storage()->getMyDeviceId(), 0u);
    }

    void rsaKeyRoundTrip()
    {
        // The key size is a variadic argument that OpenSSL reads as size_t, so a plain int here
        // would be undefined behaviour.
        PKey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(2048)), &EVP_PKEY_free);
        QVERIFY(key);
        // Saving a null key must be harmless; the real key is saved right after it.
        storage()->saveKeys(nullptr); // nothing
        storage()->saveKeys(key.get());
        QSqlQuery q(QSqlDatabase::database());
        QVERIFY(q.exec(QStringLiteral("SELECT rsa_private_key FROM keys WHERE id = 0")) && q.next());
        QVERIFY(q.value(0).toByteArray().startsWith(PemText::begin(PemText::rsaPrivateLabel()) + "\n"));
        // Ends the SELECT, so no result is pending when the table is read through the service and
        // then updated.
        q.finish();
        // The caller owns the key that getKeys() returns and has to free it, which PKey does.
        PKey back(storage()->getKeys(), &EVP_PKEY_free);
        QVERIFY(back);
        QCOMPARE(EVP_PKEY_eq(key.get(), back.get()), 1);

        QVERIFY(q.prepare(QStringLiteral("UPDATE keys SET rsa_private_key = ?")));
        // The label is right but the body is no key, so getKeys() must return null and not a key
        // it had before.
        q.addBindValue(QString::fromLatin1(PemText::block(PemText::rsaPrivateLabel(), "broken")));
        QVERIFY(q.exec());
        QVERIFY(!storage()->getKeys());
    }

    void ed25519PrivateNeeds64Bytes_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("readsBack");
        QTest::newRow("63") << 63 << false;
        QTest::newRow("64") << 64 << true;
        QTest::newRow("65") << 65 << false;
    }

    void ed25519PrivateNeeds64Bytes()
    {
        QFETCH(int, size);
        QFETCH(bool, readsBack);
        const QByteArray key = randomBytes(size);
        storage()->saveEd25519Private(SecureBuffer(key.constData(), std::size_t(size)));
        // A wrong length gives an empty result on reading, not a shortened or padded key.
        QCOMPARE(toBytes(storage()->getEd25519Private()), readsBack ? key : QByteArray());
    }

    void ed25519PublicKeepsOnEmpty()
    {
        storage()->saveEd25519Public(QStringLiteral("ab12"));
        // An empty value does not erase the stored public key.
        storage()->saveEd25519Public(QString());
        QCOMPARE(storage()->getEd25519Public(), QStringLiteral("ab12"));
    }

    void accountKeepsStickerConfig()
    {
        // The sticker config is stored in the account row, so saving it before saveAccount() has
        // no effect.
        storage()->saveStickerConfig("{\"early\":1}");
        QVERIFY(storage()->getStrickerConfig().isEmpty()); // no account row yet
        storage()->saveAccount(QStringLiteral("frank"), 11, 12);
        storage()->saveStickerConfig("{\"packs\":[1,2]}");
        // Saving the account again must change login and ids but keep the config. The id
        // 4294967295 is the largest unsigned 32-bit value and would come back wrong through a
        // signed 32-bit type.
        storage()->saveAccount(QStringLiteral("frank2"), 4294967295u, 14);
        QCOMPARE(storage()->getStrickerConfig(), QByteArray("{\"packs\":[1,2]}"));
        QCOMPARE(storage()->getMyLogin(), QStringLiteral("frank2"));
        QCOMPARE(storage()->getMyId(), 4294967295u);
        QCOMPARE(storage()->getMyDeviceId(), 14u);
    }

    void cleanupTestCase()
    {
        // The service is destroyed while the folder still exists; m_dir removes it later, together
        // with the test object.
        SQLiteManager::destroyInstance();
        DataProtection::setKeyFilePathForTesting(QString());
    }

private:
    QTemporaryDir m_dir;
};

VARNO_REGISTER_TEST(TestAccountSecrets)

#include "tst_accountsecrets.moc"
