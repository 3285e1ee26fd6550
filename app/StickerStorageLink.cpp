/*
 * Carries the sticker configuration to and from the database object in that object's own thread;
 * with the database destroyed, a read gives an empty array and a save is dropped.
 */
#include "app/StickerStorageLink.h"

#include "storage/SQLiteManager.h"

#include <QThread>

StickerStorageLink::StickerStorageLink(SQLiteManager* storage)
    : m_storage(storage)
{
}

QByteArray StickerStorageLink::stickerConfig()
{
    SQLiteManager* storage = m_storage.data();
    if (!storage)
        return QByteArray();
    // A blocking call from the storage's own thread would never return.
    if (storage->thread() == QThread::currentThread())
        return storage->getStrickerConfig();
    QByteArray text;
    // Capturing the local text by reference works because this call returns only after the lambda
    // has run.
    QMetaObject::invokeMethod(storage, [storage, &text] { text = storage->getStrickerConfig(); },
                              Qt::BlockingQueuedConnection);
    return text;
}

void StickerStorageLink::saveStickerConfig(const QByteArray& config)
{
    // config is captured by value, as the queued lambda outlives this call.
    if (SQLiteManager* storage = m_storage.data())
        QMetaObject::invokeMethod(storage, [storage, config] { storage->saveStickerConfig(config); },
                                  Qt::QueuedConnection);
}
