/*
 * Turns text commands of a test client into actions on real chat windows and answers with JSON
 * records through the callback given at construction. command() picks a handler by name, and the
 * handlers share one map from chat id to owned window. "window" must come first for a chat, since
 * the handlers that look a window up find nothing before it. The row and pager handlers also ask
 * the messaging service for the chat itself, so they can report on a chat without a window.
 */
#include "tests/protocol/messaging/PeerWindows.h"

#include "model/Chat.h"
#include "protocol/MessagingService.h"
#include "protocol/NetworkManager.h"
#include "tests/support/PageBlocks.h"
#include "ui/chat/ChatWebWidget.h"
#include "ui/chat/ChatWindow.h"
#include "ui/chat/CustomTextEdit.h"
#include "ui/chat/ElidedButton.h"
#include "ui/chat/HistoryPager.h"
#include "ui/chat/MemberList.h"
#include "ui/chat/MessageStream.h"
#include "ui/main/ContactListWidgetItem.h"

#include <QAction>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QThread>
#include <QWebFrame>
#include <QWebPage>

#include <algorithm>

PeerWindows::PeerWindows(Report report, QObject* parent)
    : QObject(parent)
    , m_report(report)
{
}

// Defined here, where ChatWindow is a complete type: the header only forward-declares it, and
// destroying the map's unique_ptr values needs the full class.
PeerWindows::~PeerWindows() = default;

bool PeerWindows::command(const QByteArray& name, const QList<QByteArray>& parts)
{
    // value() gives an empty array for a missing part and toUInt() gives 0 for text that is no
    // number, so a malformed line goes on with chat id 0.
    const quint32 chatId = parts.value(1).toUInt();
    if (name == "window")
        open(chatId);
    else if (name == "window_close")
        close(chatId);
    else if (name == "window_remove")
        removeMember(chatId, QString::fromUtf8(parts.value(2)));
    else if (name == "page")
        reportPage(chatId);
    else if (name == "blocks")
        reportBlocks(chatId);
    else if (name == "scroll_top")
        scrollToTop(chatId);
    else if (name == "hold_turn")
        holdTurn(chatId, parts.value(2).toInt());
    else if (name == "catch_up")
        catchUp(chatId);
    else if (name == "state")
        reportState(chatId);
    else if (name == "row")
        reportRow(chatId);
    else if (name == "pager")
        reportPager(chatId);
    else
        return false;
    // True means the name was recognised, not that anything was done. On false, main() hands the
    // line to Peer::command() instead.
    return true;
}

ChatWindow* PeerWindows::window(quint32 chatId) const
{
    // The returned pointer does not own the window and dangles once close() erases the entry.
    const auto found = m_windows.find(chatId);
    return found == m_windows.end() ? nullptr : found->second.get();
}

void PeerWindows::open(quint32 chatId)
{
    NetworkManager* net = NetworkManager::instance();
    const QSharedPointer<Chat> chat = net->messaging()->chat(chatId);
    // An unknown chat, or one whose window is already open, ends here without a "window" record.
    if (!chat || window(chatId))
        return;
    auto created = std::make_unique<ChatWindow>(chat);
    // Stays valid after the move into the map below: only ownership moves, not the window.
    ChatWindow* w = created.get();
    // As the program connects a conversation window's member menu.
    connect(w, &ChatWindow::deleteUsersFromChat, net, &NetworkManager::deleteUsersFromChat, Qt::QueuedConnection);
    w->setSignedIn(true);
    w->resize(800, 600);
    w->show();
    w->updateChatData();
    // Queued after the window's own: a peer's message is on the page when this runs.
    connect(chat.data(), &Chat::messageReceived, w, [this, chatId](const QSharedPointer<Message>& m) {
        if (!m->isMine())
            m_report({{"event", "shown"}, {"chat_id", qint64(chatId)}, {"server_id", qint64(m->getServerId(true))}});
    }, Qt::QueuedConnection);
    // Queued after the window's own: the reply has been placed, or left out, when this runs.
    connect(chat.data(), &Chat::historyRequestFinished, w, [this, chatId] {
        m_report({{"event", "placed"}, {"chat_id", qint64(chatId)}});
    }, Qt::QueuedConnection);
    // As the program opens one: the stored history comes onto the page.
    w->reconnect();
    m_windows[chatId] = std::move(created);
    QJsonArray members;
    for (QPushButton* button : w->memberList()->buttons())
        members.append(button->text());
    // Ids are cast to qint64 because QJsonValue has no unsigned constructor, which would make the
    // call ambiguous.
    m_report({{"event", "window"}, {"chat_id", qint64(chatId)}, {"members", members}});
}

void PeerWindows::close(quint32 chatId)
{
    // The window is deleted: what it asked for and has not got finds no window.
    m_windows.erase(chatId);
    // Reported even when no window was open, as erasing an absent key does nothing.
    m_report({{"event", "window_closed"}, {"chat_id", qint64(chatId)}});
}

void PeerWindows::removeMember(quint32 chatId, const QString& name)
{
    ChatWindow* w = window(chatId);
    if (!w)
        return;
    // Members are matched by the exact button text, and the first one whose menu offers the action
    // ends the search. With no match, no record is sent.
    for (QPushButton* button : w->memberList()->buttons()) {
        if (button->text() != name)
            continue;
        // The button's own context menu, as a right click opens it.
        emit button->customContextMenuRequested(button->rect().center());
        auto* menu = button->findChild<QMenu*>();
        // Without a menu the list is empty and the body never runs, so menu is not null where it
        // is closed.
        for (QAction* action : menu ? menu->actions() : QList<QAction*>()) {
            if (action->text() == QLatin1String("Delete user from chat")) {
                action->trigger();
                menu->close();
                // Tells only that the action was triggered: the window's signal reaches
                // NetworkManager through a queued connection, so the removal itself comes later.
                m_report({{"event", "member_removed"}, {"chat_id", qint64(chatId)}, {"name", name}});
                return;
            }
        }
    }
}

void PeerWindows::reportPage(quint32 chatId)
{
    ChatWindow* w = window(chatId);
    const QString text = w ? w->chatView()->page()->mainFrame()->toPlainText() : QString();
    m_report({{"event", "page"}, {"chat_id", qint64(chatId)}, {"text", text}});
}

void PeerWindows::reportBlocks(quint32 chatId)
{
    ChatWindow* w = window(chatId);
    QJsonArray ids;
    // A limit of 0 with no ids is what a chat without a window reports.
    int limit = 0;
    if (w) {
        limit = w->stream()->limit();
        // The live messages of a burst reach the page first, as before any other script.
        w->chatView()->runScript(QString());
        for (const quint64 id : PageBlocks::ids(w->chatView()->page()->mainFrame()))
            ids.append(qint64(id));
    }
    // The most messages the page keeps: it never shows more blocks.
    m_report({{"event", "blocks"}, {"chat_id", qint64(chatId)}, {"ids", ids}, {"limit", limit}});
}

void PeerWindows::catchUp(quint32 chatId)
{
    if (ChatWindow* w = window(chatId))
        w->reconnect();
}

void PeerWindows::holdTurn(quint32 chatId, int most)
{
    // The chats hand on in this thread too: what the connection brings
    // meanwhile, history replies and live messages alike, waits for the next turn.
    m_report({{"event", "holding"}, {"chat_id", qint64(chatId)}});
    // The clamp comes before the cast: -5 would turn into a huge unsigned sleep, but gives 0 here.
    QThread::msleep(ulong(std::max(0, most)));
    // Sent before control returns to the event loop, so it precedes the records of anything queued
    // for this thread during the sleep.
    m_report({{"event", "held_turn"}, {"chat_id", qint64(chatId)}});
}

void PeerWindows::scrollToTop(quint32 chatId)
{
    if (ChatWindow* w = window(chatId))
        w->chatView()->runScript(QStringLiteral("setScrollTop(0);"));
}

void PeerWindows::reportState(quint32 chatId)
{
    ChatWindow* w = window(chatId);
    if (!w) {
        // Without a window the record carries only the chat id, so absent fields tell this case
        // from a window with empty texts.
        m_report({{"event", "state"}, {"chat_id", qint64(chatId)}});
        return;
    }
    const QLabel* notice = w->requestLabel();
    // isHidden() asks whether the widget itself is hidden, whatever its parents are. A hidden
    // button or notice is reported as an empty string, not with its leftover text.
    m_report({{"event", "state"},
              {"chat_id", qint64(chatId)},
              {"members", w->membersButton()->isHidden() ? QString() : w->membersButton()->fullText().trimmed()},
              {"notice", notice->isHidden() ? QString() : notice->text()},
              {"placeholder", w->inputBox()->placeholderText()},
              {"locked", w->inputBox()->isLocked()},
              {"read_only", w->inputBox()->isReadOnly()}});
}

void PeerWindows::reportRow(quint32 chatId)
{
    // A contact list of one row, as the main window builds its rows.
    QListWidget list;
    const QSharedPointer<Chat> chat = NetworkManager::instance()->messaging()->chat(chatId);
    // The list owns the row and deletes it when this function returns.
    auto* row = new ContactListWidgetItem(&list);
    if (chat)
        row->setChat(chat);
    m_report({{"event", "row"},
              {"chat_id", qint64(chatId)},
              {"found", !chat.isNull()},
              {"text", row->text()},
              {"bold", row->font().weight() > QFont::Normal},
              {"total_unread", Chat::getTotalUnreadCount()}});
}

void PeerWindows::reportPager(quint32 chatId)
{
    ChatWindow* w = window(chatId);
    const QSharedPointer<Chat> chat = NetworkManager::instance()->messaging()->chat(chatId);
    // Fields are added only for what exists: the paging ones need a window, the history ones a
    // chat.
    QJsonObject record{{"event", "pager"}, {"chat_id", qint64(chatId)}};
    if (w) {
        const HistoryPager* pager = w->pager();
        record["request_enabled"] = pager->requestEnabled();
        record["start_reached"] = pager->startReached();
        record["waiting"] = pager->waitingForHistory();
        record["scroll_value"] = pager->scrollValue();
        record["scroll_max"] = pager->scrollMax();
        record["at_end"] = pager->isAtEnd();
        record["tail_cut"] = pager->tailCut();
    }
    if (chat) {
        // The chat's history works on the chat's own thread.
        bool inProgress = false;
        int queued = 0;
        // The call must have finished before the two locals are read, so both connection types
        // wait for the lambda. On the same thread a blocking queued call would deadlock, hence the
        // direct one. On another thread, that thread's event loop has to be running, or this call
        // never returns.
        QMetaObject::invokeMethod(
            chat.data(),
            [&] {
                inProgress = chat->history().requestInProgress();
                queued = chat->history().queue().size();
            },
            chat->thread() == thread() ? Qt::DirectConnection : Qt::BlockingQueuedConnection);
        record["history_in_progress"] = inProgress;
        record["history_queued"] = queued;
    }
    m_report(record);
}
