/*
 * Stores converted pictures by hash and joins them to messages through link rows. A picture should
 * be saved before it is linked, because link looks up its id at that moment. data renews the
 * timestamp that removeOld compares, while imagesOf reads a message's pictures without touching
 * it.
 */
#include "storage/cache/ImageCacheTable.h"

#include "storage/database/Database.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QSqlQuery>

void ImageCacheTable::save(const QString& imageHash, const QString& imageData)
{
    m_db.execute(QStringLiteral("INSERT OR REPLACE INTO image_cache (data, image_hash) VALUES (:data, :hash)"),
                 {imageData, imageHash});
}

QString ImageCacheTable::data(const QString& imageHash)
{
    QSqlQuery q(m_db.connection());
    if (!m_db.run(q, QStringLiteral("SELECT data,timestamp FROM image_cache WHERE image_hash = :hash"), {imageHash})
        || !q.next())
        return QString();
    const QString stored = QString::fromUtf8(q.value(0).toByteArray());
    // Ends the SELECT before the same table is updated; the value has to be copied out first, as a
    // finished query no longer gives it.
    q.finish();
    m_db.execute(QStringLiteral("UPDATE image_cache SET timestamp = datetime('now','localtime') where image_hash = :hash"),
                 {imageHash});
    return stored;
}

void ImageCacheTable::link(quint64 messageId, const QString& imageHash, int number)
{
    if (imageHash.isEmpty())
        return;
    // For a hash that is not cached, the subquery yields NULL: the link is still written, but
    // shows no picture.
    m_db.execute(QStringLiteral("INSERT OR REPLACE INTO image_cache_proxy (message_id, cache_number, image_cache_id) "
                                "VALUES (:message_id, :number, (SELECT id from image_cache WHERE image_hash = :hash))"),
                 {messageId, number, imageHash});
}

QVector<QByteArray> ImageCacheTable::imagesOf(quint64 messageId)
{
    QVector<QByteArray> images;
    QSqlQuery q(m_db.connection());
    q.setForwardOnly(true);
    // The LEFT JOIN keeps links whose picture is gone; their data is NULL and becomes an empty
    // entry.
    if (!m_db.run(q, QStringLiteral("SELECT image_cache_proxy.cache_number, image_cache.data FROM image_cache_proxy "
                                    "LEFT JOIN image_cache ON image_cache_proxy.image_cache_id = image_cache.id "
                                    "WHERE message_id = :id"),
                  {messageId}))
        return images;
    // Positions are link numbers within one message; the bound keeps a bad
    // row from growing the list without end.
    constexpr int kMaxPosition = 1024;
    while (q.next()) {
        const int number = q.value(0).toInt();
        if (number < 0 || number >= kMaxPosition)
            continue;
        // Rows may come in any order, since the list grows to fit each position: links 0 and 2
        // alone give three entries, with entry 1 empty. The highest accepted position, 1023, makes
        // a list of 1024.
        if (number >= images.size())
            images.resize(number + 1);
        images[number] = q.value(1).toByteArray();
    }
    return images;
}

void ImageCacheTable::removeOld()
{
    QElapsedTimer timer;
    timer.start();
    // The links to a dropped picture go with it, and those that never found
    // theirs: a message shows no picture for either.
    Database::Transaction transaction(m_db);
    const QString old = QStringLiteral("timestamp <= datetime('now','-1 month')");
    // Links go first because their subquery finds the old pictures in image_cache; with those
    // already deleted it would match nothing and the links would stay behind. If either DELETE
    // fails, commit is not called.
    const bool dropped
        = m_db.execute(QStringLiteral("DELETE FROM image_cache_proxy WHERE image_cache_id IS NULL "
                                      "OR image_cache_id IN (SELECT id FROM image_cache WHERE %1)")
                           .arg(old))
        && m_db.execute(QStringLiteral("DELETE FROM image_cache WHERE ") + old);
    if (!dropped || !transaction.commit().ok())
        qDebug() << "Old pictures stay cached for now";
    qDebug() << "remove old image cache time:" << timer.elapsed();
}
