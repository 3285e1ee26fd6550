/*
 * Tests the sticker pack window as a list that can be toggled, reordered, and then confirmed or
 * abandoned. init() builds five packs and a window that looks them up through a callback; the
 * tests click, drag or announce the packs again and compare the pack ids from top to bottom. The
 * starting sequence 5, 3, 1, 4, 2 follows from the packs in init(), so a change there reaches the
 * expected lists.
 */
#include "ui/dialogs/StickerConfigWidget.h"

#include "tests/support/TestRegistry.h"
#include "tests/support/Waits.h"
#include "ui/dialogs/StickerConfigItemWidget.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QtTest>

namespace {

using Pack = QSharedPointer<StickerManager::StickerPack>;
using Packs = QHash<quint32, Pack>;

// The stickers are default-created objects under the keys 0 to stickers - 1, as the tests need
// their number and not their content. A count of zero gives a pack with no sticker for its title
// picture.
Pack makePack(uint id, int order, bool enabled, int stickers)
{
    auto pack = Pack::create();
    pack->packId = id;
    pack->order = order;
    pack->enabled = enabled;
    pack->titles.insert("en", QString("Pack %1").arg(id));
    for (int i = 0; i < stickers; ++i)
        pack->stickers.insert(uint(i), QSharedPointer<Sticker>::create());
    return pack;
}

QList<uint> order(const StickerConfigWidget& w)
{
    QList<uint> ids;
    for (const StickerConfigItemWidget* row : w.rows())
        ids << row->getPackId();
    return ids;
}

// Sends the window a mouse move with the left button held, aimed at the centre of the given
// widget. The point is mapped to window coordinates because the window itself receives the event,
// and sendEvent() delivers it before returning, so the caller can check the order at once.
void moveTo(StickerConfigWidget& w, QWidget* over)
{
    const QPoint at = over->mapTo(&w, over->rect().center());
    QMouseEvent move(QEvent::MouseMove, at, w.mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &move);
}

// Returns null for an id without a row. The tests use the result unchecked, so they must pass ids
// that init() created.
StickerConfigItemWidget* row(const StickerConfigWidget& w, uint id)
{
    for (StickerConfigItemWidget* r : w.rows()) {
        if (r->getPackId() == id)
            return r;
    }
    return nullptr;
}

} // namespace

class TestStickerConfig : public QObject
{
    Q_OBJECT

private:
    Packs m_packs;
    std::unique_ptr<StickerConfigWidget> m_window;

private slots:
    void init()
    {
        // id -> order, installed, stickers
        m_packs = Packs{{1, makePack(1, 3, true, 2)}, {2, makePack(2, 1, false, 0)}, {3, makePack(3, 2, true, 5)},
                        {4, makePack(4, 0, false, 1)}, {5, makePack(5, 1, true, 1)}};
        m_window = std::make_unique<StickerConfigWidget>();
        // The callback reads m_packs at the time of the call, so later edits to the map are seen,
        // and an id that was removed gives a null pack.
        m_window->setPackSource([this](uint id) { return m_packs.value(id); });
        m_window->onStickersInit(m_packs);
        m_window->resize(400, 600);
        m_window->show();
        // One test reads isVisible() and another maps widget positions for a drag, so the window
        // must be on screen before a test starts.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get(), TestWait::kEvent));
    }

    void cleanup() { m_window.reset(); }

    void installedRowsComeFirstByOrder()
    {
        // The installed packs 5, 3 and 1 have the orders 1, 2 and 3. Packs 4 and 2 follow with 0
        // and 1: a low order does not lift a pack above the installed ones.
        QCOMPARE(order(*m_window), (QList<uint>{5, 3, 1, 4, 2}));
        QCOMPARE(row(*m_window, 3)->findChildren<QLabel*>().value(1)->text(), QString("5 stickers"));
        // The title picture of a pack without stickers stays empty.
        QVERIFY(row(*m_window, 2)->findChildren<QLabel*>().value(2)->pixmap(Qt::ReturnByValue).isNull());
    }

    void doneSendsTheInstalledRowsInOrder_data()
    {
        QTest::addColumn<QList<uint>>("toggled");
        QTest::addColumn<QString>("offlineNote");
        QTest::addColumn<QList<quint32>>("sent");
        QTest::newRow("as they are") << QList<uint>{} << QString() << QList<quint32>{5, 3, 1};
        // The sent ids follow the rows as they stand, 5, 3, 1, 4, 2. Dropping 3 and adding 4 gives
        // 5, 1, 4, even though pack 4 has order 0.
        QTest::newRow("one added, one removed") << QList<uint>{4, 3} << QString() << QList<quint32>{5, 1, 4};
        QTest::newRow("every pack removed") << QList<uint>{5, 3, 1} << QString() << QList<quint32>{};
        // The server would never hear of it: DONE is off and says why.
        QTest::newRow("offline") << QList<uint>{4} << QStringLiteral("Varno is offline") << QList<quint32>{};
    }

    void doneSendsTheInstalledRowsInOrder()
    {
        QFETCH(QList<uint>, toggled);
        QFETCH(QString, offlineNote);
        QFETCH(QList<quint32>, sent);
        m_window->setOfflineNote(offlineNote);
        for (uint id : toggled)
            row(*m_window, id)->installToggle()->click();
        QSignalSpy accepted(m_window.get(), &StickerConfigWidget::changesAccepted);
        QPushButton* done = nullptr;
        for (QPushButton* b : m_window->findChildren<QPushButton*>()) {
            if (b->text() == "DONE")
                done = b;
        }
        QVERIFY2(done, "no DONE button");
        QCOMPARE(done->toolTip(), offlineNote);
        const bool wasVisible = m_window->isVisible();
        done->click();
        QCOMPARE(accepted.count(), offlineNote.isEmpty() ? 1 : 0);
        // The offline row leaves the spy empty, where first() must not be called.
        if (!accepted.isEmpty())
            QCOMPARE(accepted.first().first().value<QList<quint32>>(), sent);
        QCOMPARE(m_window->isVisible(), wasVisible && !offlineNote.isEmpty());
    }

    void closingWithoutDoneRestoresTheRows()
    {
        row(*m_window, 5)->installToggle()->click();
        // Both directions are covered: pack 5 was installed and is turned off, pack 2 was not and
        // is turned on.
        row(*m_window, 2)->installToggle()->click();
        QVERIFY(!row(*m_window, 5)->isInstalled());
        m_window->reject();
        QVERIFY(row(*m_window, 5)->isInstalled() && !row(*m_window, 2)->isInstalled());
        QCOMPARE(order(*m_window), (QList<uint>{5, 3, 1, 4, 2}));
    }

    void confirmationRefreshesFromTheManager()
    {
        m_packs[2]->enabled = true;
        m_packs[2]->order = 0;
        m_packs.remove(1); // no longer known: the row is left as it is
        m_window->onStickersInit(m_packs); // a later announcement only refreshes
        // Pack 2 now leads with order 0, then come 5 with 1, 3 with 2 and the untouched row 1 with
        // 3. Pack 4 is the only one not installed and stays last.
        QCOMPARE(order(*m_window), (QList<uint>{2, 5, 3, 1, 4}));
        QCOMPARE(m_window->rows().size(), 5);
    }

    void draggingAHandleMovesTheRow()
    {
        StickerConfigItemWidget* moving = row(*m_window, 1);
        QTest::mousePress(moving->moveHandle(), Qt::LeftButton);
        // Over another row's title: nothing happens.
        moveTo(*m_window, row(*m_window, 5)->findChildren<QLabel*>().value(1));
        QCOMPARE(order(*m_window), (QList<uint>{5, 3, 1, 4, 2}));
        moveTo(*m_window, row(*m_window, 5)->moveHandle());
        QCOMPARE(order(*m_window), (QList<uint>{1, 5, 3, 4, 2}));
        // The two rows exchanged their order values: the new order survives a sort.
        m_window->resort();
        QCOMPARE(order(*m_window), (QList<uint>{1, 5, 3, 4, 2}));
        QTest::mouseRelease(moving->moveHandle(), Qt::LeftButton);
        // The button state in this event still says left is held, so only the release above can
        // have ended the drag.
        moveTo(*m_window, row(*m_window, 3)->moveHandle()); // the drag has ended
        QCOMPARE(order(*m_window), (QList<uint>{1, 5, 3, 4, 2}));
    }

    void swapRowsIgnoresUnknownAndEqualIds()
    {
        m_window->swapRows(3, 3);
        m_window->swapRows(3, 99);
        QCOMPARE(order(*m_window), (QList<uint>{5, 3, 1, 4, 2}));
        m_window->swapRows(5, 2);
        // Pack 2 takes the place of pack 5 and the rows between them shift down by one; trading
        // places would give 2, 3, 1, 4, 5. Pack 2 ends up on top although it is not installed, so
        // this call does not put installed rows first again.
        QCOMPARE(order(*m_window), (QList<uint>{2, 5, 3, 1, 4}));
    }
};

VARNO_REGISTER_TEST(TestStickerConfig)
#include "tst_stickerconfig.moc"
