/*
 * Keeps one process-wide pointer per service in an atomic, so one thread can bind while another
 * looks a service up without a data race on the pointer. The pointers are not owned: binding
 * neither deletes the previous service nor keeps the new one alive, and a caller that has already
 * fetched a pointer is not told when it is unbound.
 */
#include "model/ModelServices.h"

#include <atomic>

namespace {

std::atomic<MessageStore*> s_messageStore{nullptr};
std::atomic<HistoryStore*> s_historyStore{nullptr};
std::atomic<ChatCipher*> s_chatCipher{nullptr};
std::atomic<ServerLink*> s_serverLink{nullptr};
std::atomic<FileTransferLink*> s_fileTransferLink{nullptr};

} // namespace

MessageStore* ModelServices::messageStore() { return s_messageStore.load(); }
HistoryStore* ModelServices::historyStore() { return s_historyStore.load(); }
ChatCipher* ModelServices::chatCipher() { return s_chatCipher.load(); }
ServerLink* ModelServices::serverLink() { return s_serverLink.load(); }
FileTransferLink* ModelServices::fileTransferLink() { return s_fileTransferLink.load(); }

void ModelServices::bindMessageStore(MessageStore* store) { s_messageStore.store(store); }
void ModelServices::bindHistoryStore(HistoryStore* store) { s_historyStore.store(store); }
void ModelServices::bindChatCipher(ChatCipher* cipher) { s_chatCipher.store(cipher); }
void ModelServices::bindServerLink(ServerLink* link) { s_serverLink.store(link); }
void ModelServices::bindFileTransferLink(FileTransferLink* link) { s_fileTransferLink.store(link); }

// Clears the pointers one after another, so a concurrent reader can find one service gone and
// another still bound.
void ModelServices::unbindAll()
{
    bindMessageStore(nullptr);
    bindHistoryStore(nullptr);
    bindChatCipher(nullptr);
    bindServerLink(nullptr);
    bindFileTransferLink(nullptr);
}
