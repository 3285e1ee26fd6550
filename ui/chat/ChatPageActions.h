#pragma once

#include "model/Chat.h"
#include "model/Message.h"

#include <QMap>
#include <QObject>
#include <QSharedPointer>

class ChatContextMenu;
class ChatFiles;
class ChatSearch;
class ChatWindow;
class MessageStream;
class PagePictures;
class QUrl;
class SearchWidget;
class VoicePlayer;

// What the user does on a conversation window's page beyond typing: drops and
// pastes of files, link clicks, the context menu with copying and deleting,
// the search bar (Ctrl+F, above the input box) and voice playback.
// Made by the window, which hands over its message stream (the shown
// messages); it connects its parts to the window's signals and slots.
class ChatPageActions : public QObject
{
    Q_OBJECT
public:
    ChatPageActions(ChatWindow* window, MessageStream* stream);

    void setChat(const QSharedPointer<Chat>& chat);
    ChatFiles* files() const { return m_files; }
    ChatContextMenu* contextMenu() const { return m_menu; }
    ChatSearch* search() const { return m_search; }
    SearchWidget* searchBar() const { return m_searchBar; }
    VoicePlayer* voicePlayer() const { return m_voice; }
    PagePictures* pictures() const { return m_pictures; }

public slots:
    // The page delegates every link; the message under the mouse decides
    // which file a file link means.
    void onLinkClicked(const QUrl& url);

    // Shows the search bar and puts the focus into it.
    void showSearch();

private:
    void connectFiles();
    void connectMenu();
    void connectVoice();
    void connectPictures();
    void buildSearch();

    quint64 shownServerId(bool largest) const;

    ChatWindow* m_window;
    MessageStream* m_stream;
    QSharedPointer<Chat> m_chat;
    ChatFiles* m_files;
    ChatContextMenu* m_menu;
    SearchWidget* m_searchBar = nullptr;
    ChatSearch* m_search = nullptr;
    VoicePlayer* m_voice;
    PagePictures* m_pictures;
};
