#pragma once

#include "core/GlobalSettings.h"
#include "model/Chat.h"
#include "model/Message.h"
#include "ui/main/MessageInbox.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <array>
#include <functional>
#include <memory>

class ChatWindowOpener;
class ChatWindowRegistry;
class ContactListPage;
class Sound;
class TrayPopupWidget;

// How the user learns of a chat's message: a sound chosen by the kind of
// message, a popup while the chat's window is not the active one (never
// while the program is locked), the tray's new-message picture, and a
// minimized flashing window for a chat that has none. Muted chats and chats
// not in the contact list only get the list sorted. A flood of messages is
// told calmly: the chats' messages are gathered on their own thread and
// taken in by the GUI thread in one go, each chat with news gets one alert
// for them (one popup per chat, updated in place), a sound plays at most
// every soundInterval ms and the list is sorted once per turn of the event
// loop. Also tells of a contact request and greets the first sign-in of the
// run. Owns the seven notification sounds.
class MessageAlerts : public QObject
{
    Q_OBJECT
public:
    // The players, in the order they are loaded.
    enum Player { GroupMessage, ReceivedMessage, SentMessage, UserAdded, FileIncoming, FileComplete, Welcome,
                  PlayerCount };
    static constexpr int soundInterval = 300;

    MessageAlerts(ContactListPage* page, ChatWindowRegistry* registry, ChatWindowOpener* opener,
                  TrayPopupWidget* popups, QObject* parent = nullptr);
    ~MessageAlerts() override;

    // Without settings: popups on, windows not opened, sounds off.
    void setSettings(const GlobalSettings* settings) { m_settings = settings; }
    void setStateChecks(std::function<bool()> isConnected, std::function<bool()> isLocked);
    // Loads every player from its setting, or its built-in sound.
    void loadSounds();
    Sound* player(Player which) const { return m_players[which].get(); }
    // The tray picture for the unread total and the connection.
    QString trayIcon() const;

    // Follows the chat's messages, its read state, and edits and removals of
    // the messages its popups show.
    void watch(const QSharedPointer<Chat>& chat);
    void newMessage(const QSharedPointer<Message>& message);
    // Messages of one chat, oldest first: one alert for them all.
    void newMessages(const QList<QSharedPointer<Message>>& messages);
    // The chat's unread messages were read: the tray picture again.
    void clearReadAlert();
    // A contact request came on its own: a minimized window of the chat asks
    // for attention, with a "New contact" popup when the window is new.
    void contactRequest(const QSharedPointer<Chat>& chat);
    // The user-added sound, when it is on.
    void playUserAdded();
    // The first sign-in result of the run, good or bad: the welcome sound
    // when it is on. Later calls do nothing.
    void greetOnce();
    // The player for the message, or null when none is to play.
    Sound* soundFor(const Message& message, bool isGroup, bool serviceChat) const;
    // The popup text of a message.
    static QString popupText(const QSharedPointer<Message>& message, const Chat& chat);

signals:
    void sortRequested();
    void trayIconChanged(QString path);

private:
    // On the chat's thread: into the inbox, taken in by the GUI thread.
    void arrived(const QSharedPointer<Message>& message);
    void takeArrivals();
    QSharedPointer<Chat> listedChat(uint chatId) const;
    bool switchOn(Player which) const;
    bool popupsOn() const;
    void showPopup(const QSharedPointer<Message>& message, const Chat& chat);
    void requestSort();
    void playCalmly(Sound* sound);

    ContactListPage* m_page;
    ChatWindowRegistry* m_registry;
    ChatWindowOpener* m_opener;
    TrayPopupWidget* m_popups;
    const GlobalSettings* m_settings = nullptr;
    std::function<bool()> m_isConnected;
    std::function<bool()> m_isLocked;
    std::array<std::unique_ptr<Sound>, PlayerCount> m_players;
    MessageInbox m_inbox;
    QElapsedTimer m_lastSound;
    bool m_sortPending = false;
    bool m_greeted = false;
};
