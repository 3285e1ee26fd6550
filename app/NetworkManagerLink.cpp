/*
 * Ties chats and users to the protocol client with Qt connections, queued except for one of the
 * automatic type. Both methods test the guarded pointer first and connect nothing once the client
 * is destroyed. Qt drops a connection when either end goes, so nothing has to be undone by hand.
 */
#include "app/NetworkManagerLink.h"

#include "model/Chat.h"
#include "model/User.h"
#include "protocol/NetworkManager.h"

NetworkManagerLink::NetworkManagerLink(NetworkManager* network)
    : m_network(network)
{
}

void NetworkManagerLink::connectChat(Chat& chat)
{
    NetworkManager* network = m_network.data();
    if (!network)
        return;
    const auto queued = Qt::QueuedConnection;
    QObject::connect(network, &NetworkManager::connected, &chat, &Chat::reconnect, queued);
    QObject::connect(network, &NetworkManager::myKeysUpdated, &chat, &Chat::clearKey, queued);
    QObject::connect(&chat, &Chat::messageCreated, network, &NetworkManager::sendMessage, queued);
    QObject::connect(&chat, &Chat::messageEdited, network, &NetworkManager::editMessage, queued);
    QObject::connect(&chat, &Chat::loadHistory, network, &NetworkManager::getHistory, queued);
    QObject::connect(&chat, &Chat::msgStatusRequest, network, &NetworkManager::getMessagesStatus, queued);
    // Both in the worker thread: a direct call.
    QObject::connect(&chat, &Chat::updateLastMessage, network, &NetworkManager::updateLastMessage);
    // The lambda supplies the argument false. With network as context, it runs in the client's
    // thread and is disconnected when the client is destroyed, before the captured pointer could
    // dangle.
    QObject::connect(&chat, &Chat::allHistoryDownloaded, network, [network] { network->downloadAllHistory(false); },
                     queued);
}

void NetworkManagerLink::connectUser(User& user)
{
    if (NetworkManager* network = m_network.data())
        QObject::connect(network, &NetworkManager::disconnected, &user, &User::setOffline, Qt::QueuedConnection);
}
