#pragma once

#include "protocol/RequestChannel.h"

struct MessagingContext;

// What the user asks of a contact: to add it, to trust its signing key.
class ContactActions
{
public:
    explicit ContactActions(MessagingContext& context);

    // Where the chat record of an "add_contact" reply goes.
    void setChatHandler(RequestChannel::ReplyCallback handler) { m_onChat = std::move(handler); }
    void addContact(quint32 userId);
    // Signs the user's signing key with the own one and tells the server.
    void trustUser(quint32 userId);

private:
    MessagingContext& m_context;
    RequestChannel::ReplyCallback m_onChat;
};
