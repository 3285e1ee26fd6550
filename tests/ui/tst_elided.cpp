/*
 * Checks that a label and a button too narrow for their text show a shortened one ending in an
 * ellipsis, while fullText() still gives the whole. The cut is made when the widget paints, so the
 * tests call grab() after a change of size and before they read text(). The label's click signal
 * is checked as well, from a table of mouse releases.
 */
#include "ui/chat/ElidedButton.h"
#include "ui/chat/ElidedLabel.h"

#include "tests/support/TestRegistry.h"

#include <QPixmap>
#include <QtTest>

class TestElided : public QObject
{
    Q_OBJECT
private slots:
    void labelCutsToItsWidth()
    {
        ElidedLabel label;
        const QString text = QStringLiteral("A rather long conversation title that cannot fit");
        label.setText(text);
        label.resize(110, 20);
        label.show();
        label.grab(); // paints, which cuts the text
        QFontMetrics fm(label.font());
        // The label keeps 10 of its 110 pixels free, so the text is cut to 100. The later width of
        // text plus 20 leaves 10 to spare, and nothing is cut.
        QCOMPARE(label.text(), fm.elidedText(text, Qt::ElideRight, 100));
        QVERIFY(label.text().endsWith(QChar(0x2026)));
        QCOMPARE(label.fullText(), text);
        label.resize(fm.horizontalAdvance(text) + 20, 20); // wide enough: whole text
        label.grab(); // paints, which cuts the text
        QCOMPARE(label.text(), text);
    }

    void labelClicks_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<QPoint>("release");
        QTest::addColumn<int>("clicks");
        QTest::newRow("left inside") << int(Qt::LeftButton) << QPoint(5, 5) << 1;
        QTest::newRow("left released outside") << int(Qt::LeftButton) << QPoint(500, 5) << 0;
        QTest::newRow("right button") << int(Qt::RightButton) << QPoint(5, 5) << 0;
    }

    void labelClicks()
    {
        QFETCH(int, button);
        QFETCH(QPoint, release);
        QFETCH(int, clicks);
        ElidedLabel label;
        label.resize(100, 20);
        QSignalSpy spy(&label, &ElidedLabel::clicked);
        // Only a release is sent, with no press before it, so the button and the place of the
        // release alone decide. The label is 100 wide, which puts x = 500 outside.
        QTest::mouseRelease(&label, Qt::MouseButton(button), Qt::NoModifier, release);
        QCOMPARE(spy.count(), clicks);
    }

    void buttonLeavesRoomForItsIcon()
    {
        const QString text = QStringLiteral("alice.wonderland@example");
        ElidedButton plain(text);
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::green);
        ElidedButton withIcon(QIcon(pixmap), text);
        // Both buttons get the same width and icon size, so the shorter text of the second can
        // only come from the room its icon takes.
        for (ElidedButton* b : {&plain, &withIcon}) {
            b->setIconSize(QSize(16, 16));
            b->resize(120, 30);
            b->show();
            b->grab();
            QCOMPARE(b->fullText(), text);
        }
        QVERIFY(plain.text().endsWith(QChar(0x2026)));
        QVERIFY(withIcon.text().length() < plain.text().length());
        ElidedButton empty;
        QVERIFY(empty.text().isEmpty());
        QVERIFY(empty.fullText().isEmpty());
    }
};

VARNO_REGISTER_TEST(TestElided)
#include "tst_elided.moc"
