#include "app/ModelBinding.h"

#include "app/FileTransfererLink.h"
#include "app/NetworkManagerLink.h"
#include "app/StickerStorageLink.h"
#include "model/ModelServices.h"
#include "model/StickerManager.h"
#include "protocol/messaging/ChatEncryptor.h"
#include "storage/SQLiteManager.h"
#include "transport/stickers/StickerFetcher.h"

#include <memory>

namespace {
ChatEncryptor s_chatEncryptor;
std::unique_ptr<NetworkManagerLink> s_networkLink;
std::unique_ptr<FileTransfererLink> s_fileLink;
std::unique_ptr<StickerStorageLink> s_stickerStore;

// The sticker manager keeps its configuration in the account database and
// fetches its pictures from the sticker service.
void bindStickers(SQLiteManager* storage)
{
    StickerManager* stickers = StickerManager::instance();
    if (!stickers)
        return;
    stickers->setStore(nullptr);
    s_stickerStore = std::make_unique<StickerStorageLink>(storage);
    stickers->setStore(s_stickerStore.get());
    stickers->setSource(std::make_unique<StickerFetcher>());
}
}

void ModelBinding::bind(NetworkManager* network, SQLiteManager* storage, FileTransferer* files)
{
    s_networkLink = std::make_unique<NetworkManagerLink>(network);
    if (files) {
        s_fileLink = std::make_unique<FileTransfererLink>(files);
        ModelServices::bindFileTransferLink(s_fileLink.get());
    }
    ModelServices::bindStorage(storage);
    ModelServices::bindMessageStore(storage ? &storage->modelStore() : nullptr);
    ModelServices::bindHistoryStore(storage ? &storage->history() : nullptr);
    ModelServices::bindChatCipher(&s_chatEncryptor);
    ModelServices::bindServerLink(s_networkLink.get());
    bindStickers(storage);
}

void ModelBinding::unbind()
{
    ModelServices::unbindAll();
    if (StickerManager::exists())
        StickerManager::instance()->setStore(nullptr);
    s_stickerStore.reset();
    s_networkLink.reset();
    s_fileLink.reset();
}
