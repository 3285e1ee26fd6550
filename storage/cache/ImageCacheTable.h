#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

class Database;

// The converted pictures that conversations show ("image_cache") and the
// links from a message's n-th picture to them ("image_cache_proxy").
class ImageCacheTable
{
public:
    explicit ImageCacheTable(Database& db) : m_db(db) {}

    // Stores a converted picture under its hash (a second store of the same
    // hash adds a row; reads take the first).
    void save(const QString& imageHash, const QString& imageData);
    // The stored picture of the hash, marked as used now; empty when unknown.
    QString data(const QString& imageHash);
    // Links the message's picture at position number to the cached picture
    // (replacing an older link there); nothing for an empty hash.
    void link(quint64 messageId, const QString& imageHash, int number);
    // The message's linked pictures by position; a gap or a purged picture
    // is an empty entry.
    QVector<QByteArray> imagesOf(quint64 messageId);
    // Drops the pictures not stored or used for a month, with the links to
    // them and the links that found no picture.
    void removeOld();

private:
    Database& m_db;
};
