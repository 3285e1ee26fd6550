// The conversation page's script on its own: the skeleton and jsscripts.js in a
// real web view, driven through the same statements the window sends.
#include "model/NameLength.h"
#include "ui/chat/ChatBridge.h"
#include "ui/chat/ChatPage.h"
#include "ui/chat/ChatResources.h"
#include "ui/chat/ChatWebWidget.h"
#include "ui/chat/MessageScripts.h"
#include "ui/chat/ScriptCall.h"

#include "tests/support/TestRegistry.h"
#include "ui/chat/StickerPicture.h"

#include <QFile>
#include <QWebFrame>
#include <QTemporaryDir>
#include <QtTest>
#include "tests/support/Waits.h"

namespace {
// Reads the page's HTML from the Qt resources, after ChatResources::init() has run. A file that
// cannot be opened gives an empty string, so the failure shows up in the tests of the page and not
// here.
QString skeleton()
{
    ChatResources::init();
    QFile file(QStringLiteral(":/html/styles.html"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
} // namespace

// Each test function, and each data row of one, gets its own web view: Qt Test calls init() before
// it and cleanup() after it. Slots ending in _data only fill the table for the test of the same
// name. Tests send statements through the view's runScript(), as the window does, and read the
// resulting document back with js().
class TestChatPage : public QObject
{
    Q_OBJECT

    std::unique_ptr<ChatWebWidget> m_view;
    // One entry per call of the bridge's cachedLinkImage: the link's address, the message id and
    // the link's number, all as strings. Emptied in init().
    QList<QStringList> m_checked;

    // Evaluates at once in the main frame and returns the value of the last statement. Unlike
    // runScript(), it does not wait for the page to be ready, so the page must have loaded before
    // it is used.
    QVariant js(const QString& code) { return m_view->page()->mainFrame()->evaluateJavaScript(code); }
    QString bodyHtml() { return js(QStringLiteral("document.body.innerHTML")).toString(); }
    // Takes the call by reference because the chained setters hand back the object they were
    // called on. A temporary ScriptCall at the start of the chain lives until the whole expression
    // has ended, which is long enough.
    void run(ScriptCall& call) { m_view->runScript(call.statement()); }
    // Adds one text message with the fixed time 10:42. The order of the chained arguments is the
    // order of the script function's parameters; the last three flags before `verified` stay off,
    // and the third of them is the edited mark. It sends two statements, a number that
    // callsBeforeTheScriptLoadedRunAfterwards() counts on.
    void appendText(const QString& text, int status, bool mine, qint64 id, bool verified = true)
    {
        run(ScriptCall(QStringLiteral("appendTextMessage")).text(text).text(QStringLiteral("10:42")).number(status)
                .flag(mine).number(id).flag(false).flag(false).flag(false).flag(verified));
        m_view->runScript(QStringLiteral("appendMessages(false);"));
    }

private slots:
    void init()
    {
        m_view = std::make_unique<ChatWebWidget>();
        m_checked.clear();
        // The callbacks are set before the page loads, so they are in place for the first message
        // a test adds.
        m_view->bridge()->linkImagesAllowed = [](qlonglong) { return true; };
        m_view->bridge()->cachedLinkImage = [this](const QString& url, qlonglong id, int n) {
            m_checked << QStringList{url, QString::number(id), QString::number(n)};
            return QString();
        };
        m_view->loadSkeleton(skeleton());
        // Loading goes on in the event loop, so this waits for it. If the page does not become
        // ready in time, Qt Test counts the test as failed and does not run its body.
        QTRY_VERIFY_WITH_TIMEOUT(m_view->isPageReady(), TestWait::kEvent);
    }

    // Destroys the view while the test object that its callbacks point to is still alive, and
    // leaves nothing of one page for the next test.
    void cleanup() { m_view.reset(); }

    // Lists the children of the head as tag name plus the first attribute found of content, href
    // and src. The order matters for the style sheets: dark_styles.css comes after styles.css, so
    // its rules win over equally specific ones once it is enabled. It starts disabled.
    void skeletonHeadInOrder()
    {
        const QString head = js(QStringLiteral(
            "var out = []; var c = document.head.children;"
            "for (var i = 0; i < c.length; ++i) out.push(c[i].tagName + ' ' + (c[i].getAttribute('content') ||"
            " c[i].getAttribute('href') || c[i].getAttribute('src'))); out.join('|')")).toString();
        QCOMPARE(head, QStringLiteral("META text/html; charset=utf-8|META width=device-width, initial-scale=1.0|"
                                      "LINK qrc:/html/styles.css|LINK qrc:/html/dark_styles.css|"
                                      "SCRIPT qrc:/html/jsscripts.js"));
        QCOMPARE(js(QStringLiteral("document.getElementById('dark-style').disabled")).toBool(), true);
        QCOMPARE(js(QStringLiteral("document.documentElement.lang")).toString(), QStringLiteral("en"));
    }

    // Compares the whole body as one string, so an added element, a stray blank or attributes set
    // in another order fail the test. Status 3 shows as sent.png on the own message 42, while the
    // status image of the received message 41 is there but hidden and has no source. A link's id
    // is made of the message id and its number in the message: a41_0 is the first link of message
    // 41.
    void elementTreeAndAttributeOrder()
    {
        run(ScriptCall(QStringLiteral("appendDateLine")).text(QStringLiteral("14-12-2026")));
        run(ScriptCall(QStringLiteral("appendUserName")).text(QStringLiteral("Bob")).text(QStringLiteral("7")));
        appendText(QStringLiteral("see http://a.example/x now"), 3, false, 41);
        appendText(QStringLiteral("hi"), 3, true, 42);
        QCOMPARE(bodyHtml(),
                 QStringLiteral(
                     "<div class=\"date\"><span>14-12-2026</span></div>"
                     "<a href=\"user/7\" class=\"name_in_chat\">Bob:</a>"
                     "<div class=\"message from\" id=\"41\"><div class=\"time\" data-content=\"10:42\"></div>"
                     "<img class=\"status nondraggable\" id=\"s41\" style=\"display: none;\">"
                     "<div class=\"text\">see <a href=\"http://a.example/x\" class=\"link\" id=\"a41_0\">"
                     "http://a.example/x</a> now</div></div>"
                     "<div class=\"message to\" id=\"42\"><div class=\"time\" data-content=\"10:42\"></div>"
                     "<img class=\"status nondraggable\" id=\"s42\" src=\"qrc:/html/img/sent.png\">"
                     "<div class=\"text\">hi</div></div>"));
    }

    // Each row holds characters that mean something on the way from C++ into the document: HTML
    // tags, quotes and backslashes of a script string, and line breaks, which may not stand raw in
    // such a string. Shared with namesArriveIntact().
    void textIsNeverMarkup_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("tag") << QStringLiteral("<b>bold</b> & <img src=x onerror=alert(1)>");
        QTest::newRow("quotes and backslash") << QStringLiteral("it's a \\ back'slash\\'");
        QTest::newRow("line breaks") << QStringLiteral("one\rtwo\nthree\r\n");
        // U+2028 and U+2029 count as line ends inside script strings in older JavaScript engines,
        // so unescaped they would break the statement.
        QTest::newRow("line separators") << QString::fromUtf8("a\u2028b\u2029c");
        // Unescaped, this would close the string and the call, and then replace the body's content
        // with x.
        QTest::newRow("script end") << QStringLiteral("');document.body.innerHTML='x';('");
        // If the statement were put together with chained QString::arg() calls, a later argument
        // would be filled into these places of the text.
        QTest::newRow("placeholders as typed") << QStringLiteral("%0 %1 %2 %%1");
    }

    // The last child of the message block is its text element, whose textContent must equal the
    // input character for character, line breaks included. The second check finds elements made
    // from the text; the status image lies outside .text and does not count.
    void textIsNeverMarkup()
    {
        QFETCH(QString, text);
        appendText(text, 3, false, 7);
        QCOMPARE(js(QStringLiteral("document.getElementById('7').lastChild.textContent")).toString(), text);
        QCOMPARE(js(QStringLiteral("document.getElementsByTagName('b').length + "
                                   "document.querySelectorAll('.text img').length")).toInt(), 0);
    }

    void namesArriveIntact_data() { textIsNeverMarkup_data(); }

    // Sends the same rows through the name line. The page adds the colon itself, so the name "a"
    // is expected as "a:".
    void namesArriveIntact()
    {
        QFETCH(QString, text);
        run(ScriptCall(QStringLiteral("appendUserName")).text(text).text(QStringLiteral("9")));
        m_view->runScript(QStringLiteral("appendMessages();"));
        QCOMPARE(js(QStringLiteral("document.querySelector('.name_in_chat').textContent")).toString(),
                 text + QLatin1Char(':'));
    }

    // Name lines of a 200,000-character nickname lay out at once: the page
    // shows the name cut, its lines of equal height.
    void hugeNamesAreCut()
    {
        const QString name(200000, QLatin1Char('W'));
        // Every message gets its own name line although the sender stays the same, with ids 100 to
        // 121, so 22 name lines must be found below.
        for (int i = 0; i < 22; ++i) {
            // Uses the statement built by MessageScripts::userName() and not a bare appendUserName
            // call, because the cut is expected of this path.
            m_view->runScript(MessageScripts::userName(name, 9));
            appendText(QStringLiteral("hi"), 3, false, 100 + i);
        }
        const QString shown = js(QStringLiteral("document.querySelector('.name_in_chat').textContent")).toString();
        // The cut name is kMaxLength letters, then one ellipsis character, then the page's colon.
        QCOMPARE(shown, QString(NameLength::kMaxLength, QLatin1Char('W')) + QChar(0x2026) + QLatin1Char(':'));
        QCOMPARE(js(QStringLiteral("document.querySelectorAll('.name_in_chat').length")).toInt(), 22);
        // To fit into this width uncut, the 200,000 letters would have to be narrower than a tenth
        // of a pixel each.
        QVERIFY(js(QStringLiteral("document.body.scrollWidth")).toInt() < 20000);
    }

    // A message is a sticker only if the code is its entire text: a blank before it or a word
    // after it makes it plain text.
    void stickersOnlyForTheWholeCode_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("sticker");
        QTest::newRow("code") << QStringLiteral("**12-345**") << true;
        QTest::newRow("leading blank") << QStringLiteral(" **12-345**") << false;
        QTest::newRow("word after") << QStringLiteral("**12-345** ok") << false;
    }

    void stickersOnlyForTheWholeCode()
    {
        QFETCH(QString, text);
        QFETCH(bool, sticker);
        QStringList asked;
        // Records what the page asks for. The code **12-345** must arrive split at the dash, as
        // pack "12" and sticker "345", which is noted as "12/345". The returned picture is just
        // one that exists in the resources.
        m_view->bridge()->stickerPath = [&asked](const QString& pack, const QString& id) {
            asked << pack + QLatin1Char('/') + id;
            return QStringLiteral("qrc:/html/img/read.png");
        };
        appendText(text, 3, false, 5);
        QCOMPARE(js(QStringLiteral("document.querySelectorAll('.sticker .sticker_image').length")).toInt(),
                 sticker ? 1 : 0);
        // Also checks that the path is asked for exactly once for a sticker and not at all for
        // plain text.
        QCOMPARE(asked, sticker ? QStringList{QStringLiteral("12/345")} : QStringList());
    }

    // A stored sticker's picture is read from its file, with the sticker's
    // code in the link's query.
    void storedStickerPictureLoads()
    {
        QTemporaryDir dir;
        QImage picture(40, 30, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        // The blank and the # are there on purpose: in a link, an unescaped # would start the
        // fragment and cut the file name short.
        const QString path = dir.filePath(QStringLiteral("12 345#.png"));
        QVERIFY(picture.save(path));
        auto pack = QSharedPointer<StickerManager::StickerPack>::create();
        auto sticker = QSharedPointer<StickerManager::Sticker>::create();
        sticker->path = path;
        // The key is the number from the message's code: **12-345** looks up sticker 345.
        pack->stickers.insert(345, sticker);
        m_view->bridge()->stickerPath = [pack](const QString& packId, const QString& id) {
            return StickerPicture::source(pack, packId, id, QStringLiteral("https://127.0.0.1:1/sticker"));
        };
        appendText(QStringLiteral("**12-345**"), 3, false, 5);
        // An image that failed to load is also complete, but with a width of 0, so only the file's
        // real width of 40 proves that it was read. The value is -1 while the element is missing
        // or still loading, and the check is repeated until the time runs out.
        QTRY_COMPARE(js(QStringLiteral("var i = document.querySelector('.sticker .sticker_image');"
                                       "i && i.complete ? i.naturalWidth : -1")).toInt(), 40);
    }

    // Of the four words three are links. The scheme is recognised in capitals too (MAGNET:), and
    // "plain" is no link and takes no number.
    void linksAreNumberedInOrder()
    {
        appendText(QStringLiteral("http://a.example ftp://b.example/ü MAGNET:?xt=1 plain"), 3, false, 8);
        QCOMPARE(m_checked.size(), 3);
        // The number passed to the bridge, the number in the element's id and the position in the
        // text must agree: link 1 of message 8 is the element a8_1, and its visible text is the
        // address the bridge was asked about.
        for (int n = 0; n < 3; ++n) {
            QCOMPARE(m_checked.at(n).at(1), QStringLiteral("8"));
            QCOMPARE(m_checked.at(n).at(2), QString::number(n));
            QCOMPARE(js(QStringLiteral("document.getElementById('a8_%1').textContent").arg(n)).toString(),
                     m_checked.at(n).at(0));
        }
        // The link ends before the ü, which stays in the message as ordinary text.
        QCOMPARE(m_checked.at(1).at(0), QStringLiteral("ftp://b.example/"));
    }

    // The status picks the image, and the mark column names the one mark expected beside it, empty
    // for none. The last row fixes the precedence: a message that is both unverified and failed
    // shows only the error mark.
    void statusImagesAndMarks_data()
    {
        QTest::addColumn<bool>("verified");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("mark");
        QTest::newRow("sent") << true << 3 << "sent.png" << "";
        QTest::newRow("read") << true << 5 << "read.png" << "";
        QTest::newRow("uploading") << true << 1 << "sending.png" << "";
        QTest::newRow("failed send") << true << -1 << "error.png" << "error";
        QTest::newRow("unverified") << false << 4 << "delivered.png" << "warning";
        QTest::newRow("unverified, failed") << false << -1 << "error.png" << "error";
    }

    void statusImagesAndMarks()
    {
        QFETCH(bool, verified);
        QFETCH(int, status);
        QFETCH(QString, image);
        QFETCH(QString, mark);
        // Sets short known texts before the message is added, so that the mark can be recognised
        // by its words.
        m_view->runScript(QStringLiteral("setTooltipTexts('warned', 'failed');"));
        // The message starts with status 2 and gets the row's status afterwards, so what is tested
        // is the change of a message already on the page.
        appendText(QStringLiteral("x"), 2, true, 30, verified);
        m_view->runScript(QStringLiteral("setMessageStatus(30, %1);").arg(status));
        QCOMPARE(js(QStringLiteral("document.getElementById('s30').getAttribute('src')")).toString(),
                 QStringLiteral("qrc:/html/img/") + image);
        // Writes each mark as kind, text and id of the element before it. A failed message gives
        // "error:failed:s30", which also proves that the mark follows the status image directly;
        // two marks would give two entries joined by a comma.
        const QString marks = js(QStringLiteral(
            "var t = document.getElementById('30').querySelectorAll('.tooltip'); var out = [];"
            "for (var i = 0; i < t.length; ++i) out.push(t[i].getAttribute('data-kind') + ':' +"
            " t[i].textContent + ':' + t[i].previousSibling.id); out.join(',')")).toString();
        const QString text = mark == QLatin1String("error") ? QStringLiteral("failed") : QStringLiteral("warned");
        QCOMPARE(marks, mark.isEmpty() ? QString() : mark + QLatin1Char(':') + text + QStringLiteral(":s30"));
    }

    // The text of an unverified message's mark, under the mouse, lies whole
    // in the window and over the blocks around it: below the mark, or above
    // it for the last message, where the window has no room below. On a
    // short page it opens below the last message, past the end of the page,
    // and is drawn there whole.
    void unverifiedMarkTextIsWhole_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("up");
        QTest::addColumn<QString>("middle");
        QTest::addColumn<int>("height");
        // Ten lines, so that the three messages do not fit into a window 240 pixels high and the
        // page has to scroll.
        const QString tall = QStringLiteral("second\n2\n3\n4\n5\n6\n7\n8\n9\n10");
        QTest::newRow("first message") << 41 << false << tall << 240;
        QTest::newRow("last message") << 43 << true << tall << 240;
        QTest::newRow("last message of a short page") << 43 << false << QStringLiteral("second") << 480;
    }

    void unverifiedMarkTextIsWhole()
    {
        QFETCH(int, id);
        QFETCH(bool, up);
        QFETCH(QString, middle);
        QFETCH(int, height);
        // A long sentence makes the opened text larger than the mark's own message, so that it has
        // to reach over a neighbour.
        m_view->runScript(QStringLiteral("setTooltipTexts('The signature of this message could not be verified: "
                                         "it may not come from its sender.', 'failed');"));
        // Only the first and the last message are unverified. The verified one between them is the
        // neighbour that the opened text has to cover.
        appendText(QStringLiteral("first"), 3, false, 41, false);
        appendText(middle, 3, false, 42, true);
        appendText(QStringLiteral("third"), 3, false, 43, false);
        // Size first, then show, then scroll: the positions read below depend on all three.
        m_view->resize(420, height);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get(), TestWait::kEvent));
        js(up ? QStringLiteral("scrollToEnd()") : QStringLiteral("window.scrollTo(0, 0)"));
        const QString mark = QStringLiteral("document.getElementById('%1').querySelector('.tooltip')").arg(id);
        // The middle of the mark, measured from the window's top left corner. The mouse position
        // is given in the same coordinates, so the scroll offset needs no correction.
        const QVariantList at = js(QStringLiteral("var r = %1.getBoundingClientRect();"
                                                  "[r.left + r.width / 2, r.top + r.height / 2]").arg(mark)).toList();
        QCOMPARE(at.size(), 2);
        QTest::mouseMove(m_view.get(), QPoint(at[0].toInt(), at[1].toInt()));
        const QString text = mark + QStringLiteral(".querySelector('.tooltiptext')");
        // The text has no height until the hover takes effect, which happens in the event loop.
        QTRY_VERIFY(js(text + QStringLiteral(".offsetHeight")).toInt() > 0);
        const QVariantList box = js(QStringLiteral("var r = %1.getBoundingClientRect();"
                                                   "[r.left, r.top, r.right, r.bottom]").arg(text)).toList();
        QCOMPARE(box.size(), 4);
        const QRectF shown(QPointF(box[0].toDouble(), box[1].toDouble()), QPointF(box[2].toDouble(), box[3].toDouble()));
        QVERIFY2(shown.top() >= 0 && shown.bottom() <= height && shown.left() >= 0 && shown.right() <= 420,
                 qPrintable(QStringLiteral("%1,%2 %3x%4").arg(shown.left()).arg(shown.top()).arg(shown.width())
                                .arg(shown.height())));
        // The edge of the message's own block on the side where the text opens: the top if it
        // opens upwards, otherwise the bottom.
        const double block = js(QStringLiteral("var r = document.getElementById('%1').getBoundingClientRect();"
                                               "%2").arg(id).arg(up ? QStringLiteral("r.top") : QStringLiteral("r.bottom")))
                                 .toDouble();
        // Holds for the short page only: the text must reach past the end of the body, where no
        // content of the page lies.
        if (middle == QLatin1String("second"))
            QVERIFY(shown.bottom() > js(QStringLiteral("document.body.getBoundingClientRect().bottom")).toDouble());
        // Past its own block's edge, into the next (or the one before), and drawn there on top.
        QVERIFY(up ? shown.top() < block : shown.bottom() > block);
        // Takes a point two pixels inside the text's far edge, the part lying furthest over the
        // neighbour. elementFromPoint() returns the topmost element there, which must be the text
        // itself or a direct child of it; a block drawn over the text would be returned instead.
        const double y = up ? shown.top() + 2 : shown.bottom() - 2;
        QCOMPARE(js(QStringLiteral("var e = document.elementFromPoint(%1, %2); e && (e === %3 || e.parentNode === %3)")
                        .arg(shown.center().x()).arg(y).arg(text))
                     .toBool(),
                 true);
        m_view->hide();
    }

    // The edited mark stands on its text's line, as tall as its letters: a
    // message edited before the page was made and one edited while it shows
    // take the height of the same text unedited.
    void editedMarkKeepsTheLine()
    {
        // Like appendText(), but with the edited flag free to choose.
        const auto append = [this](qint64 id, bool edited) {
            run(ScriptCall(QStringLiteral("appendTextMessage")).text(QStringLiteral("one line")).text(QStringLiteral("10:42"))
                    .number(3).flag(false).number(id).flag(false).flag(false).flag(edited).flag(true));
            m_view->runScript(QStringLiteral("appendMessages(false);"));
        };
        append(51, false);
        append(52, true);
        append(53, false);
        m_view->resize(420, 300);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get(), TestWait::kEvent));
        // Message 52 was added as edited; 53 becomes edited only now, on the visible page, with
        // its text unchanged so that the heights can be compared.
        m_view->runScript(QStringLiteral("setMessageEdited(53, 'one line');"));
        // Waits for both marks' images. Until an image has loaded it may take no room, and a line
        // that it makes taller would still measure as the plain one.
        QTRY_COMPARE(js(QStringLiteral("var m = document.querySelectorAll('.edited'), n = 0;"
                                       "for (var i = 0; i < m.length; ++i) if (m[i].complete && m[i].naturalHeight > 0) ++n;"
                                       "n")).toInt(), 2);
        const auto height = [this](int id) {
            return js(QStringLiteral("document.getElementById('%1').querySelector('.text').getBoundingClientRect().height")
                          .arg(id)).toDouble();
        };
        const double plain = height(51);
        // Without this, three heights of zero would count as equal.
        QVERIFY(plain > 0);
        QCOMPARE(height(52), plain);
        QCOMPARE(height(53), plain);
        m_view->hide();
    }

    // Builds five elements: a date line and message 1, then a date line, a name line and message
    // 2. Removing message 2 takes its name line and its date line along, which leaves 2; removing
    // message 1 takes the first date line and leaves 0.
    void removingTheLastMessageOfADayTakesItsDateLine()
    {
        run(ScriptCall(QStringLiteral("appendDateLine")).text(QStringLiteral("13-12-2026")));
        appendText(QStringLiteral("a"), 3, true, 1);
        run(ScriptCall(QStringLiteral("appendDateLine")).text(QStringLiteral("14-12-2026")));
        run(ScriptCall(QStringLiteral("appendUserName")).text(QStringLiteral("Bob")).text(QStringLiteral("7")));
        appendText(QStringLiteral("b"), 3, false, 2);
        m_view->runScript(QStringLiteral("removeMessageFromDocument(2);"));
        QCOMPARE(js(QStringLiteral("document.body.children.length")).toInt(), 2);
        m_view->runScript(QStringLiteral("removeMessageFromDocument(1);"));
        QCOMPARE(js(QStringLiteral("document.body.children.length")).toInt(), 0);
    }

    void voiceTimeShowsTheRest()
    {
        run(ScriptCall(QStringLiteral("appendFileMessage")).text(QStringLiteral("v.ogg")).text(QStringLiteral("10:00"))
                .number(3).flag(false).number(11).flag(false).text(QString()).number(100).text(QString())
                .text(QString()).text(QStringLiteral("/icons/f.png")).text(QStringLiteral("/tmp/v.ogg")).text(QString())
                .flag(true).number(75000).text(QStringLiteral("<svg/>")).text(QString()));
        m_view->runScript(QStringLiteral("appendMessages();"));
        const QString time = QStringLiteral("document.querySelector('.voice_message').lastChild.textContent");
        // The last child shows the time left, counted from the 75000 milliseconds given above: 75
        // seconds are 01:15.
        QCOMPARE(js(time).toString(), QStringLiteral("01:15"));
        js(QStringLiteral("setVoiceMessageProgress(document.querySelector('.voice_message'), 0.5)"));
        // Half of 75 seconds leaves 37.5, and the fraction is dropped: 00:37.
        QCOMPARE(js(time).toString(), QStringLiteral("00:37"));
        QCOMPARE(js(QStringLiteral("document.getElementById('f11').getAttribute('href')")).toString(),
                 QStringLiteral("file:////tmp/v.ogg?filetext="));
    }

    // The play button ends in the state of the player: a player that cannot
    // play says why and reports "0 of 0" while the page's call is still
    // running, and the call returns why; one that plays reports nothing yet;
    // one that fails later says why and reports "0 of 0" afterwards. The
    // reason stands in a line under the message (and as the button's
    // tooltip), and a message that plays again takes it away.
    void voiceButtonFollowsThePlayer_data()
    {
        // `during` is script run while the page's play call has not returned yet, `problem` is
        // what that call answers, and `after` is script run once it has returned. `icon` and
        // `title` are the state in which the button must end.
        QTest::addColumn<QString>("during");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("title");
        const QString noOutput = QStringLiteral("No sound output: voice messages cannot be played");
        // The apostrophe checks that the reason also passes through a script string unharmed.
        const QString failed = QStringLiteral("The voice message cannot be played: it's broken");
        QTest::newRow("no sound output")
            << ScriptCall(QStringLiteral("voicePlayFailed")).text(noOutput).statement()
                   + QStringLiteral("audioProgressChangeHandler(0, 0);")
            << noOutput << QString() << QStringLiteral("play.png") << noOutput;
        QTest::newRow("no sound output, told only by the answer")
            << QStringLiteral("audioProgressChangeHandler(0, 0);") << noOutput << QString()
            << QStringLiteral("play.png") << noOutput;
        QTest::newRow("plays") << QString() << QString() << QString() << QStringLiteral("pause.png") << QString();
        QTest::newRow("fails later")
            << QString() << QString()
            << ScriptCall(QStringLiteral("voicePlayFailed")).text(failed).statement()
                   + QStringLiteral("audioProgressChangeHandler(0, 0);")
            << QStringLiteral("play.png") << failed;
    }

    void voiceButtonFollowsThePlayer()
    {
        QFETCH(QString, during);
        QFETCH(QString, problem);
        QFETCH(QString, after);
        QFETCH(QString, icon);
        QFETCH(QString, title);
        run(ScriptCall(QStringLiteral("appendFileMessage")).text(QStringLiteral("v.ogg")).text(QStringLiteral("10:00"))
                .number(3).flag(false).number(12).flag(false).text(QString()).number(100).text(QString())
                .text(QString()).text(QStringLiteral("/icons/f.png")).text(QStringLiteral("/tmp/v.ogg")).text(QString())
                .flag(true).number(75000).text(QStringLiteral("<svg/>")).text(QString()));
        m_view->runScript(QStringLiteral("appendMessages();"));
        ChatBridge* bridge = m_view->bridge();
        // Captures the text by value, since the bridge keeps the callback beyond this statement.
        bridge->playProblem = [problem] { return problem; };
        // Sender and receiver live in the same thread, so the slot runs directly inside the
        // signal. That puts `during` into the middle of the page's own call, as with a player that
        // fails at once.
        connect(bridge, &ChatBridge::playRequested, this, [this, during] {
            if (!during.isEmpty())
                m_view->runScript(during);
        });
        js(QStringLiteral("playVoiceMessage(document.querySelector('.voice_message'), 0.5)"));
        if (!after.isEmpty())
            m_view->runScript(after);
        const QString button = QStringLiteral("document.querySelector('.voice_message .play_button')");
        QCOMPARE(js(button + QStringLiteral(".getAttribute('src')")).toString(), QStringLiteral("qrc:/html/img/") + icon);
        QCOMPARE(js(button + QStringLiteral(".getAttribute('title') || ''")).toString(), title);
        const QString note = QStringLiteral("var n = document.getElementById('12').querySelectorAll('.voice_problem');"
                                            "n.length + ':' + (n.length ? n[0].textContent : '')");
        // Exactly one line is expected, also in the first row, where the reason arrives twice:
        // through voicePlayFailed and as the call's answer.
        QCOMPARE(js(note).toString(), title.isEmpty() ? QStringLiteral("0:") : QStringLiteral("1:") + title);
        if (!title.isEmpty()) {
            // Visible under the message, inside its block, not over the next one.
            const QString inside = QStringLiteral(
                "var b = document.getElementById('12').getBoundingClientRect();"
                "var r = document.getElementById('12').querySelector('.voice_problem').getBoundingClientRect();"
                "var v = document.getElementById('12').querySelector('.voice_message').getBoundingClientRect();"
                "r.height > 0 && r.top >= v.bottom && r.bottom <= b.bottom");
            QVERIFY(js(inside).toBool());
        }
        // Played again, the message plays: the reason goes.
        bridge->playProblem = [] { return QString(); };
        // The connection made above is still in place, so `during` runs once more. In the first
        // row the reason is thus reported again within the call, and the empty answer that follows
        // must still clear it.
        js(QStringLiteral("playVoiceMessage(document.querySelector('.voice_message'), 0)"));
        QCOMPARE(js(note).toString(), QStringLiteral("0:"));
        QCOMPARE(js(button + QStringLiteral(".getAttribute('title') || ''")).toString(), QString());
        disconnect(bridge, &ChatBridge::playRequested, this, nullptr);
    }

    void callsBeforeTheScriptLoadedRunAfterwards()
    {
        // The page's window object exists, its script has not run yet.
        int waiting = -1;
        // The signal comes when the new page's window object has been set up, before the page's
        // script runs. The lambda writes to `waiting` by reference, so it is disconnected before
        // the function ends normally.
        const QMetaObject::Connection early =
            connect(m_view->page()->mainFrame(), &QWebFrame::javaScriptWindowObjectCleared, this, [&] {
            appendText(QStringLiteral("early"), 3, true, 3);
            waiting = m_view->pendingScripts();
        });
        // Loads the page a second time, since the load in init() was over before the connection
        // existed.
        m_view->loadSkeleton(skeleton());
        QTRY_VERIFY_WITH_TIMEOUT(m_view->isPageReady(), TestWait::kEvent);
        disconnect(early);
        // The two statements of appendText() were held back; once the page is ready they have run,
        // in order, and none is left.
        QCOMPARE(waiting, 2);
        QCOMPARE(m_view->pendingScripts(), 0);
        QCOMPARE(js(QStringLiteral("document.getElementById('3').lastChild.textContent")).toString(),
                 QStringLiteral("early"));
    }

    // Three ways in which script can start a navigation without a click: setting the location,
    // submitting a form and filling a frame. Each must be refused once.
    void thePageGoesNowhere_data()
    {
        QTest::addColumn<QString>("code");
        QTest::newRow("location") << QStringLiteral("window.location.href = 'qrc:/html/inlineDate.html';");
        QTest::newRow("form") << QStringLiteral(
            "var f = document.createElement('form'); f.action = 'qrc:/html/inlineDate.html';"
            "document.body.appendChild(f); f.submit();");
        QTest::newRow("frame") << QStringLiteral(
            "var f = document.createElement('iframe'); f.src = 'http://127.0.0.1:9/'; document.body.appendChild(f);");
    }

    void thePageGoesNowhere()
    {
        QFETCH(QString, code);
        appendText(QStringLiteral("stay"), 3, true, 4);
        QSignalSpy started(m_view->page(), &QWebPage::loadStarted);
        QSignalSpy links(m_view->page(), &QWebPage::linkClicked);
        js(code);
        // A navigation begun by script may only be carried out later in the event loop, hence the
        // wait.
        QTRY_COMPARE(m_view->chatPage()->refusedNavigations(), 1);
        QCOMPARE(js(QStringLiteral("document.getElementById('4').lastChild.textContent")).toString(),
                 QStringLiteral("stay"));
        // The skeleton's page has an empty address, and a refused navigation must leave it so.
        QCOMPARE(m_view->page()->mainFrame()->url(), QUrl());
        // For the frame row, the frame element may stay in the document, but its content must not
        // come from the address asked for. Rows without a frame give an empty string here.
        QCOMPARE(js(QStringLiteral("var f = document.querySelector('iframe'); f ? f.contentDocument && "
                                   "f.contentDocument.URL : ''")).toString().contains(QLatin1String("127.0.0.1")),
                 false);
        // A refused navigation must not reach the program as a clicked link either.
        QCOMPARE(links.count(), 0);
    }

    void linkClicksGoToTheProgram()
    {
        appendText(QStringLiteral("http://a.example/y"), 3, false, 6);
        QSignalSpy links(m_view->page(), &QWebPage::linkClicked);
        // Sends a left click that bubbles and can be cancelled straight to the link element, so
        // the view need not be shown and no position has to be worked out.
        js(QStringLiteral("var e = document.createEvent('MouseEvents'); e.initMouseEvent('click', true, true, window,"
                          " 1, 0, 0, 0, 0, false, false, false, false, 0, null);"
                          "document.getElementById('a6_0').dispatchEvent(e);"));
        QTRY_COMPARE(links.count(), 1);
        QCOMPARE(links.at(0).at(0).toUrl(), QUrl(QStringLiteral("http://a.example/y")));
        // The click is only reported through linkClicked: the page with its message is still
        // there.
        QCOMPARE(js(QStringLiteral("document.getElementById('6') !== null")).toBool(), true);
    }

    // The page sees the bridge as ChatWindow. The first list must be callable from script, while
    // the window's own operations in the second must not exist there.
    void theBridgeOffersOnlyThePageCalls()
    {
        const QStringList offered{QStringLiteral("getStickerPath"), QStringLiteral("displayLinkImage"),
                                  QStringLiteral("checkImage"), QStringLiteral("playAudio"),
                                  QStringLiteral("seekAudio"), QStringLiteral("pauseAudio"),
                                  QStringLiteral("stopAudio"), QStringLiteral("isPlaying"),
                                  QStringLiteral("isStopped"), QStringLiteral("onScrollPositionChanged")};
        for (const QString& name : offered)
            QCOMPARE(js(QStringLiteral("typeof ChatWindow.%1").arg(name)).toString(), QStringLiteral("function"));
        for (const QString& name : {QStringLiteral("setChat"), QStringLiteral("close"), QStringLiteral("clear"),
                                    QStringLiteral("enableInput")})
            QCOMPARE(js(QStringLiteral("typeof ChatWindow.%1").arg(name)).toString(), QStringLiteral("undefined"));
        // Reachable, as for every object, but without effect.
        js(QStringLiteral("ChatWindow.deleteLater()"));
        // Delivers pending deletions now. If deleteLater() had taken effect, the bridge would be
        // gone here and the call below would not be reported.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QSignalSpy play(m_view->bridge(), &ChatBridge::playRequested);
        // The page passes the message id as a string; it must come out of the signal as the number
        // 12. The position 0.25 has an exact binary form, so it can be compared directly.
        js(QStringLiteral("ChatWindow.playAudio('/tmp/v.ogg', '12', 0.25)"));
        QCOMPARE(play.count(), 1);
        QCOMPARE(play.at(0).at(1).toULongLong(), 12ull);
        QCOMPARE(play.at(0).at(2).toDouble(), 0.25);
    }
};

// The .moc file is included below because the class with Q_OBJECT is defined in this source file;
// without it the class's meta-object code would be missing when linking.
VARNO_REGISTER_TEST(TestChatPage)
#include "tst_chatpage.moc"
