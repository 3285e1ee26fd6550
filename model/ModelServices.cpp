#include "model/ModelServices.h"

#include <QDebug>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>

#include <atomic>

namespace {

// The storage object is guarded by a QPointer: it may be destroyed before it is unbound.
QMutex s_storageMutex;
QPointer<QObject> s_storage;
std::atomic<MessageStore*> s_messageStore{nullptr};
std::atomic<HistoryStore*> s_historyStore{nullptr};
std::atomic<ChatCipher*> s_chatCipher{nullptr};
std::atomic<ServerLink*> s_serverLink{nullptr};
std::atomic<FileTransferLink*> s_fileTransferLink{nullptr};

} // namespace

QObject* ModelServices::storage()
{
    QMutexLocker lock(&s_storageMutex);
    return s_storage.data();
}

MessageStore* ModelServices::messageStore() { return s_messageStore.load(); }
HistoryStore* ModelServices::historyStore() { return s_historyStore.load(); }
ChatCipher* ModelServices::chatCipher() { return s_chatCipher.load(); }
ServerLink* ModelServices::serverLink() { return s_serverLink.load(); }
FileTransferLink* ModelServices::fileTransferLink() { return s_fileTransferLink.load(); }

void ModelServices::bindStorage(QObject* storage)
{
    QMutexLocker lock(&s_storageMutex);
    s_storage = storage;
}

void ModelServices::bindMessageStore(MessageStore* store) { s_messageStore.store(store); }
void ModelServices::bindHistoryStore(HistoryStore* store) { s_historyStore.store(store); }
void ModelServices::bindChatCipher(ChatCipher* cipher) { s_chatCipher.store(cipher); }
void ModelServices::bindServerLink(ServerLink* link) { s_serverLink.store(link); }
void ModelServices::bindFileTransferLink(FileTransferLink* link) { s_fileTransferLink.store(link); }

void ModelServices::unbindAll()
{
    bindStorage(nullptr);
    bindMessageStore(nullptr);
    bindHistoryStore(nullptr);
    bindChatCipher(nullptr);
    bindServerLink(nullptr);
    bindFileTransferLink(nullptr);
}

void ModelServices::warnFailedCall(const char* slot)
{
    qWarning() << "Storage call failed:" << slot;
}
