#pragma once

#include "model/Chat.h"
#include "model/ChatWindowInfo.h"
#include "model/Message.h"
#include "model/User.h"

#include <QDateTime>
#include <QFont>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSharedPointer>
#include <QWeakPointer>
#include <QWebInspector>
#include <QWidget>

#include <functional>
#include <memory>

class ChatHeader;
class ChatPageActions;
class ChatSplitter;
class ChatWebWidget;
class HistoryPager;
class InputGate;
class ReadReceipts;
class ScrollTracker;
class RequestBar;
class ElidedButton;
class ElidedLabel;
class CustomTextEdit;
class MemberList;
class MessageComposer;
class MessageStream;
class StickerDock;
class StickerManager;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The top-level window of one conversation: a header (activity icon, title,
// the members of a group), a contact-request bar, and a splitter with the
// conversation page above the input box. Lives in the GUI thread; its chat
// and messages live in the worker thread, so everything from them arrives
// queued. It calls no service itself: app/ connects its signals and slots.
class ChatWindow : public QWidget
{
    Q_OBJECT
public:
    enum ActivityIcon { Offline, Online, OfflinePending, OnlinePending, Group, GroupRemoved, Inactive, Service };
    Q_ENUM(ActivityIcon)

    // Until the user first sees the window (shown other than minimized,
    // activated, or put on the screen in any other way) it has no web page and keeps only this many of the newest
    // messages; then the page shows them and the history fills it from the
    // local database to the stream's full limit.
    static constexpr int unseenLimit = 40;

    ChatWindow(const QSharedPointer<Chat>& chat, QWidget* parent = nullptr);
    ~ChatWindow() override;

    const QSharedPointer<Chat>& getChat() const { return m_chat; }
    ActivityIcon activityIcon() const { return m_activityIcon; }
    ChatWebWidget* chatView() const { return m_view; }
    CustomTextEdit* inputBox() const { return m_input; }
    MessageComposer* composer() const { return m_composer; }
    MessageStream* stream() const { return m_stream; }
    StickerDock* stickers() const { return m_stickers; }
    // Where the sticker picker takes its packs from.
    void setStickerManager(StickerManager* manager);
    ChatPageActions* pageActions() const { return m_pageActions; }
    QLabel* requestLabel() const;
    ElidedButton* acceptButton() const;
    ElidedButton* declineButton() const;
    ElidedLabel* titleLabel() const;
    ElidedButton* membersButton() const;
    MemberList* memberList() const;
    QPushButton* addUserButton() const;
    QLabel* serviceLabel() const;
    // Says that messages of the chat could not be loaded from the server.
    QLabel* historyNotice() const;
    QWidget* headerWidget() const;
    QWebInspector* inspector() const { return m_inspector; }
    // The user style sheet the page gets for a font ("body {margin:0px; ...}").
    static QString contentStyleSheet(const QFont& font);
    // The splitter without the sticker picker, and with it.
    QByteArray getSplitterState() const;
    void setSplitterState(const QByteArray& state);
    QByteArray getStickerSplitterState() const;
    void setStickerSplitterState(const QByteArray& state);
    ScrollTracker* scrollTracker() const { return m_scroll; }
    qint64 getLastWarnedTime() const { return m_chat ? m_chat->getLastWarnedTime() : 0; }
    void setLastWarnedTime(qint64 time);
    // The unsent text and the message being edited, as the window left them.
    void restoreText(const QString& text, const QSharedPointer<Message>& editing);
    bool isShown(quint64 localId) const;
    ReadReceipts* readReceipts() const { return m_reads; }
    HistoryPager* pager() const { return m_pager; }
    // The first activation after setNoRead(true) marks nothing read.
    void setNoRead(bool value);
    // Tells whether the user is away; messages are not read while so.
    void setAwayCheck(std::function<bool()> isAway);

public slots:
    void setChat(QSharedPointer<Chat> chat);
    void updateChatData();
    void setActivityIcon(ChatWindow::ActivityIcon icon);
    void disableInput(const QString& text);
    void disableInput();
    void enableInput(const QString& text);
    void enableInput();
    // Whether the account is signed in on the connection: its messages can be
    // stored and sent. The input box unlocks only then (a connection that is
    // up but not yet signed in has the account's storage closed).
    void setSignedIn(bool signedIn);
    void onDisconnected();
    void setContentFont(QFont value);
    void clear();
    void setDeletedTime(int time);
    void showInspector();
    // Asks for the user's attention while the window is not active.
    void flashWindow(bool on);
    void clearFlash();
    // Reports the waiting received messages read when the window may read.
    void emitReadMessages();
    // History paging and the catch-up after a new connection.
    void onScrollPositionChanged(qlonglong newValue, qlonglong oldValue, qlonglong scrollMax);
    bool isHistoryAtEnd() const;
    void reconnect();
    void showLoading();

    // The messages on the page (history lists are ordered newest first).
    void addMessage(QSharedPointer<Message> message);
    void setHistory(QList<QSharedPointer<Message>> messages, bool above);
    // The chat's reply to a request of the pager: it is placed only when the
    // pager asked it for the page as it is, and where it joins the page.
    void onHistoryReply(QList<QSharedPointer<Message>> messages, bool above, quint64 ticket);
    // The chat stored history no page of this window asked for (a catch-up, a sync, a search).
    void onHistoryStored(QList<quint64> serverIds);
    // Fetching the chat's missing newer messages failed (the notice shows) or succeeded again (it goes).
    void showHistoryMissing(bool missing);
    void messageServerIdReceived(qulonglong localId, qulonglong serverId);
    void messageStatusUpdated(QMap<quint64, Message::Status> statuses);
    void messagesLifitimeUpdated(QMap<quint64, quint32> lifetimes);
    void onMessageStatusError(qulonglong localId);
    // Someone edited a message; an own edit made here.
    void onMessageEdited(QByteArray newText, qulonglong serverId, bool verified);
    void onOwnMessageEdited(QSharedPointer<Message> message);
    void onMessagesRemoved(QList<quint64> serverIds);
    void onHistoryClearedUpTo(qulonglong serverId);
    void startEditing(QSharedPointer<Message> message);
    void stopEditing();
    void quoteMessage(QSharedPointer<Message> message);
    // A sticker's code from the picker; false when nothing was sent.
    bool insertSmile(QString text);
    // Triggered by the message menu's entries; the action's data holds the message.
    void onEditActionTriggered();
    void onQuoteAction();
    qlonglong getDate(qulonglong localId) const;
    qlonglong getFromId(qulonglong localId) const;

signals:
    void closed(ChatWindowInfo info);
    void sendAddRequest(uint userId);
    void deleteContact(uint chatId);
    void openChatWithUser(QSharedPointer<User> user);
    void deleteUsersFromChat(QList<qint64> userIds, qlonglong chatId);
    void needShowAddUserDialog(QPoint at);
    void showKey(QSharedPointer<Chat> chat, QWidget* window);
    void timerValueUpdated(uint chatId, uint time);
    void messagesRead(QList<quint64> ids, uint chatId);
    void showStickerSettings(QPoint at);
    void recheckStatuses(QList<quint64> ids, uint chatId);
    void transferCancel(qulonglong id);
    void removeMessages(QList<quint64> ids, bool froEveryone);
    // A message that never reached the server leaves the database.
    void removeLocalMessage(quint64 localId);
    // The window became, or stopped being, the active window.
    void activated();
    void deactivated();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    // edge: where the page's end was when the batch was asked for (0: nowhere in particular).
    void placeHistory(const QList<QSharedPointer<Message>>& messages, bool above, quint64 edge);
    void buildBody();
    void connectHeader();
    void connectChat();
    void applyStatus();
    // The request bar and the member editing follow whether the account is signed in.
    void applyConnection();
    void buildStream();
    void buildHelpers();
    // The view made its page: the messages kept so far go there, and older ones are asked for.
    void fillNewPage();

    QSharedPointer<Chat> m_chat;
    QString m_pageSkeleton;
    ChatWebWidget* m_view = nullptr;
    CustomTextEdit* m_input = nullptr;
    MessageComposer* m_composer = nullptr;
    ChatPageActions* m_pageActions = nullptr;
    ChatSplitter* m_splitter = nullptr;
    QVBoxLayout* m_mainLayout = nullptr;
    ChatHeader* m_header = nullptr;
    RequestBar* m_requests = nullptr;
    QPointer<QWebInspector> m_inspector;
    ActivityIcon m_activityIcon = Offline;
    std::unique_ptr<InputGate> m_inputGate;

    MessageStream* m_stream = nullptr;
    StickerDock* m_stickers = nullptr;
    ReadReceipts* m_reads = nullptr;
    HistoryPager* m_pager = nullptr;
    ScrollTracker* m_scroll = nullptr;
};
