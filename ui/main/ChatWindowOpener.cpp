#include "ui/main/ChatWindowOpener.h"

#include "model/Chat.h"
#include "model/User.h"
#include "ui/chat/ChatWindow.h"
#include "ui/chat/CustomTextEdit.h"
#include "ui/main/ChatWindowRegistry.h"
#include "ui/main/ContactListPage.h"
#include "ui/main/ContactListWidgetItem.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QTimer>
#include <QWindow>

ChatWindowOpener::ChatWindowOpener(ChatWindowRegistry* registry, ContactListPage* page,
                                   std::function<bool()> isConnected, QObject* parent)
    : QObject(parent)
    , m_registry(registry)
    , m_page(page)
    , m_isConnected(std::move(isConnected))
{
}

ChatWindow* ChatWindowOpener::create(const QSharedPointer<Chat>& chat)
{
    ChatWindow* window = m_registry->create(chat);
    if (ContactListWidgetItem* row = m_page->rowOf(*chat)) {
        connect(window, &ChatWindow::activated, row, &ContactListWidgetItem::activate);
        connect(window, &ChatWindow::deactivated, row, &ContactListWidgetItem::deactivate);
        if (chat->getId() == 0)
            connect(window, &QObject::destroyed, row, &ContactListWidgetItem::deactivate);
    }
    connect(window, &ChatWindow::openChatWithUser, this, &ChatWindowOpener::openWithUser);
    if (m_isConnected())
        window->enableInput(ChatWindow::tr("Enter a message"));
    else
        window->disableInput(tr("Varno is offline"));
    window->reconnect();
    return window;
}

void ChatWindowOpener::open(const QSharedPointer<Chat>& chat)
{
    if (!chat)
        return;
    if (ChatWindow* window = m_registry->find(*chat)) {
        bringUp(window);
        return;
    }
    ChatWindow* window = create(chat);
    window->showNormal();
    window->activateWindow();
}

void ChatWindowOpener::bringUp(ChatWindow* window)
{
    // A window kept minimized, or away from the screen, goes off the screen
    // and comes back: a window manager then maps it anew in its normal state,
    // also when Qt has not yet heard that the window manager minimized it.
    const QWindow* handle = window->windowHandle();
    if (window->isVisible() && (window->isMinimized() || (handle && !handle->isExposed())))
        window->hide();
    window->showNormal();
    window->activateWindow();
    window->raise();
}

void ChatWindowOpener::openById(uint id)
{
    if (ChatWindow* window = m_registry->findById(id)) {
        open(window->getChat());
        return;
    }
    for (const QSharedPointer<Chat>& chat : m_page->chats()) {
        if (chat->getId() == id) {
            open(chat);
            return;
        }
    }
}

void ChatWindowOpener::openWithUser(const QSharedPointer<User>& user)
{
    if (!user)
        return;
    QSharedPointer<Chat> chat = user->getChat().toStrongRef();
    if (!chat)
        chat = QSharedPointer<Chat>::create(user); // status Initial, entered nowhere
    open(chat);
}

void ChatWindowOpener::openSelected()
{
    QList<QSharedPointer<Chat>> chats = m_page->selectedVisibleChats();
    if (chats.isEmpty()) {
        m_page->selectFirst();
        chats = m_page->selectedVisibleChats().mid(0, 1);
    }
    for (const QSharedPointer<Chat>& chat : chats)
        open(chat);
}

void ChatWindowOpener::openUnread(const QList<QSharedPointer<Chat>>& chats)
{
    QElapsedTimer clock;
    clock.start();
    for (const QSharedPointer<Chat>& chat : chats) {
        if (!chat || m_registry->find(*chat))
            continue;
        ChatWindow* window = create(chat);
        window->showMinimized();
        window->flashWindow(true);
    }
    qDebug() << "openUnreadChats render time:" << clock.elapsed();
}

void ChatWindowOpener::afterContactList(const QList<QSharedPointer<Chat>>& unread, bool restoreWanted)
{
    if (m_restorePending && restoreWanted)
        QTimer::singleShot(50, this, &ChatWindowOpener::restore);
    QMetaObject::invokeMethod(this, [this, unread] { openUnread(unread); }, Qt::QueuedConnection);
}

void ChatWindowOpener::focusActiveInput()
{
    for (ChatWindow* window : m_registry->windows())
        if (window->isActiveWindow())
            window->inputBox()->setFocus();
}

void ChatWindowOpener::showLoading(uint id)
{
    if (ChatWindow* window = m_registry->findById(id))
        window->showLoading();
}

void ChatWindowOpener::restore()
{
    m_restorePending = false;
    ChatWindow* focused = nullptr;
    for (const QSharedPointer<Chat>& chat : m_page->chats()) {
        const auto info = m_registry->infos().constFind(chat->getId());
        if (info == m_registry->infos().cend() || !info->isOpen)
            continue;
        ChatWindow* window = m_registry->findById(chat->getId());
        if (!window)
            window = create(chat);
        if (info->isMinimized) {
            window->showMinimized();
            continue;
        }
        // Only the window the user had in front may read at once.
        if (info->hasFocus)
            focused = window;
        else
            window->setNoRead(true);
        window->showNormal();
    }
    if (focused)
        focused->activateWindow();
}

void ChatWindowOpener::alert(const QSharedPointer<Chat>& chat)
{
    ChatWindow* window = m_registry->find(*chat);
    if (!window) {
        window = create(chat);
        window->showMinimized();
    }
    window->flashWindow(true);
}
