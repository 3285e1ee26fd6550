/*
 * Drives the sticker picker through its buttons, title and page stack, and checks how pictures sit
 * in their tiles. Before each test init builds a fresh application directory, window and panel;
 * the tests then fill the panel with addStickerPacks, click buttons by their group id and read
 * back the title, page index or emitted signals. Pack buttons and pages share their numbering,
 * with the settings button following the last pack and having no page. The remembered pack takes
 * effect when loadCurrentPack is called after the packs were added.
 */
#include "tests/support/TempAppDir.h"
#include "tests/support/TestRegistry.h"
#include "tests/support/Waits.h"
#include "tests/ui/chat/ChatFixtures.h"
#include "ui/chat/CustomIconButton.h"
#include "ui/chat/StickerWidget.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QButtonGroup>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>

namespace {
using ChatFixtures::png;

using Pack = StickerManager::StickerPack;

// Stickers are numbered from 1, so pack(10, 1, 2) holds **10-1** and **10-2**; a count of 0 leaves
// the pack without stickers.
QSharedPointer<Pack> pack(uint id, int order, int stickers, bool enabled = true)
{
    auto p = QSharedPointer<Pack>::create();
    p->packId = id;
    p->order = order;
    p->enabled = enabled;
    p->titleIcon = png();
    p->titles.insert(QStringLiteral("en"), QStringLiteral("Pack %1").arg(id));
    for (int i = 1; i <= stickers; ++i) {
        auto s = QSharedPointer<StickerManager::Sticker>::create();
        s->packId = id;
        s->stickerId = uint(i);
        s->text = QStringLiteral("**%1-%2**").arg(id).arg(i);
        s->data = png();
        p->stickers.insert(uint(i), s);
    }
    return p;
}

// Packs 30 (order 3), 10 (order 1, two stickers), 20 (order 2, disabled), 40 (order 4, empty).
StickerWidget::Packs fourPacks()
{
    StickerWidget::Packs packs;
    for (const auto& p : {pack(30, 3, 5), pack(10, 1, 2), pack(20, 2, 1, false), pack(40, 4, 0)})
        packs.insert(p->packId, p);
    return packs;
}
} // namespace

// The sticker picker: pack order, the remembered pack, and grids that never
// divide by a zero column count.
class TestStickerWidget : public QObject
{
    Q_OBJECT
    std::unique_ptr<TempAppDir> m_dir;
    // Owns the panel as its Qt parent, so m_panel is a plain pointer that is valid from init until
    // cleanup resets the window.
    std::unique_ptr<QWidget> m_window;
    StickerWidget* m_panel = nullptr;

    // Lists the buttons by group id rather than by creation order. The ids must run from 0 without
    // gaps, since button(id) returns null for an unknown id. A button without a pack_id property
    // is listed as "settings".
    QStringList packIds() const
    {
        QStringList out;
        const QList<QAbstractButton*> buttons = m_panel->packButtons()->buttons();
        for (int id = 0; id < buttons.size(); ++id) {
            const QVariant packId = m_panel->packButtons()->button(id)->property("pack_id");
            out << (packId.isValid() ? packId.toString() : QStringLiteral("settings"));
        }
        return out;
    }

    // findChildren searches the whole subtree, so buttons nested in containers count too. The
    // stack needs a current page, as currentWidget() is null when it has none.
    QList<QPushButton*> stickersOfCurrentPage() const
    {
        return m_panel->pageStack()->currentWidget()->findChildren<QPushButton*>();
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<TempAppDir>();
        m_window = std::make_unique<QWidget>();
        m_window->resize(400, 500);
        m_panel = new StickerWidget(nullptr, m_window.get());
        m_window->show();
    }

    void cleanup()
    {
        // The window goes first and takes its panels with it, so they are destroyed while the
        // application directory still exists.
        m_window.reset();
        m_dir.reset();
    }

    void enabledPacksInOrder()
    {
        m_panel->addStickerPacks(fourPacks());
        QCOMPARE(packIds(), (QStringList{"10", "30", "40", "settings"}));
        QVERIFY(m_panel->packButtons()->button(0)->isChecked());
        QCOMPARE(m_panel->titleLabel()->text(), QStringLiteral("Pack 10"));
        // Pack 20 is disabled and settings has no page, which leaves pages for 10, 30 and 40.
        QCOMPARE(m_panel->pageStack()->count(), 3);
        QCOMPARE(stickersOfCurrentPage().size(), 2);
    }

    void noEnabledPack()
    {
        StickerWidget::Packs packs;
        packs.insert(20, pack(20, 2, 1, false));
        m_panel->addStickerPacks(packs);
        QCOMPARE(packIds(), QStringList{"settings"});
        QVERIFY(m_panel->titleLabel()->text().isEmpty());
        QCOMPARE(m_panel->pageStack()->size(), QSize(0, 0));
    }

    void anEmptyPackHasAnEmptyPage()
    {
        m_panel->addStickerPacks(fourPacks());
        m_panel->packButtons()->button(2)->click();
        QCOMPARE(m_panel->titleLabel()->text(), QStringLiteral("Pack 40"));
        // No stickers means no rows, leaving 30 of height: the same 30 that is added to the five
        // rows in aNarrowWindowStillLaysOut.
        QCOMPARE(m_panel->pageStack()->size(), QSize(m_panel->width() + 5, 30));
    }

    void columnCounts_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("stickers");
        QTest::addColumn<int>("packs");
        // Widths 0 and 60 cannot hold a 95-pixel tile, yet one column is expected, because the
        // count is used as a divisor. 230 fits two tiles (190) and 1000 fits ten (950).
        QTest::newRow("no width") << 0 << 1 << 1;
        QTest::newRow("narrower than one sticker") << 60 << 1 << 1;
        QTest::newRow("two stickers") << 230 << 2 << 3;
        QTest::newRow("wide") << 1000 << 10 << 17;
    }

    void columnCounts()
    {
        QFETCH(int, width);
        QFETCH(int, stickers);
        QFETCH(int, packs);
        QCOMPARE(StickerWidget::stickerColumns(width), stickers);
        QCOMPARE(StickerWidget::packColumns(width), packs);
    }

    void aNarrowWindowStillLaysOut()
    {
        // A widget cannot be resized below its minimum size, so the minimum is dropped before the
        // window shrinks to one pixel.
        m_window->setMinimumSize(0, 0);
        m_window->resize(1, 300);
        m_panel->addStickerPacks(fourPacks());
        // Button 1 is pack 30 with its five stickers. In a single column they need five rows of 95
        // plus 30, which is 505.
        m_panel->packButtons()->button(1)->click();
        m_panel->resize(1, 300);
        QCOMPARE(m_panel->pageStack()->height(), 95 * 5 + 30); // one column of five
    }

    // A sticker lower or narrower than its tile sits in the tile's middle.
    void picturesCentredInTheirTiles_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::newRow("wide") << QSize(180, 90);
        QTest::newRow("tall") << QSize(60, 120);
    }

    // Paints a red picture on a white tile and measures where the red lands. Fitted into 90x90
    // with its proportions kept, 180x90 becomes 90x45 and 60x120 becomes 45x90, so one direction
    // has spare room that must be split evenly.
    void picturesCentredInTheirTiles()
    {
        QFETCH(QSize, picture);
        QImage image(picture, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        QVERIFY(buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"));
        CustomIconButton tile(png, QSize(90, 90));
        tile.setFixedSize(95, 95);
        tile.setStyleSheet(QStringLiteral("background: white; border: none;"));
        tile.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tile, TestWait::kEvent));
        tile.grab(); // the first paint scales the picture
        const QImage shown = tile.grab().toImage();
        // Starts empty and grows with each red pixel into the bounding box of the picture. White
        // is excluded by its high green value, and the limits leave room for blended edge pixels.
        QRect red;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (QColor(shown.pixel(x, y)).red() > 200 && QColor(shown.pixel(x, y)).green() < 60)
                    red |= QRect(x, y, 1, 1);
        QVERIFY(!red.isEmpty());
        // QRect::center() rounds to whole pixels; QRectF keeps the half. The middle of a 95-pixel
        // tile is 47.5, and one pixel of tolerance absorbs rounding when scaling.
        const QPointF middle = QRectF(red).center();
        QVERIFY2(qAbs(middle.x() - 47.5) <= 1.0 && qAbs(middle.y() - 47.5) <= 1.0,
                 qPrintable(QStringLiteral("picture at %1,%2 %3x%4").arg(red.x()).arg(red.y()).arg(red.width())
                                .arg(red.height())));
    }

    void choosingRemembersThePack()
    {
        m_panel->addStickerPacks(fourPacks());
        m_panel->packButtons()->button(1)->click();
        QSignalSpy chosen(m_panel, &StickerWidget::smileClicked);
        stickersOfCurrentPage().at(0)->click();
        QCOMPARE(chosen.count(), 1);
        QVERIFY(chosen.at(0).at(0).toString().startsWith(QStringLiteral("**30-")));
        QVERIFY(!m_panel->isVisible());

        // A second panel shares no members with the first, so the choice has to reach it through
        // stored settings. Adding the packs still shows pack 10; loadCurrentPack is what moves it
        // to pack 30 on page 1.
        auto* again = new StickerWidget(nullptr, m_window.get());
        again->addStickerPacks(fourPacks());
        QCOMPARE(again->titleLabel()->text(), QStringLiteral("Pack 10"));
        again->loadCurrentPack();
        QCOMPARE(again->titleLabel()->text(), QStringLiteral("Pack 30"));
        QCOMPARE(again->pageStack()->currentIndex(), 1);
    }

    void unknownRememberedPacksChangeNothing_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::newRow("unknown pack") << QByteArray("[StickerWidget]\nCurrentPack=99\n");
        QTest::newRow("negative") << QByteArray("[StickerWidget]\nCurrentPack=-1\n");
        // With an empty settings file the lookup yields pack 0, which is not among the packs and
        // must be treated like any other unknown id.
        QTest::newRow("nothing stored: pack 0") << QByteArray();
    }

    void unknownRememberedPacksChangeNothing()
    {
        QFETCH(QByteArray, ini);
        // The panel already exists from init, so the stored pack has to be read after construction
        // for this file to matter.
        QVERIFY(m_dir->writeFile(QStringLiteral("settings.ini"), ini));
        m_panel->addStickerPacks(fourPacks());
        m_panel->loadCurrentPack();
        QCOMPARE(m_panel->pageStack()->currentIndex(), 0);
        QCOMPARE(m_panel->titleLabel()->text(), QStringLiteral("Pack 10"));
    }

    // Closing emits the same signal as choosing, once and with an empty text, so a receiver must
    // take an empty text as no choice.
    void closingHandsOutNothing()
    {
        m_panel->addStickerPacks(fourPacks());
        QSignalSpy chosen(m_panel, &StickerWidget::smileClicked);
        m_panel->closeButton()->click();
        QCOMPARE(chosen.count(), 1);
        QVERIFY(chosen.at(0).at(0).toString().isEmpty());
        QVERIFY(!m_panel->isVisible());
    }

    void theSettingsButton()
    {
        m_panel->addStickerPacks(fourPacks());
        m_panel->packButtons()->button(1)->click();
        QSignalSpy settings(m_panel, &StickerWidget::showSettings);
        // Ids 0 to 2 are the packs 10, 30 and 40, which makes 3 the settings button. It becomes
        // the checked one and clears the title, while the page of pack 30 stays current.
        m_panel->packButtons()->button(3)->click();
        QCOMPARE(settings.count(), 1);
        QVERIFY(m_panel->packButtons()->button(3)->isChecked());
        QCOMPARE(m_panel->pageStack()->currentIndex(), 1);
        QVERIFY(m_panel->titleLabel()->text().isEmpty());
    }

    // Adding packs again replaces the earlier buttons instead of appending to them, and drops the
    // selection of pack 40 in favour of the first pack.
    void aRebuildShowsTheFirstPack()
    {
        m_panel->addStickerPacks(fourPacks());
        m_panel->packButtons()->button(2)->click();
        m_panel->addStickerPacks(fourPacks());
        QCOMPARE(m_panel->pageStack()->currentIndex(), 0);
        QCOMPARE(m_panel->titleLabel()->text(), QStringLiteral("Pack 10"));
        QCOMPARE(packIds(), (QStringList{"10", "30", "40", "settings"}));
    }
};

VARNO_REGISTER_TEST(TestStickerWidget)
#include "tst_stickerwidget.moc"
