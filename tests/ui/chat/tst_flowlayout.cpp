/*
 * Checks where FlowLayout puts its items and how tall it says it will be, using widgets of fixed
 * size so that the results follow from simple sums. Items fill a line from left to right and move
 * to the next when they no longer fit, as words do. Height and placement are asked for separately
 * and have to agree. The last test shows a real window to check the separator line drawn by
 * LineWidget.
 */
#include "ui/chat/FlowLayout.h"
#include "ui/chat/LineWidget.h"

#include "tests/support/TestRegistry.h"
#include "tests/support/Waits.h"

#include <QSpacerItem>
#include <QVBoxLayout>
#include <QWidget>
#include <QtTest>

namespace {
// The fixed size keeps a layout from stretching or squeezing the widget, and the parent deletes
// it.
QWidget* box(QWidget* parent, int width, int height)
{
    auto* w = new QWidget(parent);
    w->setFixedSize(width, height);
    return w;
}
} // namespace

class TestFlowLayout : public QObject
{
    Q_OBJECT
private slots:
    void wrapsLikeWords_data()
    {
        QTest::addColumn<QList<int>>("widths");
        QTest::addColumn<QList<QPoint>>("places");
        QTest::addColumn<int>("height");
        // area 100 px wide, gaps 10 and 5, items 20 px high
        QTest::newRow("three on two lines") << QList<int>{40, 40, 40}
                                            << QList<QPoint>{{0, 0}, {50, 0}, {0, 25}} << 45;
        // The gap counts too: 50 + 10 + 50 is 110, more than 100, so the second item wraps. The
        // height is then 20 + 5 + 20 = 45.
        QTest::newRow("exactly the width") << QList<int>{50, 50} << QList<QPoint>{{0, 0}, {0, 25}} << 45;
        // 44 + 10 + 45 is 99, which still fits on one line.
        QTest::newRow("ends on the last column") << QList<int>{44, 45} << QList<QPoint>{{0, 0}, {54, 0}} << 20;
        // An item wider than the area keeps its width and gets a line to itself, with no empty
        // line before the first: 3 * 20 + 2 * 5 = 70.
        QTest::newRow("too wide stays alone") << QList<int>{150, 20, 150}
                                              << QList<QPoint>{{0, 0}, {0, 25}, {0, 50}} << 70;
        QTest::newRow("empty") << QList<int>{} << QList<QPoint>{} << 0;
    }

    void wrapsLikeWords()
    {
        QFETCH(QList<int>, widths);
        QFETCH(QList<QPoint>, places);
        QFETCH(int, height);
        QWidget parent;
        auto* layout = new FlowLayout(&parent, 0, 10, 5);
        QList<QWidget*> items;
        for (int w : widths) {
            items << box(&parent, w, 20);
            layout->addWidget(items.last());
        }
        QCOMPARE(layout->heightForWidth(100), height);
        layout->setGeometry(QRect(0, 0, 100, 200));
        for (int i = 0; i < items.size(); ++i)
            QCOMPARE(items.at(i)->pos(), places.at(i));
    }

    void marginsCount()
    {
        QWidget parent;
        auto* layout = new FlowLayout(&parent, -1, 0, 0);
        layout->setContentsMargins(25, 3, 5, 10);
        // With no items the height is the top and bottom margin, 3 + 10; the 20 px item then makes
        // it 33.
        QCOMPARE(layout->heightForWidth(100), 13);
        layout->addWidget(box(&parent, 30, 20));
        QCOMPARE(layout->heightForWidth(100), 33);
        layout->setGeometry(QRect(0, 0, 100, 100));
        QCOMPARE(layout->itemAt(0)->geometry().topLeft(), QPoint(25, 3));
    }

    void indexesOutOfRangeGiveNothing()
    {
        FlowLayout layout;
        layout.addItem(new QSpacerItem(10, 10));
        // Index 1 equals the count, the first one past the end.
        for (int i : {-1, 1, 5}) {
            QVERIFY(!layout.itemAt(i));
            QVERIFY(!layout.takeAt(i));
        }
        // The failed takeAt calls must not have removed the spacer.
        QCOMPARE(layout.count(), 1);
    }

    void spacersNeedNoWidget_data()
    {
        QTest::addColumn<bool>("withParent");
        QTest::newRow("in a widget") << true;
        QTest::newRow("alone") << false;
    }

    void spacersNeedNoWidget()
    {
        QFETCH(bool, withParent);
        QWidget parent;
        FlowLayout* layout = withParent ? new FlowLayout(&parent) : new FlowLayout;
        // A layout made with a parent widget is deleted by it, so the pointer owns just the one
        // made without; owning both would delete the first twice.
        std::unique_ptr<FlowLayout> owned(withParent ? nullptr : layout);
        // A spacer's widget() is null, so the layout must work out sizes and gaps without asking a
        // widget, here on both sides of a real one.
        layout->addItem(new QSpacerItem(30, 10));
        layout->addWidget(box(&parent, 30, 20));
        layout->addItem(new QSpacerItem(30, 12));
        QVERIFY(layout->heightForWidth(500) >= 20);
        layout->setGeometry(QRect(0, 0, 500, 100));
        // The gap is left to the layout's defaults, so the test checks the order and not exact
        // positions.
        QVERIFY(layout->itemAt(2)->geometry().left() > layout->itemAt(1)->geometry().right());
    }

    // The separator line spans the layout's width at one grey pixel high.
    void separatorLineIsOnePixelAcross()
    {
        QWidget parent;
        auto* column = new QVBoxLayout(&parent);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(box(&parent, 40, 20));
        auto* line = new LineWidget(&parent);
        column->addWidget(line);
        parent.resize(300, 100);
        parent.show();
        // Sizes are read after the window is exposed, since the column layout places its children
        // when the window is shown.
        QVERIFY(QTest::qWaitForWindowExposed(&parent, TestWait::kEvent));
        QCOMPARE(line->height(), 1);
        QCOMPARE(line->width(), 300);
        const QImage shot = line->grab().toImage();
        QCOMPARE(shot.pixelColor(150, 0), QColor(0xbf, 0xbf, 0xbf));
    }
};

VARNO_REGISTER_TEST(TestFlowLayout)
#include "tst_flowlayout.moc"
