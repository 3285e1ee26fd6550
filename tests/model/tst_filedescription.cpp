/*
 * Checks how a file description is written into a message text and read back, including input a
 * peer may have malformed on purpose. The text is a marker of 8 bytes followed by JSON; fileText
 * and goodJson assemble such texts by hand, so the parser is also tested on forms that
 * FileDescription::build does not write. Parsing gives separate answers for a readable
 * description, a usable size and a possible download, and the tables check them side by side.
 * Further tests cover what Message derives from the description, the file name made fit for the
 * disk, and the choice of icon.
 */
#include "model/FileDescription.h"
#include "model/Message.h"
#include "tests/support/TestRegistry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// Key and iv have the lengths a download needs, 32 and 16 bytes, so a row fails only for the one
// thing it changes.
const QByteArray kKey(32, 'k');
const QByteArray kIv(16, 'i');

QByteArray fileText(const QByteArray& json)
{
    return FileDescription::marker() + json;
}

// The size goes in unquoted, so the caller picks its JSON type: "\"42\"" makes a string and "42" a
// number. Text in extra lands right before the closing brace and must bring its own leading comma.
QByteArray goodJson(const QByteArray& size, const QByteArray& extra = {})
{
    return "{\"id\":\"abc123\",\"name\":\"a.txt\",\"size\":" + size + ",\"key\":\"" + kKey.toBase64()
        + "\",\"iv\":\"" + kIv.toBase64() + "\"" + extra + "}";
}

} // namespace

class TestFileDescription : public QObject
{
    Q_OBJECT
private slots:
    void writesTheIndentedForm()
    {
        const QByteArray text = FileDescription::build("abc", "a.b.txt", 1234, kKey, kIv);
        // The length is passed because the marker begins with a zero byte; without it QByteArray
        // would stop there and compare with an empty array.
        QCOMPARE(text.left(8), QByteArray("\0\0file\0\0", 8));
        QCOMPARE(Message::getFileMarker(), text.left(8));
        // The keys stand in alphabetical order with four spaces of indent, the way QJsonDocument
        // writes an object, and the size is a string although it was given as a number.
        const QByteArray expected = "{\n    \"id\": \"abc\",\n    \"iv\": \"" + kIv.toBase64() + "\",\n    \"key\": \""
            + kKey.toBase64() + "\",\n    \"name\": \"a.b.txt\",\n    \"size\": \"1234\"\n}\n";
        QCOMPARE(text.mid(8), expected);

        const FileDescription d = FileDescription::parse(text);
        QVERIFY(d.isValid());
        QVERIFY(d.downloadError().isEmpty());
        QCOMPARE(d.id(), QString("abc"));
        QCOMPARE(d.name(), QString("a.b.txt"));
        QCOMPARE(d.size(), 1234ull);
        QCOMPARE(d.key(), kKey);
        QCOMPARE(d.iv(), kIv);
        QVERIFY(!d.isVoice());
    }

    void parsesHostileInput_data()
    {
        // A text is valid when the marker comes first and a JSON object with content follows. It
        // can be valid and still not downloadable, and a size that is refused reads as 0.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("downloadable");
        QTest::addColumn<bool>("sizeValid");
        QTest::addColumn<quint64>("size");
        QTest::newRow("size as string") << fileText(goodJson("\"42\"")) << true << true << true << 42ull;
        QTest::newRow("size as number") << fileText(goodJson("42")) << true << true << true << 42ull;
        // This is 2^63 - 1, the largest qint64; the next row is one higher and is refused,
        // although it would fit the quint64 that size() is compared with.
        QTest::newRow("largest size") << fileText(goodJson("\"9223372036854775807\"")) << true << true << true
                                      << 9223372036854775807ull;
        QTest::newRow("size past qint64") << fileText(goodJson("\"9223372036854775808\"")) << true << false
                                          << false << 0ull;
        QTest::newRow("huge size string") << fileText(goodJson("\"99999999999999999999999\"")) << true << false
                                          << false << 0ull;
        // No 64-bit integer can hold 1e300, and casting such a double is undefined in C++, so it
        // has to be refused before any cast.
        QTest::newRow("huge size number") << fileText(goodJson("1e300")) << true << false << false << 0ull;
        QTest::newRow("negative size string") << fileText(goodJson("\"-5\"")) << true << false << false << 0ull;
        QTest::newRow("negative size number") << fileText(goodJson("-5")) << true << false << false << 0ull;
        QTest::newRow("fractional size") << fileText(goodJson("1.5")) << true << false << false << 0ull;
        // Qt's own string conversions skip leading blanks; the parser is held to a stricter rule.
        QTest::newRow("size with blanks") << fileText(goodJson("\" 42\"")) << true << false << false << 0ull;
        QTest::newRow("size missing") << fileText("{\"id\":\"abc\",\"name\":\"a\"}") << true << false << false
                                      << 0ull;
        // Four base64 characters carry at most 3 bytes where 32 are needed. The size stays usable,
        // so only the download is refused.
        QTest::newRow("key too short")
            << fileText("{\"id\":\"abc\",\"size\":\"1\",\"key\":\"a2V5\",\"iv\":\"" + kIv.toBase64() + "\"}")
            << true << false << true << 1ull;
        // Only the id changes here: one that could lead out of a folder blocks the download but
        // leaves the description readable.
        QTest::newRow("id with a path")
            << fileText(goodJson("\"1\"").replace("abc123", "../../x")) << true << false << true << 1ull;
        QTest::newRow("not an object") << fileText("[1,2,3]") << false << false << false << 0ull;
        QTest::newRow("empty object") << fileText("{}") << false << false << false << 0ull;
        QTest::newRow("not json") << fileText("\xff\xfe{") << false << false << false << 0ull;
        QTest::newRow("nothing after the marker") << FileDescription::marker() << false << false << false << 0ull;
        QTest::newRow("no marker") << goodJson("\"42\"") << false << false << false << 0ull;
        // Parsing wants the marker at byte 0, unlike Message::isFile, which finds it anywhere in
        // the text.
        QTest::newRow("marker in the middle") << QByteArray("hello ") + fileText(goodJson("\"42\"")) << false
                                              << false << false << 0ull;
    }

    void parsesHostileInput()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        QFETCH(bool, downloadable);
        QFETCH(bool, sizeValid);
        QFETCH(quint64, size);
        const FileDescription d = FileDescription::parse(text);
        QCOMPARE(d.isValid(), valid);
        // An error text is present exactly when the description is not valid; reasons that only
        // prevent a download go to downloadError instead.
        QCOMPARE(d.error().isEmpty(), valid);
        QCOMPARE(d.downloadError().isEmpty(), downloadable);
        QCOMPARE(d.hasValidSize(), sizeValid);
        QCOMPARE(d.size(), size);
    }

    void messageReadsItsFile()
    {
        Message m(1);
        // The line break inside the name is dropped and the upper-case extension still finds its
        // icon. There is no id, key or size, and name, voice flag, peaks and duration can be read
        // all the same.
        m.setText(fileText("{\"name\":\"my\\r\\nfile.PDF\",\"type\":\"voice\",\"volume_peaks\":[1,5,3],\"duration\":12}"));
        QVERIFY(m.isFile());
        QCOMPARE(m.getFileName(), QString("myfile.PDF"));
        QCOMPARE(m.getFileIcon(), QString(":/icons/fileicons/file_pdf.png"));
        QVERIFY(m.isVoice());
        QCOMPARE(m.getVolumePeaks(), (QJsonArray{1, 5, 3}));
        QCOMPARE(m.getDuration(), 12);

        // A marker later in the text still makes a file message; the
        // description is read from byte 8 on and here is not valid.
        m.setText("abc" + fileText(goodJson("\"1\"")));
        // With three bytes in front, the JSON starts at byte 11. Reading from byte 8 therefore
        // begins with the last three bytes of the marker, which is no JSON.
        QVERIFY(m.isFile());
        QVERIFY(m.getFileName().isEmpty());
        QCOMPARE(m.getFileIcon(), QString(":/icons/fileicons/file_format.png"));
        QVERIFY(!m.isVoice());

        m.setText("just text");
        QVERIFY(!m.isFile());
        QVERIFY(m.getFileIcon().isEmpty());
    }

    void safeFileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "report.pdf" << "report.pdf";
        // Only the part after the last separator is kept, and a backslash counts as one too, as
        // the next row shows.
        QTest::newRow("up and out") << "../../.bashrc" << ".bashrc";
        QTest::newRow("backslashes") << "..\\..\\evil.exe" << "evil.exe";
        QTest::newRow("colon") << "a:b.txt" << "a.b.txt";
        // When no usable name is left, the id takes its place; the same goes for the empty name
        // and the trailing slash below.
        QTest::newRow("dot dot") << ".." << "abc123";
        QTest::newRow("empty") << "" << "abc123";
        QTest::newRow("trailing slash") << "dir/" << "abc123";
    }

    void safeFileName()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QJsonObject o{{"id", "abc123"}, {"name", name}};
        // QJsonDocument escapes the backslashes, so the name reaches the parser exactly as the
        // table has it.
        const FileDescription d = FileDescription::parse(fileText(QJsonDocument(o).toJson()));
        QCOMPARE(d.safeFileName(), expected);
    }

    void icons_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("icon");
        // The end of the name is compared without regard to case and without asking for a dot, so
        // "FORM" matches "rm".
        QTest::newRow("rm without a dot") << "report.FORM" << "video";
        QTest::newRow("gz") << "archive.tar.gz" << "zip";
        QTest::newRow("js") << "x.js" << "code";
        QTest::newRow("json before js order") << "data.json" << "code";
        QTest::newRow("jpg") << "IMG.JPG" << "img";
        QTest::newRow("docx") << "letter.docx" << "doc";
        QTest::newRow("ogg is video") << "song.ogg" << "video";
        QTest::newRow("rar") << "a.rar" << "rar";
        QTest::newRow("none") << "README" << "format";
        QTest::newRow("empty") << "" << "format";
    }

    void icons()
    {
        QFETCH(QString, name);
        QFETCH(QString, icon);
        QCOMPARE(FileDescription::iconFor(name), QString(":/icons/fileicons/file_%1.png").arg(icon));
    }
};

VARNO_REGISTER_TEST(TestFileDescription)
#include "tst_filedescription.moc"
