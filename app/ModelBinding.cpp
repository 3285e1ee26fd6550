#include "app/ModelBinding.h"

#include "app/NetworkManagerLink.h"
#include "model/ModelServices.h"
#include "protocol/messaging/ChatEncryptor.h"
#include "storage/SQLiteManager.h"

#include <memory>

namespace {
ChatEncryptor s_chatEncryptor;
std::unique_ptr<NetworkManagerLink> s_networkLink;
}

void ModelBinding::bind(NetworkManager* network, SQLiteManager* storage)
{
    s_networkLink = std::make_unique<NetworkManagerLink>(network);
    ModelServices::bindStorage(storage);
    ModelServices::bindMessageStore(storage);
    ModelServices::bindChatCipher(&s_chatEncryptor);
    ModelServices::bindServerLink(s_networkLink.get());
}

void ModelBinding::unbind()
{
    ModelServices::unbindAll();
    s_networkLink.reset();
}
