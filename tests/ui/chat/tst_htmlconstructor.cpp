/*
 * Checks the HTML that HtmlConstructor builds for chat messages by comparing its output, mostly
 * character for character, with literal markup. Small builders make file descriptions and sticker
 * packs, and the data tables feed them through the waveform, message block, message body and
 * sticker functions. Two pieces of program-wide state matter: the current user's id, set for the
 * whole run, and the link picture callbacks, unbound again after every test. Link checks arrive
 * through the event loop, so their results can be read only after events have been processed.
 */
#include "tests/support/TestRegistry.h"
#include "ui/chat/HtmlConstructor.h"

#include "model/FileDescription.h"
#include "model/Message.h"
#include "model/User.h"
#include "ui/chat/ChatFileSettings.h"
#include "ui/chat/FileLinkTokens.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Stands in for a window's link checker: records the queued calls it gets.
class LinkCheckRecorder : public QObject
{
    Q_OBJECT
public:
    // One line per delivered call, in delivery order, so linkChecks can compare both the count and
    // the last entry.
    QStringList calls;

public slots:
    void checkLinkImage(QString link, qlonglong id, int number)
    {
        calls << QStringLiteral("check %1 %2 %3").arg(link).arg(id).arg(number);
    }

signals:
    // Nothing in this class emits it. The replay row of linkChecks expects it to fire on this
    // object, once per picture link, when the message already holds an answer.
    void checked(bool result, qlonglong id, qlonglong number, QString link);
};

// The result is the marker followed directly by the JSON, which is the form a file message carries
// as its text. With voice set it also gets a duration and volume peaks.
QByteArray fileText(const QString& name, bool voice)
{
    // fileLinkHoldsNoKey searches the page for this exact key value, so the two literals have to
    // change together.
    QJsonObject description{{"id", "f1"}, {"name", name}, {"size", "3"}, {"key", "a2V5"}, {"iv", "aXY="}};
    if (voice) {
        description.insert("type", "voice");
        // In seconds: voicePlayer expects 65 to come out as 65000 in data-duration and as 01:05 on
        // screen.
        description.insert("duration", 65);
        // The list must not be empty, because an empty one gives no waveform and voicePlayer looks
        // for the image.
        description.insert("volume_peaks", QJsonArray{0, 255});
    }
    return FileDescription::marker() + QJsonDocument(description).toJson();
}

QSharedPointer<StickerManager::StickerPack> pack(uint packId, QList<QSharedPointer<StickerManager::Sticker>> stickers)
{
    auto p = QSharedPointer<StickerManager::StickerPack>::create();
    p->packId = packId;
    for (const auto& sticker : stickers)
        p->stickers.insert(sticker->stickerId, sticker);
    return p;
}

// An empty path stands for a sticker that is not stored locally. The expected HTML then takes its
// picture from url instead of from a file.
QSharedPointer<StickerManager::Sticker> sticker(uint packId, uint id, QSize size, const QString& path)
{
    auto s = QSharedPointer<StickerManager::Sticker>::create();
    s->packId = packId;
    s->stickerId = id;
    s->size = size;
    s->path = path;
    // The ampersand and quotes are there to be escaped: for pack 7, sticker 5 the src attribute
    // must end in ?a=1&amp;b=&quot;2&quot;.
    s->url = QStringLiteral("https://stickers.test/img/%1-%2.png?a=1&b=\"2\"").arg(packId).arg(id);
    return s;
}

} // namespace

// Messages as HTML: the waveform of a voice message, the status images and
// whole message blocks, with everything from a peer kept as text.
class TestHtmlConstructor : public QObject
{
    Q_OBJECT

    // "x y height" of every bar.
    static QStringList bars(const QByteArray& svg)
    {
        QStringList out;
        // Width and corner radii are fixed in the pattern, so a bar drawn with other values is not
        // matched and shows up as a wrong count in waveform.
        static const QRegularExpression bar(
            QStringLiteral("<rect x=\"(\\d+)\" y=\"([0-9.]+)\" width=\"2\" height=\"([0-9.]+)\" rx=\"2\" ry=\"2\"/>"));
        auto it = bar.globalMatch(QString::fromUtf8(svg));
        while (it.hasNext()) {
            const auto m = it.next();
            out << m.captured(1) + QLatin1Char(' ') + m.captured(2) + QLatin1Char(' ') + m.captured(3);
        }
        return out;
    }

private slots:
    // Messages from id 5 count as the user's own in this run. The tests use 6 for a peer.
    void initTestCase() { User::setMyId(5); }
    void cleanupTestCase() { User::setMyId(0); }
    // Qt Test calls this after each data row as well, so the callbacks bound by linkChecks do not
    // reach the next row or test.
    void cleanup() { ChatFileSettings::bindLinkImages(nullptr, nullptr); }

    void waveform_data()
    {
        // Peaks are given as JSON text, which lets a row hold values outside the normal range. The
        // other columns use the "x y height" form that bars() returns.
        QTest::addColumn<QString>("peaks"); // JSON
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("last");
        // Silence still draws bars of height 2. The expected bars are centred on y 25, half of the
        // 50 high view box: 24 + 2/2 here, and 11.5 + 27/2 for the loudest one.
        QTest::newRow("silence") << "[0]" << "1 24 2" << "4 24 2" << "298 24 2";
        QTest::newRow("one loud peak: the missing neighbour reads 0")
            << "[255]" << "1 11.5 27" << "4 24 2" << "298 12 26";
        // The last bar reaches 26, not the 27 that a first bar at 255 gets, because it is still
        // interpolated between the two peaks.
        QTest::newRow("two peaks, interpolated") << "[0,255]" << "1 24 2" << "4 24 2" << "298 12 26";
        // 900 counts as 255 and -7 as 0, so the row starts at full height 27 and ends at the
        // silent height 2.
        QTest::newRow("values outside 0..255 are clamped") << "[900,-7]" << "1 11.5 27" << "4 12 26"
                                                           << "298 24 2";
    }

    void waveform()
    {
        QFETCH(QString, peaks);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, last);
        const QByteArray svg = HtmlConstructor::waveformSvg(QJsonDocument::fromJson(peaks.toUtf8()).array());
        QVERIFY(svg.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n<svg viewBox=\"0 0 300 50\""));
        QVERIFY(svg.endsWith("</svg>"));
        const QStringList all = bars(svg);
        // The number of bars does not depend on the number of peaks. With x starting at 1 in steps
        // of 3, the hundredth bar is at 1 + 99 * 3 = 298. This comparison also has to precede the
        // element accesses below, which need a filled list.
        QCOMPARE(all.size(), 100);
        QCOMPARE(all.first(), first);
        QCOMPARE(all.at(1), second);
        QCOMPARE(all.last(), last);
    }

    // An empty list differs from the list [0] above: it gives no SVG at all, not a flat line.
    void noPeaksNoImage() { QVERIFY(HtmlConstructor::waveformSvg(QJsonArray()).isEmpty()); }

    void statusImages()
    {
        QCOMPARE(HtmlConstructor::statusImageUrl(2), QStringLiteral("qrc:/html/img/sending.png"));
        QCOMPARE(HtmlConstructor::statusImageUrl(5), QStringLiteral("qrc:/html/img/read.png"));
        // A status without an image gives an empty URL, which appears in a message block as
        // src="".
        for (int other : {-10, -1, 1, 6})
            QVERIFY(HtmlConstructor::statusImageUrl(other).isEmpty());
    }

    // A whole block: its classes, time, status image, warning and body, with
    // markup and placeholders in the text kept as text.
    void wholeMessageBlock_data()
    {
        QTest::addColumn<bool>("mine");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("verified");
        QTest::addColumn<bool>("editing");
        // The exact beginning of the block, up to and including the status image.
        QTest::addColumn<QString>("head");
        // File name of the warning image. An empty value means that no tooltip element may appear.
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("own, read") << true << 5 << true << false
                                   << "<div class=\"message to\" id=\"42\"><div class=\"time\" data-content=\"09:05\"></div>"
                                      "<img class=\"status nondraggable\" id=42 src=\"qrc:/html/img/read.png\"/>"
                                   << "";
        // Being edited adds a class to the block. The failed state shows in the warning, while the
        // status image stays empty.
        QTest::newRow("own, being edited, not sent")
            << true << -1 << true << true
            << "<div class=\"message to editing\" id=\"42\"><div class=\"time\" data-content=\"09:05\"></div>"
               "<img class=\"status nondraggable\" id=42 src=\"\"/>"
            << "error.png";
        // Same status as in the first row, but the sender is a peer, so no read image is shown.
        // The missing verification brings the warning.
        QTest::newRow("received, unsigned") << false << 5 << false << false
                                            << "<div class=\"message from\" id=\"42\"><div class=\"time\" "
                                               "data-content=\"09:05\"></div><img class=\"status nondraggable\" id=42 src=\"\"/>"
                                            << "warning.png";
    }

    void wholeMessageBlock()
    {
        QFETCH(bool, mine);
        QFETCH(int, status);
        QFETCH(bool, verified);
        QFETCH(bool, editing);
        QFETCH(QString, head);
        QFETCH(QString, tooltip);
        auto message = QSharedPointer<Message>::create(42);
        // The sender is compared with the id set in initTestCase: 5 gives the class "to", 6 gives
        // "from".
        message->setFromId(mine ? 5 : 6);
        message->setStatus(Message::Status(status), true);
        message->setVerified(verified);
        // Set in all rows, which is why the body expected below ends with the edited image
        // whatever the row.
        message->setEdited(true);
        // Single digits in both hour and minute show that the time is padded to 09:05.
        message->setDate(QDateTime(QDate(2026, 12, 15), QTime(9, 5)));
        // The %1 would be filled in by a later QString::arg call if the text entered the template
        // before the other values. The text also holds markup, an ampersand in a link and a second
        // kind of link.
        message->setText("50%1 <b>off</b> at https://example.com/a?b=1&c=2 and magnet:xyz");
        const QString html = HtmlConstructor::messageHtml(message, nullptr, editing);
        QVERIFY2(html.startsWith(head), qPrintable(html));
        QCOMPARE(html.contains(QStringLiteral("class=\"tooltip\"")), !tooltip.isEmpty());
        if (!tooltip.isEmpty())
            QVERIFY(html.contains(QStringLiteral("src=\"qrc:/html/img/") + tooltip));
        // The body is the same for own and received messages. Links are numbered from 0 in text
        // order, and the ampersand is escaped in both the href and the visible text.
        QVERIFY2(html.contains(QStringLiteral(
                     "<div class=\"text \">50%1 &lt;b&gt;off&lt;/b&gt; at <a class=\"link\"  id = \"42\" number=\"0\" "
                     "href = \"https://example.com/a?b=1&amp;c=2\">https://example.com/a?b=1&amp;c=2</a> and "
                     "<a class=\"link\"  id = \"42\" number=\"1\" href = \"magnet:xyz\">magnet:xyz</a>"
                     " <img class = \"nondraggable\" style=\"width:0.8em; height:0.8em;\" "
                     "src=\"qrc:/html/img/edited.png\"/></div></div>")),
                 qPrintable(html));
    }

    void systemMessageBlock()
    {
        auto message = QSharedPointer<Message>::create(7);
        message->setSystem(true);
        // An unverified message from a peer gets a warning tooltip, as wholeMessageBlock shows.
        // The ending compared below has the text directly after the status image, with nothing
        // between.
        message->setVerified(true);
        message->setText("{\"type\": \"<i>odd</i>\"}");
        const QString html = HtmlConstructor::messageHtml(message, nullptr, false);
        QVERIFY2(html.startsWith(QStringLiteral("<div class=\"message sys\" id=\"7\">")), qPrintable(html));
        // The wording comes from Message::getDisplayText, so this fixes the escaping and the
        // surrounding markup but not the sentence itself.
        QVERIFY2(html.endsWith(QStringLiteral("src=\"\"/><div class=\"text system\">")
                               + Message::getDisplayText(message, nullptr).toHtmlEscaped() + QStringLiteral("</div></div>")),
                 qPrintable(html));
        QVERIFY(!html.contains(QStringLiteral("<i>")));
    }

    // The player's file is a local path whose name came from a peer.
    void voicePlayer()
    {
        Message message(3);
        message.setText(fileText(QStringLiteral("v.ogg"), true));
        // The quote and bracket would close the data-source attribute and open a script element if
        // the path were inserted unescaped.
        message.setFilePath(QStringLiteral("/tmp/\"><script>x</script>.ogg"));
        const QString html = HtmlConstructor::voiceMessageHtml(message);
        QVERIFY2(html.startsWith(QStringLiteral("<div class=\"voice_message\" data-source=\"/tmp/&quot;&gt;&lt;script&gt;x"
                                                "&lt;/script&gt;.ogg\" data-duration=\"65000\"><img class=\"play_button\"")),
                 qPrintable(html));
        // The SVG is percent-encoded inside the data URL, so the quotes of its XML header cannot
        // end the url('...') or the attribute around it.
        QVERIFY(html.contains(QStringLiteral("url('data:image/svg+xml;utf8,%3C%3Fxml%20version%3D%221.0%22")));
        QVERIFY(html.endsWith(QStringLiteral("<div>01:05</div></div>")));
    }

    // The body of every kind of message. In the expected texts {base} is the
    // sticker service, {icon} the file's icon, {token} the file link's token,
    // {file} the local file percent-encoded and {voice} the voice player.
    void messageBodies_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("status");
        // A fraction: 0.5 is shown as [50%].
        QTest::addColumn<float>("progress");
        QTest::addColumn<bool>("transferring");
        QTest::addColumn<QString>("error");
        // Whether a file exists at the message's path. messageBodies creates it just before
        // building the HTML.
        QTest::addColumn<bool>("localFile");
        QTest::addColumn<bool>("edited");
        QTest::addColumn<QString>("expected");
        const QByteArray pdf = fileText(QStringLiteral("<b>\"x\".pdf"), false);
        // The start shared by the file rows: icon, escaped name and a line break. Each row adds
        // its own state text after it.
        const QString pdfRow = QStringLiteral("<img class=\"file_icon\" src=\"qrc{icon}\"/><div class=\"file\">"
                                              "&lt;b&gt;&quot;x&quot;.pdf\n");
        QTest::newRow("text: markup and quotes stay text")
            << QByteArray("<script>alert(\"x\")</script> & 'q' %1") << 4 << 0.0f << false << "" << false << false
            << "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; 'q' %1";
        // The upper-case scheme must be recognised as a link too, and it keeps its spelling in the
        // output.
        QTest::newRow("text: links numbered, their quotes escaped")
            << QByteArray("see https://a.test/p?b=1&c=\"2\" or FTP://b.test/f") << 4 << 0.0f << false << "" << false
            << false
            << "see <a class=\"link\"  id = \"9\" number=\"0\" href = \"https://a.test/p?b=1&amp;c=&quot;2&quot;\">"
               "https://a.test/p?b=1&amp;c=&quot;2&quot;</a> or <a class=\"link\"  id = \"9\" number=\"1\" "
               "href = \"FTP://b.test/f\">FTP://b.test/f</a>";
        QTest::newRow("text: a script link is no link")
            << QByteArray("javascript:alert(1)") << 4 << 0.0f << false << "" << false << false << "javascript:alert(1)";
        QTest::newRow("text: quoted")
            << QByteArray("(15-12-26 09:05) Bob:\n><i>hi</i>\nyes") << 4 << 0.0f << false << "" << false << false
            << "(15-12-26 09:05) Bob:\n&gt;&lt;i&gt;hi&lt;/i&gt;\nyes";
        // No pack is known here, so the picture address is built from the service's base URL and
        // the two ids, with a width of 190 pixels.
        QTest::newRow("text: sticker in a sentence")
            << QByteArray("hi **7-3** there") << 4 << 0.0f << false << "" << false << false
            << "hi <div class=\"sticker\"><img  onerror = \"onStickerError(this,'7-3')\" "
               "onload=\"onStickerLoaded(this)\" style=\"width:190px;\" src=\"{base}/7/3\"/></div> there";
        QTest::newRow("text: sticker code with a letter") << QByteArray("**7a-3**") << 4 << 0.0f << false << ""
                                                         << false << false << "**7a-3**";
        // Replacing the code here would put a div inside the href attribute and break the link.
        QTest::newRow("text: sticker code inside a link stays the link's")
            << QByteArray("https://a.test/**7-3**") << 4 << 0.0f << false << "" << false << false
            << "<a class=\"link\"  id = \"9\" number=\"0\" href = \"https://a.test/**7-3**\">https://a.test/**7-3**</a>";
        QTest::newRow("text: edited") << QByteArray("ok") << 4 << 0.0f << false << "" << false << true
                                      << "ok <img class = \"nondraggable\" style=\"width:0.8em; height:0.8em;\" "
                                         "src=\"qrc:/html/img/edited.png\"/>";
        QTest::newRow("file: not downloaded, name with markup")
            << pdf << 4 << 0.0f << false << "" << false << false
            << "<a class =\"file_link \" id=9 href=\"file:///{file}?filetext={token}\">" + pdfRow
                   + "[Click to download]</div></a>";
        // The error replaces the progress: 0.3 is not shown. The link turns red and the error text
        // is escaped like the name.
        QTest::newRow("file: failed") << pdf << 4 << 0.3f << false << "disk <full>" << false << false
                                      << "<a class =\"file_link red\" id=9 href=\"file:///{file}?filetext={token}\">" + pdfRow
                                             + "disk &lt;full&gt;\n[Click to try again]</div></a>";
        // While uploading the link has no filetext part. The downloading row below differs in
        // status and does carry a token.
        QTest::newRow("file: uploading") << pdf << 1 << 0.5f << true << "" << true << false
                                         << "<a class =\"file_link \" id=9 href=\"file:///{file}\">" + pdfRow
                                                + "[50%]</div></a>";
        QTest::newRow("file: downloading") << pdf << 4 << 0.25f << true << "" << false << false
                                           << "<a class =\"file_link \" id=9 href=\"file:///{file}?filetext={token}\">"
                                                  + pdfRow + "[25%]</div></a>";
        QTest::newRow("file: downloaded") << pdf << 4 << 1.0f << false << "" << true << false
                                          << "<a class =\"file_link \" id=9 href=\"file:///{file}?filetext={token}\">"
                                                 + pdfRow + "[100%]</div></a>";
        // Progress is 1.0 as in the row above, and the missing file alone turns [100%] back into
        // an offer to download.
        QTest::newRow("file: downloaded, then deleted")
            << pdf << 4 << 1.0f << false << "" << false << false
            << "<a class =\"file_link \" id=9 href=\"file:///{file}?filetext={token}\">" + pdfRow
                   + "[Click to download]</div></a>";
        QTest::newRow("voice: downloaded") << fileText(QStringLiteral("v.ogg"), true) << 4 << 1.0f << false << ""
                                           << true << false
                                           << "<a class =\"file_link  nondraggable\" id=9 "
                                              "href=\"file:///{file}?filetext={token}\">{voice}</a>";
        // Without the local file there is no player, just the usual icon and name, though the link
        // keeps its nondraggable class.
        QTest::newRow("voice: not downloaded") << fileText(QStringLiteral("v.ogg"), true) << 4 << 0.0f << false << ""
                                               << false << false
                                               << "<a class =\"file_link  nondraggable\" id=9 "
                                                  "href=\"file:///{file}?filetext={token}\"><img class=\"file_icon\" "
                                                  "src=\"qrc{icon}\"/><div class=\"file\">v.ogg\n[Click to "
                                                  "download]</div></a>";
    }

    void messageBodies()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, status);
        QFETCH(float, progress);
        QFETCH(bool, transferring);
        QFETCH(QString, error);
        QFETCH(bool, localFile);
        QFETCH(bool, edited);
        QFETCH(QString, expected);
        QTemporaryDir folder;
        // Spaces, quotes and brackets in the name make the expected link depend on the
        // percent-encoding.
        const QString path = folder.filePath(QStringLiteral("a \"b\" <c>.pdf"));
        auto message = QSharedPointer<Message>::create(9);
        message->setFromId(6);
        message->setText(text);
        message->setStatus(Message::Status(status), true);
        message->setProgress(progress, 0, {}, false);
        message->setFileTranserError(error, false);
        if (transferring)
            message->setTransferring();
        message->setEdited(edited);
        // The text has to be set before this point, since it is what makes the message a file
        // message.
        if (message->isFile()) {
            message->setFilePath(path);
            if (localFile) {
                // The file is closed and left empty at the end of this block. The description
                // gives a size of 3, so the downloaded state expected for these rows does not rest
                // on the size on disk.
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly));
            }
        }
        expected.replace(QLatin1String("{base}"), StickerManager::baseUrl());
        expected.replace(QLatin1String("{icon}"), message->getFileIcon());
        // toPercentEncoding encodes the slashes as well, so a path /tmp/x appears in the link as
        // %2Ftmp%2Fx.
        expected.replace(QLatin1String("{file}"), QString::fromLatin1(QUrl::toPercentEncoding(path)));
        // Taken from the function itself, so the voice row checks where the player is placed. Its
        // content is checked in voicePlayer.
        expected.replace(QLatin1String("{voice}"), HtmlConstructor::voiceMessageHtml(*message));
        // Issued before the body is built, so the comparison holds only if a second issue for the
        // same message gives the same token. Rows without the placeholder issue none here.
        if (expected.contains(QLatin1String("{token}")))
            expected.replace(QLatin1String("{token}"), FileLinkTokens::issue(message));
        QCOMPARE(HtmlConstructor::messageBodyHtml(message, nullptr), expected);
    }

    // The file's link gives the message's text back to this program only, by
    // its token: the key it holds never enters the page.
    void fileLinkHoldsNoKey()
    {
        auto message = QSharedPointer<Message>::create(9);
        message->setText(fileText(QStringLiteral("a.pdf"), false));
        const QString html = HtmlConstructor::messageBodyHtml(message, nullptr);
        // Captures the token from the link, up to the quote that closes the href.
        const QRegularExpressionMatch link = QRegularExpression(QStringLiteral("\\?filetext=([^\"]*)\"")).match(html);
        QVERIFY2(link.hasMatch(), qPrintable(html));
        // Turning the token back into text must give the full description, key included, although
        // the page itself holds just the token.
        QCOMPARE(FileLinkTokens::text(QUrl::fromPercentEncoding(link.captured(1).toLatin1())), message->getText());
        QVERIFY(!html.contains(QLatin1String("a2V5")));
    }

    // Links that may be pictures are checked, queued, on the window's
    // checker: only the first fifteen, only when pictures from links are
    // wanted, and a stored answer is replayed instead of asked again.
    void linkChecks_data()
    {
        QTest::addColumn<bool>("wanted");
        QTest::addColumn<bool>("withChecker");
        QTest::addColumn<bool>("checkedBefore");
        QTest::addColumn<int>("links");
        QTest::addColumn<int>("checks");
        QTest::addColumn<int>("replays");
        // Of 21 links in this row, 15 are hidden and checked. The other five pictures and the page
        // link stay plain.
        QTest::newRow("twenty pictures: fifteen checked") << true << true << false << 20 << 15 << 0;
        QTest::newRow("checked before: replayed") << true << true << true << 3 << 0 << 3;
        QTest::newRow("pictures from links not wanted") << false << true << false << 3 << 0 << 0;
        QTest::newRow("no checker") << true << false << false << 3 << 0 << 0;
    }

    void linkChecks()
    {
        QFETCH(bool, wanted);
        QFETCH(bool, withChecker);
        QFETCH(bool, checkedBefore);
        QFETCH(int, links);
        QFETCH(int, checks);
        QFETCH(int, replays);
        // wanted is captured by value because the callbacks stay bound until cleanup(), after this
        // function's variables are gone.
        ChatFileSettings::bindLinkImages([wanted] { return wanted; }, [] { return false; });
        LinkCheckRecorder recorder;
        QList<QVariantList> replayed;
        connect(&recorder, &LinkCheckRecorder::checked, this,
                [&replayed](bool result, qlonglong id, qlonglong n, QString link) {
                    replayed << QVariantList{result, id, n, link};
                });
        auto message = QSharedPointer<Message>::create(11);
        QStringList words;
        for (int i = 0; i < links; ++i)
            words << QStringLiteral("https://pics.test/%1&x.png").arg(i);
        // Not a picture address: it adds one to the link count below but must be neither hidden
        // nor checked.
        words << QStringLiteral("https://pics.test/page.html");
        message->setText(words.join(QLatin1Char(' ')).toUtf8());
        message->setLinkChecked(checkedBefore);
        // Set in all rows, so the checked flag above decides whether this answer is replayed or
        // the link is asked about.
        message->setLinkImage(true);
        const QString html = HtmlConstructor::messageBodyHtml(message, withChecker ? &recorder : nullptr);
        QCOMPARE(html.count(QLatin1String("<a class=\"link\"")), links + 1);
        // A link is hidden exactly when it is checked or its answer is replayed.
        QCOMPARE(html.count(QLatin1String("hidden = \"true\"")), checks + replays);
        // Compares two truth values: the first link must be hidden when there are checks or
        // replays, and must not be otherwise.
        QVERIFY(html.contains(QLatin1String("<a class=\"link\" hidden = \"true\" id = \"11\" number=\"0\" "
                                            "href = \"https://pics.test/0&amp;x.png\">")) == (checks + replays > 0));
        // Nothing may arrive while the HTML is being built. The calls are delivered by
        // processEvents below.
        QVERIFY(recorder.calls.isEmpty()); // queued
        QCoreApplication::processEvents();
        QCOMPARE(recorder.calls.size(), checks);
        // The fifteenth link has number 14, counted from 0. The checker gets the raw address, with
        // & and not &amp;.
        if (checks)
            QCOMPARE(recorder.calls.last(), QStringLiteral("check https://pics.test/14&x.png 11 14"));
        QCOMPARE(replayed.size(), replays);
        // The stored answer arrives with the message id and link number. The LL literals match the
        // qlonglong values recorded by the lambda.
        if (replays)
            QCOMPARE(replayed.first(), (QVariantList{true, 11LL, 0LL, QStringLiteral("https://pics.test/0&x.png")}));
    }

    // Sticker codes become the sticker's picture as far as its pack is known.
    void stickers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // {base}: the sticker service
        // The form used when the pack is unknown, with a double space after img and an onload
        // handler that the two known sticker rows do not have.
        const QString unknownPack = QStringLiteral("<div class=\"sticker\"><img  onerror = \"onStickerError(this,'9-1')\" "
                                                   "onload=\"onStickerLoaded(this)\" style=\"width:190px;\" "
                                                   "src=\"{base}/9/1\"/></div>");
        QTest::newRow("pack unknown") << "**9-1**" << unknownPack;
        QTest::newRow("pack known, sticker not: its error handler keeps %2")
            << "a**7-4**b"
            << "a<div class=\"sticker\"><img onerror = \"onStickerError(this,'%2')\" onload=\"onStickerLoaded(this)\" "
               "style=\"width:190px;\" src=\"{base}/7/4\"/></div>b";
        // The longer side sets the size: 300x200 gives width:300px, and 100x260 in the next row
        // gives height:260px. The local path is percent-encoded but keeps its slashes.
        QTest::newRow("stored, wide")
            << "**7-3**"
            << "<div class=\"sticker\"><img onerror = \"onStickerError(this,'7-3')\" style=\"width:300px;\" "
               "src=\"file:///data/7/a%20%22b%22.png?stickertext=7-3\"/></div>";
        // The ids are read as numbers, so 007-05 finds pack 7, sticker 5, and the handler is given
        // 7-5.
        QTest::newRow("not stored, tall, leading zeros")
            << "**007-05**"
            << "<div class=\"sticker\"><img onerror = \"onStickerError(this,'7-5')\" style = \"height:260px;\" "
               "src=\"https://stickers.test/img/7-5.png?a=1&amp;b=&quot;2&quot;\"/></div>";
        // The four asterisks in the middle belong to two codes, so the first match must stop at
        // its own closing pair.
        QTest::newRow("two in a row") << "**9-1****9-1**" << unknownPack + unknownPack;
        // 99999999999 does not fit a 32-bit unsigned id, whose largest value is 4294967295, so the
        // code is left as it was.
        QTest::newRow("ids too large stay text") << "**99999999999-1**" << "**99999999999-1**";
        QTest::newRow("single asterisks") << "*7-3*" << "*7-3*";
    }

    void stickers()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // Holds stickers 3 and 5 but not 4, which the row with a known pack and an unknown sticker
        // relies on.
        const auto known = pack(7, {sticker(7, 3, QSize(300, 200), QStringLiteral("/data/7/a \"b\".png")),
                                    sticker(7, 5, QSize(100, 260), QString())});
        // Changes text in place. The lookup answers with a null pointer for a pack it does not
        // know.
        HtmlConstructor::replaceStickers(text, [known](uint id) { return id == 7 ? known : nullptr; });
        QCOMPARE(text, expected.replace(QLatin1String("{base}"), StickerManager::baseUrl()));
    }

    // Without a sticker manager no pack is known.
    void stickersWithoutManager()
    {
        QString text = QStringLiteral("**7-3**");
        HtmlConstructor::replaceStickers(text);
        // The same fallback as for an unknown pack: pack 7 is known only to the lookup used in
        // stickers().
        QVERIFY(text.startsWith(QLatin1String("<div class=\"sticker\"><img  onerror = \"onStickerError(this,'7-3')\"")));
    }

    void templatesAndPatterns()
    {
        // QString::arg fills the lowest number first, so the numbers fix the order of the
        // arguments. In the user link %0, the visible name, is filled before %1 and %2 although it
        // stands last.
        QCOMPARE(HtmlConstructor::dateLineTemplate(), QStringLiteral("<div class=\"date\"><span>%0</span></div>"));
        QCOMPARE(HtmlConstructor::userLinkTemplate(),
                 QStringLiteral("<a href=\"user/%1/%2\" class=\"name_in_chat\">%0</a>"));
        // The numbers do not follow the order in the text: the id is %4 although it comes second.
        QVERIFY(HtmlConstructor::messageTemplate().startsWith(QStringLiteral("<div class=\"message %1\" id=\"%4\">")));
        QVERIFY(HtmlConstructor::linkPattern().match(QStringLiteral("MAGNET:?xt=1")).hasMatch());
        QVERIFY(!HtmlConstructor::stickerPattern().match(QStringLiteral("**7-x**")).hasMatch());
    }

    // The object's slot hands out the message template; its signal is never emitted.
    void objectInterface()
    {
        HtmlConstructor constructor;
        // The spy has to exist before the slot is called, or an emission during the call would be
        // missed.
        QSignalSpy results(&constructor, &HtmlConstructor::resultReady);
        QString copy;
        // Called by name through the meta-object, so the slot's name and its QString return type
        // are part of what is tested.
        QVERIFY(QMetaObject::invokeMethod(&constructor, "test", Q_RETURN_ARG(QString, copy)));
        QCOMPARE(copy, HtmlConstructor::messageTemplate());
        QVERIFY(!copy.isEmpty());
        QCOMPARE(results.count(), 0);
    }
};

// The moc file is included below because classes with Q_OBJECT are declared in this source file
// and not in a header.
VARNO_REGISTER_TEST(TestHtmlConstructor)
#include "tst_htmlconstructor.moc"
