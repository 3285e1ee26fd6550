#pragma once

#include "model/ServerLink.h"

#include <QPointer>

class NetworkManager;

// Connects chats and users to the protocol client, which runs in the worker thread.
class NetworkManagerLink : public ServerLink
{
public:
    explicit NetworkManagerLink(NetworkManager* network);

    void connectChat(Chat& chat) override;
    void connectUser(User& user) override;

private:
    QPointer<NetworkManager> m_network;
};
