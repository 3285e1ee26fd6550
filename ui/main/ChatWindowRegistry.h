#pragma once

#include "model/Chat.h"
#include "model/ChatWindowInfo.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>

class ChatWindow;

// The open conversation windows, at most one per chat: found by chat id, or
// by the partner's user id for a dialogue (a chat the server has not numbered
// yet). Keeps the state every window left behind when it closed, gives it
// back when the chat is opened again, and keeps the states in the settings
// file so that the windows open at quit can be reopened at the next start.
class ChatWindowRegistry : public QObject
{
    Q_OBJECT
public:
    explicit ChatWindowRegistry(QString settingsPath, QObject* parent = nullptr);
    ~ChatWindowRegistry() override;

    // The live window of the chat, or null.
    ChatWindow* find(const Chat& chat) const;
    ChatWindow* findById(uint chatId) const;
    QList<ChatWindow*> windows() const;
    // A new window, its earlier state given back (or placed 20 pixels right
    // and down from the window created last), registered; not shown. Emits
    // windowCreated first so that it can be wired.
    ChatWindow* create(const QSharedPointer<Chat>& chat);
    // A dialogue the server has numbered: the window opened on the partner
    // before (a search result) now shows it and is found by its id.
    void adopt(const QSharedPointer<Chat>& chat);
    // A window closed, leaving this state.
    void remove(const ChatWindow& window, const ChatWindowInfo& info);
    // Takes the state of every live window as open.
    void updateInfos();
    // Closes every window at the next turn without taking its state, and
    // forgets every unsent text and edit (logging out).
    void closeAll();
    const QMap<qint64, ChatWindowInfo>& infos() const { return m_infos; }

    void save();
    void load();

signals:
    void windowCreated(ChatWindow* window);
    // A window closed and its state was taken.
    void windowClosed();

private:
    void restoreState(ChatWindow& window, uint chatId) const;
    // Empties both maps; the windows no longer report to the registry.
    QList<ChatWindow*> takeAll();

    QString m_settingsPath;
    QMap<uint, QPointer<ChatWindow>> m_byChat;
    QMap<uint, QPointer<ChatWindow>> m_byUser;
    QMap<qint64, ChatWindowInfo> m_infos;
    uint m_lastChatId = 0;
};
