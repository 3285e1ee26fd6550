#pragma once

#include "model/MessageStore.h"

class ChatCipher;
class FileTransferLink;
class HistoryStore;
class ServerLink;

// Where model objects find the services they use. The application binds the
// real ones at start-up (and unbinds them before it destroys them); unit
// tests bind fakes or nothing. Without a service the model works on its own:
// store calls are skipped, connections are not made, and a message that
// needs the cipher is not sent.
class ModelServices
{
public:
    // The message store (direct calls in the worker thread, writes from any), or null.
    static MessageStore* messageStore();
    // The history reads and gaps a chat uses directly in the worker thread, or null.
    static HistoryStore* historyStore();
    static ChatCipher* chatCipher();
    static ServerLink* serverLink();
    static FileTransferLink* fileTransferLink();

    // Null unbinds. Bind before the objects that use a service are made.
    static void bindMessageStore(MessageStore* store);
    static void bindHistoryStore(HistoryStore* store);
    static void bindChatCipher(ChatCipher* cipher);
    static void bindServerLink(ServerLink* link);
    static void bindFileTransferLink(FileTransferLink* link);
    static void unbindAll();
};
