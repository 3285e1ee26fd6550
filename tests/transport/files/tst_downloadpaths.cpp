/*
 * Feeds fixed inputs to static functions and compares the answers, with no server or running
 * transfer involved. safeName() reduces a peer's file name to one visible name, and fresh() turns
 * a name into a pair of partial and final paths that are both free. resumePoint() combines what
 * the service says it holds with the last ciphertext bytes to find a block start and its IV, or
 * falls back to the beginning.
 */
#include "tests/support/TestRegistry.h"
#include "transport/files/DownloadPaths.h"
#include "transport/files/FileTransferer.h"
#include "transport/files/Upload.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// The pure decisions of the transfers: names in the download folder, where
// an upload resumes, the service's address.
class TestDownloadPaths : public QObject
{
    Q_OBJECT

private slots:
    void peerNamesStayInsideTheFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("safe");
        QTest::newRow("plain") << "report.pdf" << "report.pdf";
        // Only the part after the last separator counts, and a backslash is a separator on every
        // platform.
        QTest::newRow("climbing") << "../../x" << "x";
        QTest::newRow("absolute") << "/etc/passwd" << "passwd";
        QTest::newRow("backslashes") << "..\\..\\evil.exe" << "evil.exe";
        // With the folder gone, "..", "." or nothing is left. None of them names a file, so the
        // fallback passed by the caller is used.
        QTest::newRow("dot dot") << "a/.." << "fileid";
        QTest::newRow("dot") << "." << "fileid";
        QTest::newRow("empty") << "" << "fileid";
        QTest::newRow("trailing slash") << "dir/" << "fileid";
        // Never a hidden file: a shell or desktop start-up file in the home folder runs by itself.
        QTest::newRow("shell start-up file") << ".bash_aliases" << "_bash_aliases";
        QTest::newRow("hidden after a folder") << "x/.profile" << "_profile";
        // Each leading dot becomes one underscore, and dots further inside stay.
        QTest::newRow("several leading dots") << "...config" << "___config";
        QTest::newRow("inner dots kept") << "a.b..c" << "a.b..c";
    }

    void peerNamesStayInsideTheFolder()
    {
        QFETCH(QString, name);
        QFETCH(QString, safe);
        QCOMPARE(DownloadPaths::safeName(name, QStringLiteral("fileid")), safe);
    }

    void takenNamesAreNumbered_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("tmp");
        QTest::addColumn<QString>("final");
        QTest::newRow("free") << "report.pdf" << QStringList{} << "report.pdf.tmp" << "report.pdf";
        // The number goes before the suffix of the final name but after the whole name of the
        // partial file, which then gets ".tmp".
        QTest::newRow("final taken") << "report.pdf" << QStringList{"report.pdf"} << "report.pdf (1).tmp"
                                     << "report (1).pdf";
        // The final name is free here, yet both are numbered: the two paths move on together as
        // soon as one of them is taken.
        QTest::newRow("partial taken") << "report.pdf" << QStringList{"report.pdf.tmp"} << "report.pdf (1).tmp"
                                       << "report (1).pdf";
        // Number 1 fails because its final name exists, although its partial name is free, so both
        // paths take number 2.
        QTest::newRow("one of the first numbers taken")
            << "report.pdf" << QStringList{"report.pdf", "report (1).pdf"} << "report.pdf (2).tmp" << "report (2).pdf";
        QTest::newRow("no suffix") << "README" << QStringList{"README"} << "README (1).tmp" << "README (1)";
        QTest::newRow("no suffix, second number")
            << "_bash_aliases" << QStringList{"_bash_aliases", "_bash_aliases (1)"} << "_bash_aliases (2).tmp"
            << "_bash_aliases (2)";
        // A name that ends in a dot has an empty suffix, so the number follows the dot. With two
        // suffixes only the last one counts.
        QTest::newRow("name ending in a dot") << "notes." << QStringList{"notes."} << "notes. (1).tmp" << "notes. (1)";
        QTest::newRow("two suffixes") << "a.tar.gz" << QStringList{"a.tar.gz"} << "a.tar.gz (1).tmp" << "a.tar (1).gz";
        // A link of the name is taken too, even one that leads nowhere: nothing is written through it.
        QTest::newRow("dangling link as partial file")
            << "report.pdf" << QStringList{"report.pdf.tmp@"} << "report.pdf (1).tmp" << "report (1).pdf";
        QTest::newRow("link as final name") << "report.pdf" << QStringList{"report.pdf@"} << "report.pdf (1).tmp"
                                            << "report (1).pdf";
    }

    void takenNamesAreNumbered()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, existing);
        QFETCH(QString, tmp);
        QFETCH(QString, final);
        // New folders for each row, so names taken in one row are not taken in the next.
        QTemporaryDir dir;
        QTemporaryDir elsewhere;
        for (const QString& taken : existing) {
            // A trailing "@" in the table marks a name to create as a link. It is cut off before
            // the name is used.
            if (taken.endsWith('@')) {
                // A link to a file that does not exist (yet): writing through it would create it elsewhere.
                QVERIFY(QFile::link(elsewhere.filePath(QStringLiteral("target")), dir.filePath(taken.chopped(1))));
            } else {
                QFile file(dir.filePath(taken));
                QVERIFY(file.open(QIODevice::WriteOnly));
            }
        }
        const DownloadPaths paths = DownloadPaths::fresh(dir.path(), name);
        QCOMPARE(paths.tmpPath, dir.filePath(tmp));
        QCOMPARE(paths.finalPath, dir.filePath(final));
    }

    void resumePoint_data()
    {
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<int>("tailSize");
        QTest::addColumn<qint64>("transferred");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<int>("ivFrom");   // index into the tail; -1: the file's own IV
        // The tail ends at the last byte held, so 32 bytes ending at 47 cover 16 to 47. Byte 47
        // lies in the block at 32, whose IV is bytes 16 to 31, index 0 of the tail. With last byte
        // 48 the tail starts at 17 and the block is 48, whose IV starts at byte 32, index 15.
        QTest::newRow("last byte 47") << QByteArray("bytes=0-47") << 32 << qint64(40) << qint64(32) << 0;
        QTest::newRow("last byte 48") << QByteArray("bytes=0-48") << 32 << qint64(40) << qint64(48) << 15;
        // From here on most rows cannot resume: offset 0 is then paired with the file's own IV,
        // never with bytes from the tail.
        QTest::newRow("last byte 31") << QByteArray("bytes=0-31") << 32 << qint64(40) << qint64(0) << -1;
        QTest::newRow("no tail") << QByteArray("bytes=0-4095") << 0 << qint64(4096) << qint64(0) << -1;
        QTest::newRow("little sent") << QByteArray("bytes=0-4095") << 32 << qint64(30) << qint64(0) << -1;
        QTest::newRow("not a number") << QByteArray("bytes=0-x") << 32 << qint64(4096) << qint64(0) << -1;
        // A tail of 31 bytes starts one byte later: the IV moves with it.
        QTest::newRow("31-byte tail") << QByteArray("bytes=0-48") << 31 << qint64(40) << qint64(48) << 14;
        // A tail of 31 bytes ending at 47 starts at 17, but the IV for offset 32 starts at byte
        // 16. One byte is missing, so the upload starts over.
        QTest::newRow("31-byte tail, block not held") << QByteArray("bytes=0-47") << 31 << qint64(40) << qint64(0)
                                                      << -1;
    }

    void resumePoint()
    {
        QFETCH(QByteArray, range);
        QFETCH(int, tailSize);
        QFETCH(qint64, transferred);
        QFETCH(qint64, offset);
        QFETCH(int, ivFrom);
        QByteArray tail;
        // Each byte holds its own index, so a slice taken one byte off differs from the expected
        // one. The letters of the file's own IV do not occur in the tail.
        for (int i = 0; i < tailSize; ++i)
            tail.append(char(i));
        const QByteArray iv(16, 'v');
        const Upload::ResumePoint point = Upload::resumePoint(range, tail.toBase64(), transferred, iv);
        QCOMPARE(point.offset, offset);
        QCOMPARE(point.iv, ivFrom < 0 ? iv : tail.mid(ivFrom, 16));
    }

    void serverUrl_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("stored");
        QTest::newRow("host and port") << "127.0.0.1:8443" << "https://127.0.0.1:8443";
        QTest::newRow("https") << "https://files.example:443" << "https://files.example:443";
        QTest::newRow("http") << "http://127.0.0.1:80" << "http://127.0.0.1:80";
        QTest::newRow("scheme case counts") << "HTTPS://a" << "https://HTTPS://a";
    }

    void serverUrl()
    {
        QFETCH(QString, given);
        QFETCH(QString, stored);
        // The address is static and outlives this test, so a test that talks to a server has to
        // set its own first.
        FileTransferer::setServerUrl(given);
        QCOMPARE(FileTransferer::serverUrl(), stored);
    }
};

VARNO_REGISTER_TEST(TestDownloadPaths)
#include "tst_downloadpaths.moc"
