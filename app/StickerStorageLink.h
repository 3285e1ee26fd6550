#pragma once

#include "model/stickers/StickerConfigStore.h"

#include <QPointer>

class SQLiteManager;

// Keeps the sticker manager's configuration in the account database, which
// lives in the worker thread: a read waits for it there, a save is queued.
class StickerStorageLink : public StickerConfigStore
{
public:
    explicit StickerStorageLink(SQLiteManager* storage);

    QByteArray stickerConfig() override;
    void saveStickerConfig(const QByteArray& config) override;

private:
    QPointer<SQLiteManager> m_storage;
};
