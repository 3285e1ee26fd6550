#include "tests/support/TestRegistry.h"
#include "ui/chat/HtmlConstructor.h"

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
};

VARNO_REGISTER_TEST(TestHtmlConstructor)
#include "tst_htmlconstructor.moc"
