/*
 * Creates the adapters between the model and the real services, owns them for the time of the
 * binding and registers them with the model. The registry gets plain pointers, so unbinding first
 * clears the registry and only then destroys the adapters.
 */
#include "app/ModelBinding.h"

#include "app/FileTransfererLink.h"
#include "app/NetworkManagerLink.h"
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

// The sticker manager keeps its configuration in the account database and
// fetches its pictures from the sticker service.
void bindStickers(SQLiteManager* storage)
{
    StickerManager* stickers = StickerManager::instance();
    if (!stickers)
        return;
    // Without storage the store is cleared, while the picture source is still set.
    stickers->setStore(storage ? &storage->stickerConfigStore() : nullptr);
    stickers->setSource(std::make_unique<StickerFetcher>());
}
}

void ModelBinding::bind(NetworkManager* network, SQLiteManager* storage, FileTransferer* files)
{
    // Made even for a null network, whereas the file link exists only when a transfer service is
    // given.
    s_networkLink = std::make_unique<NetworkManagerLink>(network);
    if (files) {
        s_fileLink = std::make_unique<FileTransfererLink>(files);
        ModelServices::bindFileTransferLink(s_fileLink.get());
    }
    ModelServices::bindMessageStore(storage ? &storage->modelStore() : nullptr);
    ModelServices::bindHistoryStore(storage ? &storage->history() : nullptr);
    ModelServices::bindChatCipher(&s_chatEncryptor);
    ModelServices::bindServerLink(s_networkLink.get());
    bindStickers(storage);
}

void ModelBinding::unbind()
{
    // Must come before the resets below, or the model would keep pointers to destroyed links.
    ModelServices::unbindAll();
    if (StickerManager::exists())
        StickerManager::instance()->setStore(nullptr);
    s_networkLink.reset();
    s_fileLink.reset();
}
