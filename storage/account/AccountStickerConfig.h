#pragma once

#include "model/stickers/StickerConfigStore.h"

class AccountSecrets;
class QObject;

// The sticker configuration in the account's row (model/stickers/StickerConfigStore),
// read and written on the storage thread, given by its object; none: at once.
class AccountStickerConfig : public StickerConfigStore
{
public:
    AccountStickerConfig(AccountSecrets& account, QObject* storageThread = nullptr)
        : m_account(account)
        , m_storageThread(storageThread)
    {
    }

    QByteArray stickerConfig() override;
    void saveStickerConfig(const QByteArray& config) override;

private:
    AccountSecrets& m_account;
    QObject* m_storageThread;
};
