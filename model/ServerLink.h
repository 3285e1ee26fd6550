#pragma once

class Chat;
class User;

// The model's link to the protocol client: a chat or user connects its signals
// and slots to the client when it is made. The application binds the real
// client; unit tests bind a fake or nothing (then the object stays unconnected).
class ServerLink
{
public:
    virtual ~ServerLink() = default;

    // Sent and edited messages go to the client; a new connection or new own
    // keys reach the chat (all queued: the client runs in the worker thread).
    virtual void connectChat(Chat& chat) = 0;
    // A lost connection clears the user's presence (queued).
    virtual void connectUser(User& user) = 0;
};
