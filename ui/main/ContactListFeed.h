#pragma once

#include "model/Chat.h"

#include <QList>
#include <QObject>
#include <QSharedPointer>

#include <functional>

class ChatWindowOpener;
class ChatWindowRegistry;
class ContactListPage;
class CreateChatWindow;
class HistoryProgressWidget;
class MessageAlerts;

// Takes the protocol client's chats into the contact list: the rows, the
// add-member lists, the alerts and windows that follow each chat, its share
// of the full-history progress, and an alert for a contact request that
// arrives outside a rebuild.
class ContactListFeed : public QObject
{
    Q_OBJECT
public:
    struct Parts
    {
        ContactListPage* page = nullptr;
        CreateChatWindow* createChat = nullptr;
        ChatWindowRegistry* windows = nullptr;
        ChatWindowOpener* opener = nullptr;
        MessageAlerts* alerts = nullptr;
        HistoryProgressWidget* progress = nullptr;
    };
    // openNewDialogs: whether chats with news open their windows by themselves.
    ContactListFeed(const Parts& parts, std::function<bool()> openNewDialogs, QObject* parent = nullptr);

    // A new contact list. Returns the unread, unmuted chats that have no
    // window yet and are to be opened.
    QList<QSharedPointer<Chat>> rebuild(const QList<QSharedPointer<Chat>>& chats);
    void add(const QSharedPointer<Chat>& chat);

signals:
    void addItemToAddLists(QSharedPointer<Chat> chat);
    void contactRequestAlert();

private:
    Parts m_parts;
    std::function<bool()> m_openNewDialogs;
    bool m_rebuilding = false;
};
