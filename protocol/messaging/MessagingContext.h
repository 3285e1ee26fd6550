#pragma once

#include "core/SecureBuffer.h"
#include "protocol/RequestChannel.h"
#include "protocol/history/PagesOut.h"
#include "protocol/messaging/ChatDirectory.h"
#include "protocol/messaging/EarlyStatuses.h"
#include "protocol/messaging/MessagingTables.h"
#include "storage/database/Database.h"

#include <QJsonObject>

#include <functional>

class OwnCopies;
class PushBatch;
typedef struct evp_pkey_st EVP_PKEY;

// What the contact and message classes share: the way to the server, the
// storage, the account's keys (owned by the account side) and the live
// users and chats.
struct MessagingContext
{
    using Sender = std::function<quint64(QJsonObject&, RequestChannel::ReplyCallback)>;
    using DeviceKey = std::function<EVP_PKEY*()>;
    using BurstJoiner = std::function<void(quint64 requestId)>;

    Sender sender;
    // Lets the reply to a request be handled inside the open burst.
    BurstJoiner joinBurst;
    MessagingTables tables;
    // The burst of pushes being stored, when the client batches them.
    PushBatch* batch = nullptr;
    // The own messages waiting for their server id (the sender's): a push or
    // a history page settles one with its copy.
    OwnCopies* ownCopies = nullptr;
    // The account's Ed25519 secret key (64 bytes; empty: messages go unsigned).
    const SecureBuffer* signingSecret = nullptr;
    DeviceKey deviceKey;
    ChatDirectory directory;
    // The pages of history and message events out, of every chat.
    PagesOut pagesOut;
    // Reports of own messages that came before the messages' ids.
    EarlyStatuses earlyStatuses;
    // The contact list of this connection is applied: the chats know how far
    // the server's message events go (EventCursor).
    bool contactListApplied = false;

    // The request's id, 0 when there is no way to the server.
    quint64 send(QJsonObject request, RequestChannel::ReplyCallback callback = {}) const
    {
        return sender ? sender(request, std::move(callback)) : 0;
    }
    EVP_PKEY* privateKey() const { return deviceKey ? deviceKey() : nullptr; }
    bool canSign() const { return signingSecret && !signingSecret->isEmpty(); }
    // Acts on a handler's commit: true when the commit took the handler's
    // writes, stored them or (inside a burst) handed them on to the burst,
    // where they are kept for as long as the burst's own commit holds. Not
    // "stored": that only a commit that was the outermost can say
    // (CommitResult::stored). A failure is logged and runs lost at once; a
    // burst that fails later runs it then.
    bool accepted(const Database::CommitResult& result, const char* what, std::function<void()> lost = {}) const;
};
