/*
 * Runs each dpi through three steps: dpi to a percentage of 96, the percentage to a factor text,
 * and the percentage to a font size that undoes the scaling.
 */
#include "core/DisplayScaling.h"
#include "tests/support/TestRegistry.h"

#include <QtTest>

class TestDisplayScaling : public QObject
{
    Q_OBJECT
private slots:
    void scaling_data()
    {
        QTest::addColumn<int>("dpi");
        QTest::addColumn<int>("scale");
        QTest::addColumn<QString>("factor");
        QTest::addColumn<qreal>("pointSize"); // of a 12 pt font
        QTest::newRow("96 dpi") << 96 << 100 << QString() << 12.0;
        QTest::newRow("120 dpi") << 120 << 125 << "1.25" << 9.6;
        QTest::newRow("144 dpi") << 144 << 150 << "1.5" << 8.0;
        QTest::newRow("72 dpi") << 72 << 75 << QString() << 16.0;
        // 97 / 96 is 101.04 %, kept as the whole number 101; the font is then divided by 1.01, not
        // by the exact ratio.
        QTest::newRow("97 dpi") << 97 << 101 << "1.01" << 12.0 / 1.01;
        QTest::newRow("480 dpi") << 480 << 500 << "5" << 2.4;
        // Above 500 %, as below 100 %, the factor text is empty, yet the font size still follows
        // the scale: 12 / 5.01.
        QTest::newRow("481 dpi") << 481 << 501 << QString() << 12.0 / 5.01;
        QTest::newRow("no dpi") << 0 << 100 << QString() << 12.0;
    }
    void scaling()
    {
        QFETCH(int, dpi);
        QFETCH(int, scale);
        QFETCH(QString, factor);
        QFETCH(qreal, pointSize);
        const int computed = DisplayScaling::scaleFromDpi(dpi, dpi);
        QCOMPARE(computed, scale);
        QCOMPARE(DisplayScaling::scaleFactorText(computed), factor);
        QVERIFY(qFuzzyCompare(DisplayScaling::scaledPointSize(12.0, computed), pointSize));
    }
};

VARNO_REGISTER_TEST(TestDisplayScaling)
#include "tst_displayscaling.moc"
