/*
 * Tests the picture cache directly on its table class, without the storage service. Every test
 * works on its own scratch database, where pictures are saved under a hash and linked to a
 * position in a message. Reading by message gives a list indexed by position, so an absent picture
 * must appear as an empty entry and not move the others.
 */
#include "model/Message.h"
#include "storage/cache/ImageCacheTable.h"
#include "storage/database/Database.h"
#include "storage/history/HistoryQueries.h"
#include "storage/messages/MessageTable.h"
#include "tests/storage/ScratchDatabase.h"
#include "tests/storage/StorageTestUtil.h"
#include "tests/support/TestRegistry.h"

#include <QtTest>

// Converted pictures stored by hash, linked to positions of messages, read
// back with a history page and purged after a month without use.
class TestImageCacheTable : public QObject
{
    Q_OBJECT

    ScratchDatabase m_scratch;

    // Returns the id that insert() gives, which is what links refer to, not the server id. The
    // date grows with the server id, so 11 gives 1011 and 12 gives 1012.
    quint64 addMessage(quint64 serverId)
    {
        NewMessage row;
        row.chatId = 9;
        row.text = "see the picture";
        row.date = 1000 + qint64(serverId);
        row.status = Message::Sent;
        row.serverId = serverId;
        return MessageTable(m_scratch.db()).insert(row);
    }

    // QCOMPARE needs the same type on both sides, also where QVector and QList are different
    // types.
    static QList<QByteArray> asList(const QVector<QByteArray>& images) { return images.toList(); }

private slots:
    void init() { QVERIFY2(m_scratch.start(), qPrintable(m_scratch.errorString())); }
    void cleanup() { m_scratch.finish(); }

    void storedPictureIsFoundByHash()
    {
        ImageCacheTable cache(m_scratch.db());
        cache.save(QStringLiteral("h1"), QStringLiteral("data:image/png;base64,AAAA"));
        QCOMPARE(cache.data(QStringLiteral("h1")), QStringLiteral("data:image/png;base64,AAAA"));
        // An unknown hash reads empty and adds nothing.
        QVERIFY(cache.data(QStringLiteral("h2")).isEmpty());
        // Still one row, although an unknown hash was asked for in between.
        QCOMPARE(column(QStringLiteral("SELECT count(*) FROM image_cache")), QVariantList{1});
        // A hash with a quote in it is a value, not SQL.
        cache.save(QStringLiteral("x' OR '1'='1"), QStringLiteral("d"));
        QCOMPARE(cache.data(QStringLiteral("x' OR '1'='1")), QStringLiteral("d"));
    }

    // A picture read within the month survives the purge; one stored six
    // weeks ago and never read is dropped, and its link reads back empty.
    void purgeDropsOnlyUnusedPictures()
    {
        // Both rows are equally old, so the only difference at the purge is that one of them is
        // read first.
        QVERIFY(execSql(QStringLiteral(
            "INSERT INTO image_cache (image_hash, data, timestamp) VALUES "
            "('read', 'r', datetime('now','localtime','-42 days')), ('unread', 'u', datetime('now','localtime','-42 days'))")));
        ImageCacheTable cache(m_scratch.db());
        const quint64 id = addMessage(5);
        cache.link(id, QStringLiteral("unread"), 0);
        cache.link(id, QStringLiteral("read"), 1);
        // This read is what renews the picture's timestamp; without it removeOld() would drop both
        // rows.
        QCOMPARE(cache.data(QStringLiteral("read")), QStringLiteral("r"));
        cache.removeOld();
        QCOMPARE(column(QStringLiteral("SELECT image_hash FROM image_cache")), QVariantList{QString("read")});
        // The dropped picture leaves an empty entry at position 0, so "r" stays at position 1.
        QCOMPARE(asList(cache.imagesOf(id)), (QList<QByteArray>{QByteArray(), "r"}));
    }

    void linksPlacePicturesByPosition_data()
    {
        QTest::addColumn<QStringList>("links"); // "position:hash", in order
        QTest::addColumn<QList<QByteArray>>("images");
        QTest::newRow("none") << QStringList() << QList<QByteArray>();
        // The list is as long as the highest linked position plus one: links at 0 and 2 give three
        // entries, with an empty one at 1.
        QTest::newRow("gap at 1") << QStringList{"0:a", "2:b"} << QList<QByteArray>{"A", QByteArray(), "B"};
        // A second link to the same position replaces the first.
        QTest::newRow("relinked") << QStringList{"0:a", "0:b"} << QList<QByteArray>{"B"};
        // A link to an unknown hash still counts for the length, so position 1 gives two empty
        // entries.
        QTest::newRow("not cached") << QStringList{"1:zzz"} << QList<QByteArray>{QByteArray(), QByteArray()};
        QTest::newRow("empty hash") << QStringList{"0:"} << QList<QByteArray>();
        // Both links are ignored. If 100000000 were accepted, the list would need that many
        // entries and one more.
        QTest::newRow("bad position") << QStringList{"-1:a", "100000000:b"} << QList<QByteArray>();
    }

    void linksPlacePicturesByPosition()
    {
        QFETCH(QStringList, links);
        QFETCH(QList<QByteArray>, images);
        ImageCacheTable cache(m_scratch.db());
        cache.save(QStringLiteral("a"), QStringLiteral("A"));
        cache.save(QStringLiteral("b"), QStringLiteral("B"));
        const quint64 id = addMessage(7);
        // A link such as "2:b" is split at the colon into position 2 and hash "b"; "0:" gives an
        // empty hash.
        for (const QString& link : links)
            cache.link(id, link.section(':', 1), link.section(':', 0, 0).toInt());
        QCOMPARE(asList(cache.imagesOf(id)), images);
    }

    void historyPageCarriesThePictures()
    {
        ImageCacheTable cache(m_scratch.db());
        cache.save(QStringLiteral("a"), QStringLiteral("A"));
        const quint64 withPicture = addMessage(11);
        addMessage(12);
        cache.link(withPicture, QStringLiteral("a"), 1);
        const auto page = HistoryQueries(m_scratch.db()).historyPage(9, 100, true, 0);
        // The size is checked first, because the loop below would pass on an empty page.
        QCOMPARE(page.size(), 2);
        // The second message has no link at all, and asking it for position 1 must give an empty
        // array.
        for (const QSharedPointer<Message>& m : page)
            QCOMPARE(m->getImageCache(1), m->getId() == withPicture ? QByteArray("A") : QByteArray());
    }
};

VARNO_REGISTER_TEST(TestImageCacheTable)
#include "tst_imagecachetable.moc"
