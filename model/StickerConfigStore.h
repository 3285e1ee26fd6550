#pragma once

#include <QByteArray>

// Where the sticker manager keeps its configuration (the account database).
// Called from the manager's own thread; the storage service implements it on
// its thread, tests put a fake in its place.
class StickerConfigStore
{
public:
    virtual ~StickerConfigStore() = default;

    // The stored configuration (JSON text), empty when there is none or no
    // database is open. Waits for the store's thread.
    virtual QByteArray stickerConfig() = 0;
    // Queued to the store's thread; the account's other rows stay.
    virtual void saveStickerConfig(const QByteArray& config) = 0;
};
