#include "tests/support/TestRegistry.h"
#include "ui/chat/HtmlConstructor.h"

#include "model/Message.h"
#include "model/User.h"

#include <QRegularExpression>
#include <QtTest>

// The waveform of a voice message: 100 bars resampled from the peaks.
class TestHtmlConstructor : public QObject
{
    Q_OBJECT

    // "x y height" of every bar.
    static QStringList bars(const QByteArray& svg)
    {
        QStringList out;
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
    void waveform_data()
    {
        QTest::addColumn<QString>("peaks"); // JSON
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("last");
        QTest::newRow("silence") << "[0]" << "1 24 2" << "4 24 2" << "298 24 2";
        QTest::newRow("one loud peak: the missing neighbour reads 0")
            << "[255]" << "1 11.5 27" << "4 24 2" << "298 12 26";
        QTest::newRow("two peaks, interpolated") << "[0,255]" << "1 24 2" << "4 24 2" << "298 12 26";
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
        QCOMPARE(all.size(), 100);
        QCOMPARE(all.first(), first);
        QCOMPARE(all.at(1), second);
        QCOMPARE(all.last(), last);
    }

    void noPeaksNoImage() { QVERIFY(HtmlConstructor::waveformSvg(QJsonArray()).isEmpty()); }

    void statusImages()
    {
        QCOMPARE(HtmlConstructor::statusImageUrl(2), QStringLiteral("qrc:/html/img/sending.png"));
        QCOMPARE(HtmlConstructor::statusImageUrl(5), QStringLiteral("qrc:/html/img/read.png"));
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
        QTest::addColumn<QString>("head");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("own, read") << true << 5 << true << false
                                   << "<div class=\"message to\" id=\"42\"><div class=\"time\" data-content=\"09:05\"></div>"
                                      "<img class=\"status nondraggable\" id=42 src=\"qrc:/html/img/read.png\"/>"
                                   << "";
        QTest::newRow("own, being edited, not sent")
            << true << -1 << true << true
            << "<div class=\"message to editing\" id=\"42\"><div class=\"time\" data-content=\"09:05\"></div>"
               "<img class=\"status nondraggable\" id=42 src=\"\"/>"
            << "error.png";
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
        User::setMyId(5);
        auto message = QSharedPointer<Message>::create(42);
        message->setFromId(mine ? 5 : 6);
        message->setStatus(Message::Status(status), true);
        message->setVerified(verified);
        message->setEdited(true);
        message->setDate(QDateTime(QDate(2026, 12, 15), QTime(9, 5)));
        message->setText("50%1 <b>off</b> at https://example.com/a?b=1&c=2 and magnet:xyz");
        const QString html = HtmlConstructor::messageHtml(message, editing);
        QVERIFY2(html.startsWith(head), qPrintable(html));
        QCOMPARE(html.contains(QStringLiteral("class=\"tooltip\"")), !tooltip.isEmpty());
        if (!tooltip.isEmpty())
            QVERIFY(html.contains(QStringLiteral("src=\"qrc:/html/img/") + tooltip));
        QVERIFY2(html.contains(QStringLiteral(
                     "<div class=\"text \">50%1 &lt;b&gt;off&lt;/b&gt; at <a class=\"link\"  id = \"42\" number=\"0\" "
                     "href = \"https://example.com/a?b=1&amp;c=2\">https://example.com/a?b=1&amp;c=2</a> and "
                     "<a class=\"link\"  id = \"42\" number=\"1\" href = \"magnet:xyz\">magnet:xyz</a>"
                     " <img class = \"nondraggable\" style=\"width:0.8em; height:0.8em;\" "
                     "src=\"qrc:/html/img/edited.png\"/></div></div>")),
                 qPrintable(html));
        User::setMyId(0);
    }

    void systemMessageBlock()
    {
        auto message = QSharedPointer<Message>::create(7);
        message->setSystem(true);
        message->setVerified(true);
        message->setText("{\"type\": \"<i>odd</i>\"}");
        const QString html = HtmlConstructor::messageHtml(message, false);
        QVERIFY2(html.startsWith(QStringLiteral("<div class=\"message sys\" id=\"7\">")), qPrintable(html));
        QVERIFY2(html.endsWith(QStringLiteral("src=\"\"/><div class=\"text system\">")
                               + Message::getDisplayText(message, nullptr).toHtmlEscaped() + QStringLiteral("</div></div>")),
                 qPrintable(html));
        QVERIFY(!html.contains(QStringLiteral("<i>")));
    }

    void voicePlayer()
    {
        Message message(3);
        message.setFilePath(QStringLiteral("/tmp/v.ogg"));
        const QString html = HtmlConstructor::voiceMessageHtml(message);
        QVERIFY2(html.startsWith(QStringLiteral("<div class=\"voice_message\" data-source=\"/tmp/v.ogg\" "
                                                "data-duration=\"0\"><img class=\"play_button\"")),
                 qPrintable(html));
        QVERIFY(html.endsWith(QStringLiteral("<div>00:00</div></div>")));
    }
};

VARNO_REGISTER_TEST(TestHtmlConstructor)
#include "tst_htmlconstructor.moc"
