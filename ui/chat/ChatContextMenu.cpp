/*
 * Resolves a right click to a link and a message block, looks the block's id up in the shown
 * messages and fills the menu from both before opening it. Copy requests from the menu and from
 * Ctrl+C meet in copyToClipboard, which takes the given text or builds one from the page's
 * selection. For that, each selected message's id is turned into a sender header, named with the
 * help of the chat given to setChat.
 */
#include "ui/chat/ChatContextMenu.h"

#include "model/User.h"
#include "ui/chat/ChatPage.h"
#include "ui/chat/ChatWebWidget.h"
#include "ui/chat/MessageDeletion.h"
#include "ui/chat/MessageMenu.h"
#include "ui/chat/PageHit.h"
#include "ui/chat/SelectionText.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QWebFrame>

// Keeps a reference to the caller's map, not a copy: messages added later are found at once, and
// the map has to outlive this object.
ChatContextMenu::ChatContextMenu(ChatWebWidget* view, const Shown& shown, QWidget* window)
    : QObject(window)
    , m_view(view)
    , m_shown(shown)
    , m_entries(new MessageMenu(window))
    , m_deletion(new MessageDeletion(window))
{
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_view, &QWidget::customContextMenuRequested, this, &ChatContextMenu::showContextMenu);
    connect(m_entries, &MessageMenu::copy, this, &ChatContextMenu::copyToClipboard);
    connect(m_entries, &MessageMenu::deleteMessage, this,
            [this](QSharedPointer<Message> message) { m_deletion->run(message, QDateTime::currentDateTime()); });
    m_view->installEventFilter(this);
}

bool ChatContextMenu::fillAt(const QPoint& pos)
{
    QWebFrame* frame = m_view->page() ? m_view->page()->mainFrame() : nullptr;
    if (!frame)
        return false;
    const PageHit hit = PageHit::at(frame, pos);
    // An id that is not in the map gives a null message, so a click beside the messages still
    // fills the menu.
    m_entries->fill(hit.link, m_shown.value(hit.messageId), !m_view->selectedHtml().isEmpty(),
                    QDateTime::currentDateTime());
    return true;
}

void ChatContextMenu::showContextMenu(const QPoint& pos)
{
    if (fillAt(pos) && !m_entries->menu()->isEmpty())
        m_entries->menu()->exec(m_view->mapToGlobal(pos));
}

void ChatContextMenu::copyToClipboard(const QVariant& text)
{
    if (!text.isNull()) {
        QApplication::clipboard()->setText(text.toString());
        return;
    }
    const QString selection = selectionText();
    // With nothing selected the clipboard keeps what it held.
    if (!selection.isEmpty())
        QApplication::clipboard()->setText(selection);
}

QString ChatContextMenu::selectionText() const
{
    return SelectionText::plain(m_view->selectedHtml(), [this](quint64 localId) {
        SelectionText::Sender sender;
        const QSharedPointer<Message> message = m_shown.value(localId);
        if (!message)
            return sender;
        sender.shown = true;
        sender.id = message->getFromId();
        sender.date = message->getDate();
        sender.name = senderName(*message);
        return sender;
    });
}

QString ChatContextMenu::senderName(const Message& message) const
{
    if (message.isMine())
        return User::getMyName();
    const quint32 id = message.getFromId();
    QSharedPointer<User> user = m_chat ? m_chat->getParticipant(id) : QSharedPointer<User>();
    // Someone who left the group is looked up among the former participants; if that fails too, id
    // 42 reads "User 42".
    if (!user && m_chat)
        user = m_chat->getFormerParticipants().value(id);
    return user ? user->getName() : QStringLiteral("User %0").arg(id);
}

bool ChatContextMenu::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        copyToClipboard(QVariant());
        // Consumed even when nothing is selected, so the view's own copy never runs.
        return true;
    }
    return QObject::eventFilter(watched, event);
}
