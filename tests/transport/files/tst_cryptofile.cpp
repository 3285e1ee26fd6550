/*
 * Checks both directions of CryptoFile: reading hands out a plain file as CBC ciphertext, writing
 * turns ciphertext back into a plain file. The reference is encryptWhole(), which encrypts the
 * same bytes in one go, so a read in pieces, after a seek or from a resume point has to equal a
 * slice of that result. A caller sets key and IV first, then the total size when writing, then
 * opens, and seeks only after that. The IV for a position is the 16 ciphertext bytes before it,
 * and lastIv() carries it from one object to the next.
 */
#include "tests/support/TestRegistry.h"
#include "tests/transport/files/FileFixtures.h"
#include "transport/files/CryptoFile.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace FileFixtures;

namespace {

// Reads the whole device in requests of `request` bytes.
QByteArray readAllIn(QIODevice& device, qint64 request, QList<qint64>* lengths = nullptr)
{
    // A read of 0 (the end) or -1 (an error) ends the loop alike, so a failed read shows up as a
    // result that is too short. Callers compare the whole content to notice it.
    QByteArray all;
    QByteArray buffer(int(request), Qt::Uninitialized);
    for (;;) {
        const qint64 n = device.read(buffer.data(), request);
        if (n <= 0)
            break;
        if (lengths)
            lengths->append(n);
        all.append(buffer.constData(), int(n));
    }
    return all;
}

} // namespace

class TestCryptoFile : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // One key and IV serve all rows, since the test object lives through the whole run. Expected
    // ciphertext and CryptoFile output are therefore comparable without passing keys around.
    QByteArray m_key = newKey();
    QByteArray m_iv = newIv();

    QString plainFile(qint64 size, quint32 seed = 1)
    {
        // The seed is part of the name, so tests that use different seeds for the same size do not
        // share a file. An empty path means that the file could not be written.
        const QString path = m_dir.filePath(QStringLiteral("plain-%0-%1").arg(size).arg(seed));
        return writeRandomFile(path, size, seed) ? path : QString();
    }

    std::unique_ptr<CryptoFile> openForReading(const QString& path)
    {
        // The key goes in before the open. A refusal of either step gives a null pointer, which
        // the tests check before they use the file.
        auto file = std::make_unique<CryptoFile>(path);
        if (!file->setKeyAndIv(m_key, m_iv) || !file->open(QIODevice::ReadOnly))
            return {};
        return file;
    }

private slots:
    void readsTheOneShotCiphertext_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("request");
        // The sizes lie around the block limits, where the padding changes: 15 bytes become 16, 16
        // become 32, 17 become 32. The smallest request, 32, has just enough room for a last full
        // block together with its padding block.
        for (qint64 size : {0, 1, 15, 16, 17, 31, 32, 33, 4096, 100000}) {
            for (qint64 request : {32, 48, 4096, 32768, 1 << 20})
                QTest::addRow("%lld bytes in %lld", size, request) << size << request;
        }
    }

    void readsTheOneShotCiphertext()
    {
        QFETCH(qint64, size);
        QFETCH(qint64, request);
        const QString path = plainFile(size);
        auto file = openForReading(path);
        QVERIFY(file);
        // An empty file is the exception to the padding rule: it stays empty instead of becoming
        // one block of padding.
        const QByteArray expected = size == 0 ? QByteArray() : encryptWhole(readFile(path), m_key, m_iv);
        QCOMPARE(file->size(), qint64(expected.size()));
        QCOMPARE(CryptoFile::encryptedSize(size), qint64(expected.size()));
        QCOMPARE(readAllIn(*file, request), expected);
        QVERIFY(file->atEnd());
        // After the last read lastIv() is the final ciphertext block. With no block read it is
        // still the IV that was set.
        QCOMPARE(file->lastIv(), size == 0 ? m_iv : expected.right(16));
        QVERIFY(!file->wasModified());
    }

    void readLengthsAtTheEnd_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("request");
        QTest::addColumn<QList<qint64>>("lengths");
        // 16 bytes fill their block, so a whole padding block follows and one read returns 16 + 16
        // = 32.
        QTest::newRow("16 bytes in 32 KiB") << qint64(16) << qint64(32768) << QList<qint64>{32};
        // The ciphertext has 4112 bytes. The first read stops one block early at 4080, so that the
        // last data block and the padding block come out together as 32.
        QTest::newRow("exactly one request") << qint64(4096) << qint64(4096) << QList<qint64>{4080, 32};
        // 70 is no multiple of 16 and counts as 64. That would reach the end of the plain file
        // exactly, so 48 come first and then 32, 80 in all.
        QTest::newRow("request rounded down") << qint64(64) << qint64(70) << QList<qint64>{48, 32};
        QTest::newRow("short last block") << qint64(40) << qint64(4096) << QList<qint64>{48};
    }

    void readLengthsAtTheEnd()
    {
        QFETCH(qint64, size);
        QFETCH(qint64, request);
        QFETCH(QList<qint64>, lengths);
        auto file = openForReading(plainFile(size));
        QVERIFY(file);
        QList<qint64> seen;
        readAllIn(*file, request, &seen);
        QCOMPARE(seen, lengths);
    }

    void changedFileFailsTheNextRead_data()
    {
        QTest::addColumn<bool>("append");
        QTest::newRow("touched, same size") << false;
        QTest::newRow("grown") << true;
    }

    void changedFileFailsTheNextRead()
    {
        QFETCH(bool, append);
        // Each row gets its own seed and with it its own file, so the appended byte does not reach
        // the row that keeps the size.
        const QString path = plainFile(100000, append ? 7 : 8);
        auto file = openForReading(path);
        QVERIFY(file);
        QByteArray buffer(4096, Qt::Uninitialized);
        QCOMPARE(file->read(buffer.data(), 4096), qint64(4096));
        QFile plain(path);
        if (append) {
            QVERIFY(plain.open(QIODevice::Append));
            QCOMPARE(plain.write("x"), qint64(1));
            plain.close();
        } else {
            QVERIFY(plain.open(QIODevice::ReadWrite));
            // Five seconds ahead makes the new time differ even where the file system stores times
            // coarsely. The size stays 100000, so only the time can give the change away.
            QVERIFY(plain.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
            plain.close();
        }
        QCOMPARE(file->read(buffer.data(), 4096), qint64(-1));
        QVERIFY(file->wasModified());
        QCOMPARE(file->errorString(), QStringLiteral("File was modified"));
        // A new open takes the file as it is now.
        file->close();
        // Key and IV are not set again: they outlast close(), while the modified flag and its
        // error text do not.
        QVERIFY(file->open(QIODevice::ReadOnly));
        QVERIFY(file->errorString() != QStringLiteral("File was modified"));
        QVERIFY(!file->wasModified());
    }

    // A body sent again (Qt resends after a dropped keep-alive connection)
    // starts from the seek target with that position's IV.
    void seekRestoresTheChain_data()
    {
        QTest::addColumn<qint64>("anchor");
        QTest::addColumn<qint64>("target");
        QTest::newRow("back to the start") << qint64(0) << qint64(0);
        QTest::newRow("back to a resume point") << qint64(4096) << qint64(4096);
        QTest::newRow("forward from the start") << qint64(0) << qint64(50000);
        QTest::newRow("forward from a resume point") << qint64(4096) << qint64(70000);
    }

    void seekRestoresTheChain()
    {
        QFETCH(qint64, anchor);
        QFETCH(qint64, target);
        const QString path = plainFile(100003, 3);
        const QByteArray whole = encryptWhole(readFile(path), m_key, m_iv);
        CryptoFile file(path);
        // For anchor 4096 this takes the ciphertext bytes 4080 to 4095, which is what CBC mixes
        // into the block at 4096. Position 0 has no block before it and uses the file's own IV.
        const QByteArray anchorIv = anchor == 0 ? m_iv : whole.mid(int(anchor) - 16, 16);
        QVERIFY(file.setKeyAndIv(m_key, anchorIv, anchor));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.seek(anchor));
        // This read moves the position and the chain 8192 bytes past the anchor. The following
        // seek then has to go back, or forward to a place whose IV the caller never supplied.
        QByteArray buffer(8192, Qt::Uninitialized);
        QVERIFY(file.read(buffer.data(), 8192) > 0);
        QVERIFY(file.seek(target));
        QCOMPARE(file.pos(), target);
        QCOMPARE(readAllIn(file, 8192), whole.mid(int(target)));
    }

    // An upload resumed near the end: the service may hold everything but
    // the last block, so the body starts at the plain file's end when that
    // is a multiple of 16 and must still carry the padding block.
    void resumesAtTheLastBlocks_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("back");
        for (qint64 size : {qint64(16), qint64(32), qint64(4096), qint64(100000), qint64(100003)}) {
            for (qint64 back : {qint64(0), qint64(16), qint64(32)}) {
                // Keeps the target above 0: a 16-byte file gets only the row with 0 before the
                // end, a 32-byte file those with 0 and 16.
                if (back < size)
                    QTest::addRow("%lld bytes, %lld before the end", size, back) << size << back;
            }
        }
    }

    void resumesAtTheLastBlocks()
    {
        QFETCH(qint64, size);
        QFETCH(qint64, back);
        const QString path = plainFile(size, 9);
        const QByteArray whole = encryptWhole(readFile(path), m_key, m_iv);
        // Rounds down to a block, then goes back. Size 100003 with 16 gives 100003 - 3 - 16 =
        // 99984, leaving 32 ciphertext bytes. Size 16 with 0 gives 16, leaving the padding block
        // alone.
        const qint64 target = size - size % 16 - back;
        CryptoFile file(path);
        const QByteArray anchorIv = target == 0 ? m_iv : whole.mid(int(target) - 16, 16);
        QVERIFY(file.setKeyAndIv(m_key, anchorIv, target));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.seek(target));
        // The size is that of the whole ciphertext, not of the part after the anchor. The end is
        // not reached either, even if every plain byte lies before the target.
        QCOMPARE(file.size(), qint64(whole.size()));
        QVERIFY(!file.atEnd());
        // The second round starts from a file already read to its end, so seek() also has to undo
        // the finished state and produce the padding again.
        for (qint64 request : {qint64(32), qint64(16 * 1024)}) {
            QVERIFY(file.seek(target));
            QCOMPARE(readAllIn(file, request), whole.mid(int(target)));
            QVERIFY(file.atEnd());
        }
    }

    void seekRefusesWhatItCannotContinue_data()
    {
        QTest::addColumn<qint64>("target");
        // The anchor is 4096. Going back before it would need an IV that nobody supplied, 4100
        // lies 4 bytes into a block, and 200000 is beyond the 100016 bytes of ciphertext.
        QTest::newRow("before the anchor") << qint64(0);
        QTest::newRow("inside a block") << qint64(4100);
        QTest::newRow("past the end") << qint64(200000);
    }

    void seekRefusesWhatItCannotContinue()
    {
        QFETCH(qint64, target);
        CryptoFile file(plainFile(100000, 4));
        QVERIFY(file.setKeyAndIv(m_key, m_iv, 4096));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.seek(target));
    }

    void keyAndIvSizesAreChecked_data()
    {
        QTest::addColumn<int>("keySize");
        QTest::addColumn<int>("ivSize");
        QTest::addColumn<qint64>("position");
        QTest::newRow("short key") << 31 << 16 << qint64(0);
        QTest::newRow("long IV") << 32 << 17 << qint64(0);
        QTest::newRow("unaligned position") << 32 << 16 << qint64(8);
    }

    void keyAndIvSizesAreChecked()
    {
        QFETCH(int, keySize);
        QFETCH(int, ivSize);
        QFETCH(qint64, position);
        CryptoFile file(m_dir.filePath(QStringLiteral("any")));
        // Two IVs are joined so that left() can also cut one that is too long, here 17 bytes.
        // Nothing is opened, so the file need not exist.
        QVERIFY(!file.setKeyAndIv(newKey().left(keySize), (newIv() + newIv()).left(ivSize), position));
    }

    // Writes as a download makes them: one short-lived object per chunk.
    void writesDecryptChunkByChunk_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("chunk");
        for (qint64 size : {1, 15, 16, 17, 32, 1000, 4096, 100000}) {
            // The chunks are multiples of 16, because a write takes whole blocks only.
            for (qint64 chunk : {16, 48, 1008, 65536})
                QTest::addRow("%lld bytes in %lld", size, chunk) << size << chunk;
        }
    }

    void writesDecryptChunkByChunk()
    {
        QFETCH(qint64, size);
        QFETCH(qint64, chunk);
        const QByteArray plain = randomBytes(size, 5);
        const QByteArray cipher = encryptWhole(plain, m_key, m_iv);
        const QString path = m_dir.filePath(QStringLiteral("out-%0-%1").arg(size).arg(chunk));
        // The objects open for appending, so bytes already under this name would end up in front
        // of the new ones.
        QFile::remove(path);
        QByteArray iv = m_iv;
        for (int at = 0; at < cipher.size(); at += int(chunk)) {
            const QByteArray piece = cipher.mid(at, int(chunk));
            CryptoFile file(path);
            QVERIFY(file.setKeyAndIv(m_key, iv));
            // The plain size is set before the first write. Size 17 in chunks of 16 arrives as two
            // blocks: the first adds 16 bytes, the second only 1, with its padding dropped.
            file.setTotalSize(size);
            QVERIFY(file.open(QIODevice::Append));
            QCOMPARE(file.write(piece), qint64(piece.size()));
            QCOMPARE(file.lastIv(), piece.right(16));
            iv = file.lastIv();
            // Until the final block the partial file holds as many bytes as arrived.
            if (at + piece.size() < cipher.size())
                QCOMPARE(QFileInfo(path).size(), qint64(at + piece.size()));
        }
        QCOMPARE(readFile(path), plain);
    }

    void badFinalPaddingIsAnError()
    {
        const QByteArray plain = randomBytes(100, 6);
        QByteArray cipher = encryptWhole(plain, m_key, m_iv);
        // The last plain byte is the padding length, 12: turned into 0, which
        // no padding has, through the same byte of the block before (CBC). A
        // wrong key instead leaves a valid padding once in some 256 runs.
        cipher[cipher.size() - 17] = char(cipher.at(cipher.size() - 17) ^ 12);
        const QString path = m_dir.filePath(QStringLiteral("bad-padding"));
        CryptoFile file(path);
        QVERIFY(file.setKeyAndIv(m_key, m_iv));
        file.setTotalSize(plain.size());
        QVERIFY(file.open(QIODevice::Append));
        QCOMPARE(file.write(cipher), qint64(-1));
        QVERIFY(file.hadDecryptError());
        // The IV moves on to the last ciphertext block even though the write failed.
        QCOMPARE(file.lastIv(), cipher.right(16));
        file.close();
        // The blocks before the bad one are not kept either: a failed write leaves nothing of its
        // piece in the file.
        QCOMPARE(QFileInfo(path).size(), qint64(0));
    }

    void partialBlocksAreRefused()
    {
        CryptoFile file(m_dir.filePath(QStringLiteral("partial-block")));
        QVERIFY(file.setKeyAndIv(m_key, m_iv));
        file.setTotalSize(100);
        QVERIFY(file.open(QIODevice::Append));
        // 20 bytes are one block and 4 bytes of the next.
        QCOMPARE(file.write(QByteArray(20, 'x')), qint64(-1));
    }

    void openTwiceFails()
    {
        CryptoFile file(plainFile(10, 9));
        // No key is set here, and opening alone does not ask for one.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.open(QIODevice::ReadOnly));
        CryptoFile missing(m_dir.filePath(QStringLiteral("missing")));
        QVERIFY(!missing.open(QIODevice::ReadOnly));
    }
};

VARNO_REGISTER_TEST(TestCryptoFile)
#include "tst_cryptofile.moc"
