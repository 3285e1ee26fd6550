#pragma once

class FileTransferer;
class NetworkManager;
class SQLiteManager;

// Binds the model's service interfaces (model/ModelServices.h) to the real
// services: the storage, the chat cipher, the protocol client and the file
// transfer service (none: chats start no transfers). bind() once
// the services exist and before any chat or user is made; unbind() before the
// services are destroyed.
namespace ModelBinding {
void bind(NetworkManager* network, SQLiteManager* storage, FileTransferer* files = nullptr);
void unbind();
}
