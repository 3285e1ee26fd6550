#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>

#include <map>
#include <memory>

class ChatWindow;

// The conversation windows of a test client (messaging_peer --windows): real
// windows on an offscreen display, opened on the client's chats, whose member
// menu reaches the protocol client as the program connects it. Commands:
//   window <chat id>                 open the chat's window; reports "window"
//                                    (chat_id, members: the names on the member buttons)
//                                    and then "shown" (chat_id, server_id) when a
//                                    peer's message has been added to its page, and
//                                    "placed" (chat_id) when the window has handled a
//                                    history reply of the chat
//   window_close <chat id>           closes the chat's window, which goes as the program's
//                                    windows go when closed; reports "window_closed" (chat_id)
//   window_remove <chat id> <name>   "Delete user from chat" in the menu of that member's button
//   page <chat id>                   the window's page as text; reports "page" (chat_id, text)
//   blocks <chat id>                 the message blocks of the window's page, top to bottom;
//                                    reports "blocks" (chat_id, ids: their local ids,
//                                    limit: the most messages the page keeps)
//   scroll_top <chat id>             scrolls the window's page to its top, as the user does
//   hold_turn <chat id> <ms>         keeps the windows' thread busy for ms, as on a busy
//                                    machine: what the connection brings meanwhile (history
//                                    replies and live messages alike) reaches the windows in
//                                    one turn of the event loop; reports "holding" (chat_id)
//                                    as it starts and "held_turn" (chat_id) when it ends
//   catch_up <chat id>               the window's catch-up, as the program runs it when the
//                                    contact list comes after a new connection
//   state <chat id>                  what the window says around the page; reports "state"
//                                    (chat_id, members: the member-count text, notice: the
//                                    request bar's text when shown, placeholder, locked,
//                                    read_only: the input box takes no text)
//   row <chat id>                    the chat's row in a contact list; reports "row" (chat_id,
//                                    found, text, bold, total_unread: the count the tray shows)
//   pager <chat id>                  the window's paging; reports "pager" (chat_id,
//                                    request_enabled, start_reached, waiting, scroll_value,
//                                    scroll_max, at_end, tail_cut, history_in_progress, history_queued:
//                                    the chat's request at the server and its queue)
class PeerWindows : public QObject
{
public:
    using Report = void (*)(const QJsonObject&);

    explicit PeerWindows(Report report, QObject* parent = nullptr);
    ~PeerWindows() override;

    // False when the command is not one of the windows'.
    bool command(const QByteArray& name, const QList<QByteArray>& parts);

private:
    ChatWindow* window(quint32 chatId) const;
    void open(quint32 chatId);
    void close(quint32 chatId);
    void removeMember(quint32 chatId, const QString& name);
    void reportPage(quint32 chatId);
    void reportBlocks(quint32 chatId);
    void scrollToTop(quint32 chatId);
    void catchUp(quint32 chatId);
    void holdTurn(quint32 chatId, int most);
    void reportState(quint32 chatId);
    void reportRow(quint32 chatId);
    // The window's paging and the chat's history queue, for a test that waits for a page.
    void reportPager(quint32 chatId);

    Report m_report;
    std::map<quint32, std::unique_ptr<ChatWindow>> m_windows;
};
