/*
 * Checks which address a sticker's picture is shown from, and that this address still identifies
 * the sticker when it comes back as a drop. The rows of source_data go through
 * StickerPicture::source one at a time, covering a local file, the pack's own web address and an
 * address built from the ids. The drop test then chains source and DropReader::read, so the two
 * must agree on the link's form.
 */
#include "tests/support/TestRegistry.h"
#include "ui/chat/DropReader.h"
#include "ui/chat/StickerPicture.h"

#include <QMimeData>
#include <QUrl>
#include <QtTest>

namespace {

const QString kService = QStringLiteral("https://stickers.test/sticker");

// Builds a pack with a single sticker, stored under its own id. An empty path stands for a picture
// that has not been stored locally.
QSharedPointer<StickerManager::StickerPack> packWith(uint packId, uint stickerId, const QString& path)
{
    auto pack = QSharedPointer<StickerManager::StickerPack>::create();
    pack->packId = packId;
    auto sticker = QSharedPointer<StickerManager::Sticker>::create();
    sticker->packId = packId;
    sticker->stickerId = stickerId;
    sticker->url = QStringLiteral("https://stickers.test/sticker/img/%1-%2.png").arg(packId).arg(stickerId);
    sticker->path = path;
    pack->stickers.insert(stickerId, sticker);
    return pack;
}

} // namespace

class TestStickerPicture : public QObject
{
    Q_OBJECT

private slots:
    void source_data()
    {
        QTest::addColumn<bool>("knownPack");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("stickerId");
        QTest::addColumn<QString>("expected");
        // Blank and '#' must arrive as %20 and %23: a bare '#' would begin the URL's fragment and
        // swallow the query that carries the ids.
        QTest::newRow("stored picture") << true << "/home/u/.config/varno/data/7 3#.png" << "3"
                                        << "file:///home/u/.config/varno/data/7%203%23.png?stickertext=7-3";
        QTest::newRow("known, not stored") << true << "" << "3" << "https://stickers.test/sticker/img/7-3.png";
        // The pack holds sticker 3, so asking for 4 must ignore both its path and its url and fall
        // back to service/pack/sticker.
        QTest::newRow("pack known, sticker not") << true << "/x.png" << "4" << "https://stickers.test/sticker/7/4";
        QTest::newRow("pack unknown") << false << "" << "3" << "https://stickers.test/sticker/7/3";
    }

    void source()
    {
        QFETCH(bool, knownPack);
        QFETCH(QString, path);
        QFETCH(QString, stickerId);
        QFETCH(QString, expected);
        const auto pack = knownPack ? packWith(7, 3, path) : QSharedPointer<StickerManager::StickerPack>();
        QCOMPARE(StickerPicture::source(pack, QStringLiteral("7"), stickerId, kService), expected);
    }

    // A stored sticker's picture dragged out of the page and dropped back is
    // sent as the same sticker, also when its path holds '#' or blanks.
    void droppedPictureIsTheSameSticker()
    {
        const QString link = StickerPicture::source(packWith(12, 305, QStringLiteral("/tmp/a b#c/12-305.png")),
                                                    QStringLiteral("12"), QStringLiteral("305"), kService);
        QMimeData data;
        data.setUrls({QUrl(link)});
        const QList<DropReader::Step> steps = DropReader::read(data, false, true);
        // A failed QCOMPARE leaves the test function, so first() is not reached on an empty list.
        QCOMPARE(steps.size(), 1);
        QCOMPARE(steps.first().kind, DropReader::SendSticker);
        QCOMPARE(steps.first().text, QByteArray("**12-305**"));
    }
};

VARNO_REGISTER_TEST(TestStickerPicture)
#include "tst_stickerpicture.moc"
