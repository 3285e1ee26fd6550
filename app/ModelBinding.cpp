#include "app/ModelBinding.h"

#include "app/FileTransfererLink.h"
#include "app/NetworkManagerLink.h"
#include "model/ModelServices.h"
#include "protocol/messaging/ChatEncryptor.h"
#include "storage/SQLiteManager.h"

#include <memory>

namespace {
ChatEncryptor s_chatEncryptor;
std::unique_ptr<NetworkManagerLink> s_networkLink;
std::unique_ptr<FileTransfererLink> s_fileLink;
}

void ModelBinding::bind(NetworkManager* network, SQLiteManager* storage, FileTransferer* files)
{
    s_networkLink = std::make_unique<NetworkManagerLink>(network);
    if (files) {
        s_fileLink = std::make_unique<FileTransfererLink>(files);
        ModelServices::bindFileTransferLink(s_fileLink.get());
    }
    ModelServices::bindMessageStore(storage ? &storage->modelStore() : nullptr);
    ModelServices::bindHistoryStore(storage ? &storage->history() : nullptr);
    ModelServices::bindStickerConfigStore(storage ? &storage->stickerConfigStore() : nullptr);
    ModelServices::bindChatCipher(&s_chatEncryptor);
    ModelServices::bindServerLink(s_networkLink.get());
}

void ModelBinding::unbind()
{
    ModelServices::unbindAll();
    s_networkLink.reset();
    s_fileLink.reset();
}
