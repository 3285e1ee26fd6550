/*
 * Assembles a conversation window from header, request bar, web view and input box, and routes
 * signals between the chat and the helpers that do the work. Chat signals arrive queued: message
 * events go to m_stream, whose script statements m_view runs, while history replies pass m_pager
 * first, which knows what the page asked for. The web page is put off until the window is seen,
 * and fillNewPage then shows what the stream holds. clear() followed by reconnect() empties the
 * page and asks for history anew. Construction order matters, since the helpers take pointers to
 * one another.
 */
#include "ui/chat/ChatWindow.h"

#include "core/Helpers.h"
#include "ui/chat/ChatBridge.h"
#include "ui/chat/ChatContextMenu.h"
#include "ui/chat/ChatHeader.h"
#include "ui/chat/ChatPageActions.h"
#include "ui/chat/ChatResources.h"
#include "ui/chat/ChatSearch.h"
#include "ui/chat/ChatSplitter.h"
#include "ui/chat/ChatWebWidget.h"
#include "ui/chat/ContentStyle.h"
#include "ui/chat/CustomTextEdit.h"
#include "ui/chat/ElidedButton.h"
#include "ui/chat/ElidedLabel.h"
#include "ui/chat/HistoryPager.h"
#include "ui/chat/InputGate.h"
#include "ui/chat/MemberList.h"
#include "ui/chat/MessageComposer.h"
#include "ui/chat/MessageDeletion.h"
#include "ui/chat/MessageScripts.h"
#include "ui/chat/MessageStream.h"
#include "ui/chat/PageGarbage.h"
#include "ui/chat/ReadReceipts.h"
#include "ui/chat/RequestBar.h"
#include "ui/chat/ScrollTracker.h"
#include "ui/chat/StickerDock.h"
#include "ui/chat/StickerPicture.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWebInspector>
#include <QWebSettings>
#include <QWindow>

#include <algorithm>

namespace {
// The window stands on the screen for the user to see, also when its state
// says minimized: without a window manager X shows a window mapped minimized
// like any other. The offscreen platform exposes every shown window, though
// it stands for a desktop whose window manager keeps minimized ones away.
bool onScreen(const QWidget& window)
{
    const QWindow* handle = window.windowHandle();
    // There is no native window before the first show, so the handle can be null.
    if (!handle || !handle->isExposed())
        return false;
    return !window.isMinimized() || QGuiApplication::platformName() != QLatin1String("offscreen");
}
} // namespace

ChatWindow::ChatWindow(const QSharedPointer<Chat>& chat, QWidget* parent)
    : QWidget(parent)
{
    QElapsedTimer timer;
    timer.start();
    ChatResources::init();
    hide();
    setObjectName(QStringLiteral("chatWidget"));
    setFocusPolicy(Qt::ClickFocus);

    // Creates m_view, m_input and m_splitter, which the gate, the composer, the stream's
    // connections and the layout below use.
    buildBody();
    m_inputGate = std::make_unique<InputGate>(m_input);
    m_header = new ChatHeader;
    m_requests = new RequestBar(this);
    m_mainLayout = new QVBoxLayout;
    m_mainLayout->setContentsMargins(0, 0, 0, 0);
    m_mainLayout->setSpacing(0);
    m_mainLayout->addWidget(m_header);
    m_requests->addTo(m_mainLayout);
    m_mainLayout->addWidget(m_splitter);

    m_composer = new MessageComposer(m_input, this);
    connect(m_composer, &MessageComposer::pageScript, m_view, &ChatWebWidget::runScript);
    buildStream();
    m_input->installEventFilter(this);
    m_input->viewport()->installEventFilter(this);
    m_pageActions = new ChatPageActions(this, m_stream);
    // The check asks the gate each time it is called, so deletion follows later changes of the
    // connection without being told.
    m_pageActions->contextMenu()->deletion()->setOnlineCheck([this] { return m_inputGate->signedIn(); });
    setMinimumWidth(150);
    resize(400, 600);

    QFile skeleton(QStringLiteral(":/html/styles.html"));
    if (skeleton.open(QIODevice::ReadOnly))
        m_pageSkeleton = QString::fromUtf8(skeleton.readAll());
    // Runs before buildHelpers, so m_pager is still null here; clear() tests for that. It does
    // need m_stream and m_pageActions, and the skeleton text read just above.
    clear();
    setContentFont(QApplication::font());
    setLayout(m_mainLayout);
    setFocus(Qt::OtherFocusReason);
    m_input->setFocus(Qt::OtherFocusReason);

    connect(m_input, &CustomTextEdit::timerValueUpdated, this, [this](uint time) {
        if (m_chat)
            emit timerValueUpdated(m_chat->getId(), time);
    });
    connectHeader();

    // Comes after m_pageActions, whose search it connects to the pager, and before setChat, which
    // hands the chat to m_reads and m_pager without a null check.
    buildHelpers();
    applyConnection();
    setChat(chat);
    qDebug() << "create chat window" << (chat ? chat->getId() : 0) << timer.elapsed();
}

ChatWindow::~ChatWindow()
{
    // The base destructor still sends (de)activation events; they must not reach this half-destroyed window.
    removeEventFilter(m_reads);
    disconnect(m_reads, nullptr, this, nullptr);
    // Gathered while the child widgets are still alive, since the base destructor deletes them
    // after this body. The info carries what a reopened window needs to look the same: draft,
    // edited message, geometry and both splitter states.
    ChatWindowInfo info;
    info.lastTrustWarningTime = getLastWarnedTime();
    info.editingMessage = m_input->editingMessage();
    info.geometry = saveGeometry();
    info.splitterState = getSplitterState();
    info.stickerSplitterState = getStickerSplitterState();
    info.text = m_input->toPlainText();
    emit closed(info);
    // A window that was never seen made no web page and so leaves none behind to count.
    if (m_view->hasPage())
        PageGarbage::notePageGone();
}

QLabel* ChatWindow::requestLabel() const { return m_requests->label(); }
ElidedButton* ChatWindow::acceptButton() const { return m_requests->acceptButton(); }
ElidedButton* ChatWindow::declineButton() const { return m_requests->declineButton(); }
ElidedLabel* ChatWindow::titleLabel() const { return m_header->title(); }
ElidedButton* ChatWindow::membersButton() const { return m_header->membersButton(); }
MemberList* ChatWindow::memberList() const { return m_header->memberList(); }
QPushButton* ChatWindow::addUserButton() const { return m_header->addUserButton(); }
QLabel* ChatWindow::serviceLabel() const { return m_header->serviceLabel(); }
QLabel* ChatWindow::historyNotice() const { return m_header->historyNotice(); }
QWidget* ChatWindow::headerWidget() const { return m_header; }

void ChatWindow::buildBody()
{
    // The page is made on the first sight of the window (see event and eventFilter), so a window
    // opened in the background does not pay for one.
    m_view = new ChatWebWidget(this, ChatWebWidget::PageTime::WhenAsked);
    m_view->setObjectName(QStringLiteral("webWindow"));
    m_view->setContentsMargins(0, 0, 0, 0);

    m_input = new CustomTextEdit;
    m_input->setObjectName(QStringLiteral("chatTextEdit"));
    m_input->setAcceptRichText(false);
    m_input->setPlaceholderText(tr("Varno is offline"));
    // Starts locked, with the offline text, until enableInput goes through the gate.
    m_input->lock();

    m_splitter = new ChatSplitter(m_view, m_input, this);
    m_stickers = new StickerDock(this, m_splitter, m_splitter->pageArea(), m_splitter->lowerArea(), m_input);
    m_stickers->closeOnPressIn(m_view);
    connect(m_stickers, &StickerDock::stickerChosen, this, &ChatWindow::insertSmile);
    connect(m_stickers, &StickerDock::showSettings, this, &ChatWindow::showStickerSettings);
}

void ChatWindow::connectHeader()
{
    connect(m_header->addUserButton(), &QPushButton::clicked, this,
            [this] { emit needShowAddUserDialog(QCursor::pos()); });
    connect(m_header->trustButton(), &QPushButton::clicked, this, [this] { emit showKey(m_chat, this); });
    connect(m_header->title(), &ElidedLabel::clicked, this, [this] { emit showKey(m_chat, this); });
    connect(m_header->memberList(), &MemberList::openChatWithUser, this, &ChatWindow::openChatWithUser);
    connect(m_header->memberList(), &MemberList::removeRequested, this, [this](quint32 userId) {
        if (m_chat)
            emit deleteUsersFromChat({qint64(userId)}, qlonglong(m_chat->getId()));
    });
    connect(m_requests, &RequestBar::accepted, this, [this] { emit sendAddRequest(m_chat->getUserId()); });
    // Declining deletes the contact and then closes the window; close() stands last because it may
    // end the window's use of the chat.
    connect(m_requests, &RequestBar::declined, this, [this] {
        emit deleteContact(m_chat->getId());
        close();
    });
}

void ChatWindow::setChat(QSharedPointer<Chat> chat)
{
    if (m_chat) {
        disconnect(m_chat.data(), nullptr, this, nullptr);
        if (chat) {
            for (const QSharedPointer<User>& user : chat->getParticipants())
                disconnect(user.data(), nullptr, this, nullptr);
        }
    }
    m_chat = chat;
    // The helpers are given a null chat as well, so that they let go of the previous one; the
    // early return comes only after this.
    m_composer->setChat(m_chat);
    m_inputGate->setChat(m_chat);
    m_reads->setChat(m_chat);
    m_pager->setChat(m_chat);
    m_stream->setChat(m_chat);
    m_pageActions->setChat(m_chat);
    m_header->showHistoryMissing(false);
    if (!m_chat)
        return;
    // A service chat takes no input, so the whole lower area disappears, with the service label in
    // its place.
    if (ChatHeader::isServiceChat(*m_chat)) {
        m_input->hide();
        m_header->serviceLabel()->show();
        m_splitter->lowerArea()->hide();
    }
    connectChat();
    // A window opened after a failed catch-up says so too.
    showHistoryMissing(m_chat->history().newerHistoryMissing());
    // Queued, so that title, status and icon are filled in once the caller, possibly the
    // constructor, has returned. It is called by name and therefore has to stay a slot or an
    // invokable method.
    QMetaObject::invokeMethod(this, "updateChatData", Qt::QueuedConnection);
}

void ChatWindow::connectChat()
{
    Chat* chat = m_chat.data();
    // Queued delivery makes the slots run from the window's event loop and not inside the chat's
    // own call, and keeps the order in which the chat emitted. Argument types of a queued signal
    // must be known to Qt's meta-type system, which matters when a signal is added here.
    const auto queued = Qt::QueuedConnection;
    connect(chat, &Chat::messageReceived, this, &ChatWindow::addMessage, queued);
    connect(chat, &Chat::historyRequestFinished, this, &ChatWindow::onHistoryReply, queued);
    connect(chat, &Chat::historyStored, this, &ChatWindow::onHistoryStored, queued);
    connect(chat, &Chat::newerHistoryFailed, this, &ChatWindow::showHistoryMissing, queued);
    connect(chat, &Chat::messagesStatusChanged, this, &ChatWindow::messageStatusUpdated, queued);
    connect(chat, &Chat::messageError, this, &ChatWindow::onMessageStatusError, queued);
    connect(chat, &Chat::messageServerIdReceived, this, &ChatWindow::messageServerIdReceived, queued);
    connect(chat, &Chat::messageEdited, this, &ChatWindow::onOwnMessageEdited, queued);
    connect(chat, &Chat::messageEditFinished, this, &ChatWindow::onMessageEdited, queued);
    connect(chat, &Chat::messagesLifitimeUpdated, this, &ChatWindow::messagesLifitimeUpdated, queued);
    connect(chat, &Chat::messagesRemoved, this, &ChatWindow::onMessagesRemoved, queued);
    connect(chat, &Chat::historyCleared, this, &ChatWindow::onHistoryClearedUpTo, queued);
    connect(chat, &Chat::dataUpdated, this, &ChatWindow::updateChatData, queued);
    // UniqueConnection keeps a user who is already connected from causing two refreshes per
    // change. Qt can check this for member function slots but not for lambdas, so the slot stays a
    // plain method.
    for (const QSharedPointer<User>& user : chat->getParticipants())
        connect(user.data(), &User::dataChanged, this, &ChatWindow::updateChatData,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
}

void ChatWindow::updateChatData()
{
    // The call is often queued, and the chat may have been set to null in between.
    if (!m_chat)
        return;
    QElapsedTimer timer;
    timer.start();
    setWindowTitle(m_chat->getName());
    m_input->setTimerValue(int(m_chat->getMessagesLifetime()));
    setActivityIcon(ActivityIcon(m_header->showChat(*m_chat)));
    // In a dialogue the request buttons are armed only when the partner's id is known; 0 stands
    // for no partner.
    if (!m_chat->isGroup())
        m_requests->setArmed(m_chat->getUserId() != 0);
    applyStatus();
    m_composer->refuseDialogueKeys();
    qDebug() << "update chat data time:" << m_chat->getId() << timer.elapsed();
}

void ChatWindow::applyStatus()
{
    const QString name = m_chat->getName();
    const QString partnerName = m_chat->getUserName(m_chat->getUserId());
    // The cases that return are complete in themselves. Initial, NotInList and Removed break out
    // to the shared part below, which words the refusal for a group or a dialogue. Initial and
    // NotInList also empty the page, whereas Removed leaves the messages readable.
    switch (m_chat->getStatus()) {
    case ChatStatus::RequestDeclined:
        m_requests->show(tr("%0 declined your request").arg(name), true, false);
        m_inputGate->bar(tr("%0 declined your request. You cannot chat with them.").arg(partnerName));
        return;
    case ChatStatus::Active:
        m_requests->hideAll();
        m_requests->label()->setEnabled(true);
        enableInput(tr("Enter a message"));
        // Also switches the flashing off when nothing is unread, so a refresh after reading
        // settles the window.
        flashWindow(m_chat->getUnreadCount() != 0);
        m_header->setMembersEditable(true);
        // Comes after enableInput on purpose: the later call wins, so a partner who is not ready
        // closes the input that was just opened.
        if (!m_chat->isGroup() && !m_inputGate->partnerReady()) {
            const QSharedPointer<User> partner = m_chat->getParticipant(m_chat->getUserId());
            disableInput(tr("%0 hasn't updated to the latest version of Varno yet. For security reasons, you won't "
                            "be able to chat until then.")
                             .arg(partner->getName()));
        }
        return;
    case ChatStatus::RequestSent:
        m_requests->show(tr("You have already sent a request"), false, false);
        m_inputGate->bar(tr("%0 is not in your contact list. You cannot chat with them.").arg(partnerName));
        return;
    case ChatStatus::RequestReceived:
        m_requests->showButtons(true, true);
        m_inputGate->bar(
            tr("%0 is not in your contact list yet. Accept the request to start chatting.").arg(partnerName));
        return;
    case ChatStatus::Initial:
    case ChatStatus::NotInList:
        clear();
        break;
    case ChatStatus::Removed:
        break;
    default:
        return;
    }
    if (m_chat->isGroup()) {
        m_header->setMembersEditable(false);
        // Passes on the accept button's present visibility, so a refresh does not change whether
        // it shows, while the decline button is hidden.
        m_requests->show(tr("You are not a participant of this chat"), m_requests->acceptButton()->isVisible(), false);
        m_inputGate->bar(tr("You are not a participant of this chat, you won't be able to chat until then."));
    } else {
        m_requests->show(tr("%0 is not in your contact list").arg(name), true, false);
        m_inputGate->bar(tr("%0 is not in your contact list. You cannot chat with them.").arg(partnerName));
    }
}

void ChatWindow::setActivityIcon(ChatWindow::ActivityIcon icon)
{
    const QString windowIcon = m_header->showActivity(int(icon));
    // An empty name means there is no window icon for this activity; the previous icon and
    // m_activityIcon then stay as they were.
    if (windowIcon.isEmpty())
        return;
    m_activityIcon = icon;
    setWindowIcon(getScaledIcon(windowIcon, QSize(64, 64)));
}

void ChatWindow::disableInput(const QString& text) { m_inputGate->close(text); }

void ChatWindow::disableInput() { disableInput(tr("Varno is offline")); }

void ChatWindow::enableInput(const QString& text) { m_inputGate->open(text); }

void ChatWindow::enableInput() { enableInput(tr("Enter a message")); }

void ChatWindow::setSignedIn(bool signedIn)
{
    // The gate learns the new state first, because applyConnection reads it back through
    // signedIn().
    m_inputGate->setSignedIn(signedIn);
    applyConnection();
    if (signedIn)
        enableInput();
    else
        disableInput();
}

// Goes further than setSignedIn(false): the stream is set waiting for history, and a running or
// shown history search ends, since its reply can no longer come.
void ChatWindow::onDisconnected()
{
    m_inputGate->setSignedIn(false);
    applyConnection();
    disableInput();
    m_stream->setWaiting(true);
    m_pageActions->search()->connectionLost();
}

void ChatWindow::applyConnection()
{
    // What these buttons ask is sent at once or never: off until it can reach the server.
    const QString note = m_inputGate->signedIn() ? QString() : tr("Varno is offline");
    // An empty note stands for being online.
    m_requests->setOfflineNote(note);
    m_header->setOfflineNote(note);
}

void ChatWindow::setDeletedTime(int time) { m_input->setTimerValue(time); }

QString ChatWindow::contentStyleSheet(const QFont& font) { return ContentStyle::sheet(font); }

void ChatWindow::setContentFont(QFont value)
{
    qDebug() << "chat font size" << value.pointSize();
    // Converts points to pixels at 96 dpi with whole numbers: 12 points give 12 * 96 / 72 = 16
    // pixels, 10 points give 13. A font already set in pixels reports a point size of -1 and is
    // left alone, so passing a converted font again does not enlarge it.
    if (value.pointSize() > 0)
        value.setPixelSize(value.pointSize() * 96 / 72);
    m_input->setFont(value);
    // The style sheet travels inside a data URL; base64 spares escaping its quotes, hashes and
    // line breaks. The view remembers the URL, so this works before a page exists.
    const QByteArray css = contentStyleSheet(value).toUtf8().toBase64();
    m_view->setUserStyleSheetUrl(
        QUrl(QStringLiteral("data:text/css;charset=utf-8;base64,") + QString::fromLatin1(css)));
    m_view->setFont(value);
}

void ChatWindow::fillNewPage()
{
    // Before any statement reaches the page, which would show an open burst first.
    m_stream->discardScripts();
    m_view->runScript(MessageScripts::tooltipTexts());
    // Lifts the limit that buildStream set for a window without a page. It is raised before
    // showAgain, so the messages are shown under the normal limit.
    m_stream->setLimit(MessageStream::defaultLimit);
    m_stream->showAgain();
    // The messages held so far may be few, so older ones are asked for above the oldest. An id of
    // 0 means there is no message known to the server to start from, and nothing is requested.
    if (m_stream->oldestServerId() != 0)
        m_pager->requestAbove(m_stream->oldestServerId());
}

// Empties the stream and the page together, so that the record of shown messages matches the
// document. The pager is told as well; onHistoryReply then leaves out replies it no longer counts
// as asked for.
void ChatWindow::clear()
{
    m_stream->reset();
    if (m_pager)
        m_pager->pageCleared();
    // Drops the statements still waiting, so whatever the new document needs has to be sent after
    // this line: the tooltip texts and, through setSearchMode, the search flag.
    m_view->loadSkeleton(m_pageSkeleton);
    m_view->runScript(MessageScripts::tooltipTexts());
    if (m_pager)
        m_pager->setTailCut(false);
    m_pageActions->search()->setSearchMode(false);
}

void ChatWindow::showInspector()
{
    // A child window of ours: it goes when the conversation window goes.
    if (!m_inspector) {
        m_inspector = new QWebInspector(this);
        m_inspector->setWindowFlags(Qt::Window);
        // page() makes the web page if there is none yet, so the inspector works even in a window
        // that has not been seen.
        m_inspector->setPage(m_view->page());
    }
    m_inspector->show();
}

void ChatWindow::setLastWarnedTime(qint64 time)
{
    if (m_chat)
        m_chat->setLastWarnedTime(time);
}

void ChatWindow::restoreText(const QString& text, const QSharedPointer<Message>& editing)
{
    m_composer->restoreText(text, editing);
}

QByteArray ChatWindow::getSplitterState() const
{
    // The dock holds a normal state when the splitter's present sizes are not the ones to keep;
    // that state is then saved in place of the current sizes.
    const QByteArray normal = m_stickers->normalState();
    return normal.isEmpty() ? m_splitter->saveState() : normal;
}

QByteArray ChatWindow::getStickerSplitterState() const { return m_stickers->stickerState(); }

void ChatWindow::setStickerSplitterState(const QByteArray& state) { m_stickers->setStickerState(state); }

void ChatWindow::setSplitterState(const QByteArray& state) { m_splitter->restoreState(state); }

bool ChatWindow::event(QEvent* event)
{
    // Installing the filter again on a later show is harmless: Qt keeps one entry per filter
    // object. The base class still gets every event, as the code here only adds the making of the
    // page.
    const QEvent::Type type = event->type();
    // The window system's window exists from the first show: its exposure
    // says when the window reaches the screen, whatever the path.
    if (type == QEvent::Show && windowHandle())
        windowHandle()->installEventFilter(this);
    // Some platforms activate a window shown minimized: it is not seen for that.
    const bool seen =
        (type == QEvent::WindowActivate || type == QEvent::Show || type == QEvent::WindowStateChange) && !isMinimized();
    if (seen && !m_view->hasPage())
        m_view->makePage();
    return QWidget::event(event);
}

bool ChatWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Expose && watched == windowHandle() && !m_view->hasPage() && onScreen(*this)) {
        // After the window system has had its say about the exposure.
        QMetaObject::invokeMethod(this, [this] {
            // Both conditions are tested again because time passes before the queued call: the
            // window may have been hidden, or another event may have made the page. With this as
            // context, the call is dropped if the window is destroyed first.
            if (!m_view->hasPage() && onScreen(*this))
                m_view->makePage();
        }, Qt::QueuedConnection);
    }
    if (watched == m_input && event->type() == QEvent::KeyPress) {
        // Returning true keeps the key from the text edit. The shown messages are passed along so
        // that the composer can act on them.
        if (m_composer->handleKey(*static_cast<QKeyEvent*>(event), m_stream->shown()))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ChatWindow::keyPressEvent(QKeyEvent* event)
{
    // Escape works in two steps: the first press ends an edit, and with no edit open it closes the
    // window. The return keeps the key from going on to a parent widget.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (m_input->isEditing())
            stopEditing();
        else
            close();
        return;
    }
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::NoModifier) {
        showInspector();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ChatWindow::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F7 && event->modifiers() == Qt::NoModifier) {
        // Pressing F7 writes the scroll tracker's report to the debug log; it acts on release, so
        // it does not compete with the key press handling above.
        qDebug().noquote() << m_scroll->report();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void ChatWindow::startEditing(QSharedPointer<Message> message) { m_composer->startEditing(message); }

void ChatWindow::stopEditing() { m_composer->stopEditing(); }

bool ChatWindow::insertSmile(QString text) { return m_composer->sendSticker(text); }

void ChatWindow::setStickerManager(StickerManager* manager)
{
    m_stickers->setManager(manager);
    // The bridge keeps this function for as long as it lives, and the page may ask for a sticker
    // after the manager is gone; the QPointer then yields null instead of a dangling pointer.
    const QPointer<StickerManager> packs = manager;
    m_view->bridge()->stickerPath = [packs](const QString& packId, const QString& stickerId) {
        return StickerPicture::source(packs.data(), packId, stickerId);
    };
}

void ChatWindow::onEditActionTriggered()
{
    // sender() is set only while a signal is being delivered, so a direct call of this slot does
    // nothing. The action's data tells the composer which message is meant.
    if (auto* action = qobject_cast<QAction*>(sender()))
        m_composer->editFrom(action->data());
}

void ChatWindow::onQuoteAction()
{
    if (auto* action = qobject_cast<QAction*>(sender()))
        m_composer->quoteFrom(action->data());
}

void ChatWindow::quoteMessage(QSharedPointer<Message> message)
{
    if (message)
        m_composer->quote(*message);
}


// ---- messages on the page ----

void ChatWindow::buildStream()
{
    m_stream = new MessageStream(this);
    // Holds for as long as the window has no page; fillNewPage replaces it with the default limit.
    m_stream->setLimit(unseenLimit);
    connect(m_view, &ChatWebWidget::pageCreated, this, &ChatWindow::fillNewPage);
    connect(m_stream, &MessageStream::script, m_view, &ChatWebWidget::runScript);
    // The live messages of a burst reach the page before anything else that concerns it.
    m_view->setBeforeScript([stream = QPointer<MessageStream>(m_stream)] {
        // showBurst sends its statements through runScript, which calls this hook again, so a
        // burst has to be closed before its statements go out. The QPointer covers the window's
        // destruction, where the stream may go before the view.
        if (stream)
            stream->showBurst();
    });
    connect(m_stream, &MessageStream::attention, this, [this] { flashWindow(true); });
    // An edit cannot go on once its message leaves the page, so the input returns to normal
    // writing.
    connect(m_stream, &MessageStream::leaving, this, [this](quint64 localId) {
        const QSharedPointer<Message> editing = m_input->editingMessage();
        if (editing && editing->getId() == localId)
            stopEditing();
    });
    connect(m_stream, &MessageStream::clearRequested, this, &ChatWindow::clear);
    m_stream->setEditingLookup([this] {
        const QSharedPointer<Message> editing = m_input->editingMessage();
        // 0 tells the stream that nothing is being edited.
        return editing ? editing->getServerId(true) : quint64(0);
    });
}

bool ChatWindow::isShown(quint64 localId) const { return m_stream->shown().contains(localId); }

void ChatWindow::addMessage(QSharedPointer<Message> message)
{
    if (!m_chat || !message)
        return;
    // An own message is always seen: a page scrolled back into the history shows the newest again.
    if (message->isMine() && m_pager->tailCut() && !m_pager->searchMode()) {
        clear();
        // clear() has taken back the tail-cut mark and emptied the page, so reconnect() asks for
        // history again. In search mode this is skipped, and the page stays at the hit.
        reconnect();
    }
    // The pager has the last word: while the page is not at the place where the message belongs,
    // the message is left out and comes with a later history page.
    if (!m_pager->keepsOut(*message))
        m_stream->add(message);
}

void ChatWindow::setHistory(QList<QSharedPointer<Message>> messages, bool above)
{
    // Edge 0 means the messages were not asked for relative to a shown one, so no end of the page
    // is named for them to join.
    placeHistory(messages, above, 0);
}

void ChatWindow::onHistoryReply(QList<QSharedPointer<Message>> messages, bool above, quint64 ticket)
{
    // The ticket ties a reply to a request made for the page as it stands. A reply that comes
    // after the page was emptied has no valid ticket, and placing it would mix old history into
    // the new page.
    const std::optional<HistoryPager::Asked> asked = m_pager->answered(ticket);
    if (!asked) {
        qDebug() << "history reply" << ticket << "left out: not asked for the page as it is";
        return;
    }
    // A page asked for the chat's newest (relative to nothing) goes where its direction puts it.
    placeHistory(messages, above, asked->above == above ? asked->edge : 0);
}

void ChatWindow::onHistoryStored(QList<quint64> serverIds)
{
    // The test for an empty list also protects min_element below, whose result could not be
    // dereferenced.
    if (!m_chat || serverIds.isEmpty())
        return;
    // Stored again after a clearing of the local history: shown again.
    m_stream->storedAgain(*std::min_element(serverIds.cbegin(), serverIds.cend()));
    // The page comes to them as a page does: asked for, and placed by its reply.
    if (m_pager->historyStored(serverIds) == HistoryPager::Refill::Whole) {
        // Whole means that the page cannot be mended by asking for a part, so it is emptied and
        // loaded anew. Otherwise the pager deals with the stored ids itself.
        clear();
        reconnect();
    }
}

void ChatWindow::showHistoryMissing(bool missing) { m_header->showHistoryMissing(missing); }

void ChatWindow::placeHistory(const QList<QSharedPointer<Message>>& messages, bool above, quint64 edge)
{
    // A page asked for at an end of the page that moved away meanwhile would
    // leave a hole: it is asked for again.
    const bool joined = above ? m_stream->prependHistory(messages, edge) : m_stream->appendHistory(messages, edge);
    // The indicator is shared with the text search, so an ordinary history page must not switch it
    // off while the chat is still searching.
    if (!m_chat || !m_chat->isSearching())
        m_view->setLoading(false);
    if (joined)
        m_pager->historyArrived(messages.isEmpty(), above);
    else
        m_pager->pageLeftOut(above);
    // The stream reports whether this reply ended its waiting, which reconnect() and
    // onDisconnected() begin. Only then is the input opened, so later pages do not touch it.
    const bool first = m_stream->historyArrived();
    emitReadMessages();
    if (first)
        enableInput(tr("Enter a message"));
}

void ChatWindow::messageServerIdReceived(qulonglong localId, qulonglong serverId)
{
    // The last argument marks the user's own chat, which the stream is told about because sender
    // and receiver are the same there.
    m_stream->serverIdReceived(localId, serverId, m_chat && m_chat->getId() == User::getSelfChatId());
}

void ChatWindow::messageStatusUpdated(QMap<quint64, Message::Status> statuses) { m_stream->updateStatuses(statuses); }

void ChatWindow::messagesLifitimeUpdated(QMap<quint64, quint32> lifetimes) { m_stream->updateLifetimes(lifetimes); }

void ChatWindow::onMessageStatusError(qulonglong localId) { m_stream->statusError(localId); }

void ChatWindow::onMessageEdited(QByteArray newText, qulonglong serverId, bool verified)
{
    m_stream->editArrived(newText, serverId, verified);
}

void ChatWindow::onOwnMessageEdited(QSharedPointer<Message> message) { m_stream->showEdited(message); }

void ChatWindow::onMessagesRemoved(QList<quint64> serverIds) { m_stream->removeByServerIds(serverIds); }

void ChatWindow::onHistoryClearedUpTo(qulonglong serverId) { m_stream->clearUpTo(serverId); }

qlonglong ChatWindow::getDate(qulonglong localId) const
{
    const QSharedPointer<Message> message = m_stream->shownMessage(localId);
    // 0 stands for a message that is not on the page, here and in getFromId.
    return message ? message->getDate().toMSecsSinceEpoch() : 0;
}

qlonglong ChatWindow::getFromId(qulonglong localId) const
{
    const QSharedPointer<Message> message = m_stream->shownMessage(localId);
    return message ? message->getFromId() : 0;
}

// ---- activation, reading, paging ----

void ChatWindow::buildHelpers()
{
    m_reads = new ReadReceipts(this);
    connect(m_reads, &ReadReceipts::activationStarted, this, [this] { m_input->setFocus(Qt::OtherFocusReason); });
    connect(m_reads, &ReadReceipts::activated, this, &ChatWindow::activated);
    connect(m_reads, &ReadReceipts::deactivated, this, &ChatWindow::deactivated);
    connect(m_reads, &ReadReceipts::read, this, &ChatWindow::messagesRead);
    connect(m_stream, &MessageStream::unreadShown, m_reads, &ReadReceipts::noteShown);
    // Whatever takes a message off the page (a trim, a deletion, a cleared
    // history, the page emptied), it is no longer shown: an unread one stays
    // unread, until paged back in if it still exists.
    connect(&m_stream->order(), &PageOrder::left, m_reads, &ReadReceipts::forget);
    m_pager = new HistoryPager(m_stream->order(), this);
    connect(m_pager, &HistoryPager::recheckStatuses, this, &ChatWindow::recheckStatuses);
    connect(m_pager, &HistoryPager::request, this, [this](const HistoryRequest& request) {
        // The request is queued to the chat by method name, so renaming addHistoryRequest breaks
        // it only at run time, and HistoryRequest must be registered as a meta-type.
        if (m_chat)
            QMetaObject::invokeMethod(m_chat.data(), "addHistoryRequest", Qt::QueuedConnection,
                                      Q_ARG(HistoryRequest, request));
    });
    connect(m_view->bridge(), &ChatBridge::scrolled, m_pager, &HistoryPager::onScroll);
    m_scroll = new ScrollTracker(m_view);
    connect(m_view->bridge(), &ChatBridge::scrolled, m_scroll, &ScrollTracker::noteScroll);
    // The pager follows search mode through this signal; addMessage reads it back from there, so
    // the window keeps no copy.
    connect(m_pageActions->search(), &ChatSearch::searchModeChanged, m_pager, &HistoryPager::setSearchMode);
    connect(m_pager, &HistoryPager::attention, this, [this] { flashWindow(true); });
    // Trimming at the newest end means the page no longer reaches the chat's last message. The
    // pager has to know, because addMessage decides by it whether an own message needs a fresh
    // page.
    connect(m_stream, &MessageStream::tailCut, m_pager, [this] { m_pager->setTailCut(true); });
    connect(m_stream, &MessageStream::headCut, m_pager, &HistoryPager::headCut);
    connect(m_stream, &MessageStream::trimmed, this, [this](int count) {
        // Without a page the trimmed messages existed only in the stream, so there is no page
        // garbage to count.
        if (m_view->hasPage())
            PageGarbage::noteDropped(count);
    });
    connect(m_pager, &HistoryPager::atNewest, m_view, [this] { m_view->runScript(MessageScripts::setAtNewest(true)); });
}

void ChatWindow::setNoRead(bool value) { m_reads->setNoRead(value); }

void ChatWindow::setAwayCheck(std::function<bool()> isAway) { m_reads->setAwayCheck(std::move(isAway)); }

void ChatWindow::flashWindow(bool on) { m_reads->flash(on); }

void ChatWindow::clearFlash() { m_reads->flash(false); }

void ChatWindow::emitReadMessages() { m_reads->report(); }

bool ChatWindow::isHistoryAtEnd() const { return m_pager->isAtEnd(); }

void ChatWindow::onScrollPositionChanged(qlonglong newValue, qlonglong oldValue, qlonglong scrollMax)
{
    // Feeds a scroll to the same two receivers as the bridge's scrolled signal, for callers that
    // report one directly. A new receiver has to be added in both places.
    m_scroll->noteScroll(newValue, oldValue, scrollMax);
    m_pager->onScroll(newValue, oldValue, scrollMax);
}

void ChatWindow::reconnect()
{
    m_pager->reconnect();
    // The stream waits until placeHistory reports the next reply, and that first reply also opens
    // the input.
    m_stream->setWaiting(true);
}

// Switched off again by placeHistory when a reply arrives, unless the chat is still searching.
void ChatWindow::showLoading() { m_view->setLoading(true); }
