/*
 * Seals bytes with DataProtection and opens them again, then checks who may read the key and which
 * blobs are refused. A blob opens only with the key it was sealed with, so the tests change the
 * blob, the folder's permissions and the key file's path in turn.
 */
#include "core/platform/DataProtection.h"
#include "tests/support/TempAppDir.h"
#include "tests/support/TestRegistry.h"

#include <QFileInfo>
#include <QtTest>

class TestDataProtection : public QObject
{
    Q_OBJECT
private slots:
    void roundTripAndKeyFile()
    {
        TempAppDir dir;
        // The length is given because of the zero byte: 18 bytes before it, 12 after it, 31 in
        // all. Without it the array would end at the zero.
        const QByteArray secret("session key bytes \0 with a zero", 31);
        const QByteArray a = DataProtection::protect(secret.constData(), std::size_t(secret.size()));
        const QByteArray b = DataProtection::protect(secret.constData(), std::size_t(secret.size()));
        QVERIFY(!a.isEmpty());
        QVERIFY(a != b); // fresh nonce each time
        QVERIFY(!a.contains(secret));
        SecureBuffer plain;
        QVERIFY(DataProtection::unprotect(a, &plain));
        QCOMPARE(QByteArray(plain.data(), int(plain.size())), secret);
        // Only the owner may read the key, or list its folder.
        const QFileInfo keyFile(DataProtection::keyFilePath());
        QCOMPARE(keyFile.permissions() & 0x0077, QFileDevice::Permissions());
        QCOMPARE(QFileInfo(keyFile.absolutePath()).permissions() & 0x0077, QFileDevice::Permissions());
    }

    // A folder an older version left open to others is closed at the next use of its key.
    void openFolderOfAnOlderKeyIsClosed()
    {
        TempAppDir dir;
        const QByteArray blob = DataProtection::protect("abc", 3);
        const QString folder = QFileInfo(DataProtection::keyFilePath()).absolutePath();
        // Group and others get read and enter (the two 5s); the mask 0x0077 below looks at just
        // those two digits.
        QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7755)));
        SecureBuffer plain;
        QVERIFY(DataProtection::unprotect(blob, &plain));
        QCOMPARE(QFileInfo(folder).permissions() & 0x0077, QFileDevice::Permissions());
    }

    void failsCleanly()
    {
        TempAppDir dir;
        const QByteArray blob = DataProtection::protect("abc", 3);
        QByteArray tampered = blob;
        // A single flipped bit must be enough for a refusal with an error text.
        tampered[tampered.size() - 20] = char(tampered.at(tampered.size() - 20) ^ 1);
        SecureBuffer plain;
        QString error;
        QVERIFY(!DataProtection::unprotect(tampered, &plain, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!DataProtection::unprotect(blob.left(20), &plain, &error));
        QVERIFY(!DataProtection::unprotect(QByteArray(), &plain, &error));

        // Another user's key.
        DataProtection::setKeyFilePathForTesting(dir.filePath("other-user.key"));
        QVERIFY(!DataProtection::unprotect(blob, &plain, &error));
        // After four refused calls the buffer holds nothing, so a caller finds no half-opened
        // bytes in it.
        QVERIFY(plain.isEmpty());
    }
};

VARNO_REGISTER_TEST(TestDataProtection)
#include "tst_dataprotection.moc"
