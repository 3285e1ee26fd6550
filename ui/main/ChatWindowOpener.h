#pragma once

#include <QList>
#include <QObject>
#include <QSharedPointer>

#include <functional>

class Chat;
class ChatWindow;
class ChatWindowRegistry;
class ContactListPage;
class User;

// Finds, opens, raises and restores the conversation windows of the contact
// list: each window is made through the registry and tied to its row.
class ChatWindowOpener : public QObject
{
    Q_OBJECT
public:
    ChatWindowOpener(ChatWindowRegistry* registry, ContactListPage* page, std::function<bool()> isConnected,
                     QObject* parent = nullptr);

    // A new window for the chat, not shown.
    ChatWindow* create(const QSharedPointer<Chat>& chat);
    // Raises the chat's window, or makes and shows one.
    void open(const QSharedPointer<Chat>& chat);
    void openById(uint id);
    void openWithUser(const QSharedPointer<User>& user);
    void openSelected();
    // Minimized and flashing, for chats with unread messages.
    void openUnread(const QList<QSharedPointer<Chat>>& chats);
    // The windows that were open at the last quit, as they were (once a run).
    void restore();
    // A contact list came: the chats with unread messages open minimized
    // (queued), and with the run's first list, when `restoreWanted`, the
    // windows of the last quit come back shortly after.
    void afterContactList(const QList<QSharedPointer<Chat>>& unread, bool restoreWanted);
    // The conversation window in front takes the keyboard in its input box.
    void focusActiveInput();
    // The chat's window, when it has one, shows its loading animation.
    void showLoading(uint id);
    // A contact request: the chat's window flashes, made minimized when missing.
    void alert(const QSharedPointer<Chat>& chat);

private:
    // Shows an open window normal and in front, from whatever state it is in.
    static void bringUp(ChatWindow* window);

    ChatWindowRegistry* m_registry;
    ContactListPage* m_page;
    std::function<bool()> m_isConnected;
    bool m_restorePending = true;
};
