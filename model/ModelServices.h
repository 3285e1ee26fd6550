#pragma once

#include "model/MessageStore.h"

#include <QMetaObject>
#include <QObject>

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
    // The storage object that receives queued calls by slot name, or null.
    static QObject* storage();
    // The message store called directly in the worker thread, or null.
    static MessageStore* messageStore();
    // The history reads and gaps a chat uses directly in the worker thread, or null.
    static HistoryStore* historyStore();
    static ChatCipher* chatCipher();
    static ServerLink* serverLink();
    static FileTransferLink* fileTransferLink();

    // Null unbinds. Bind before the objects that use a service are made.
    static void bindStorage(QObject* storage);
    static void bindMessageStore(MessageStore* store);
    static void bindHistoryStore(HistoryStore* store);
    static void bindChatCipher(ChatCipher* cipher);
    static void bindServerLink(ServerLink* link);
    static void bindFileTransferLink(FileTransferLink* link);
    static void unbindAll();

    // Queues a call of a storage slot by name; false (and a warning) when it failed.
    template <typename... Args>
    static bool queueStorageCall(const char* slot, Args... args)
    {
        QObject* target = storage();
        if (!target)
            return false;
        const bool ok = QMetaObject::invokeMethod(target, slot, Qt::QueuedConnection, args...);
        if (!ok)
            warnFailedCall(slot);
        return ok;
    }

private:
    static void warnFailedCall(const char* slot);
};
