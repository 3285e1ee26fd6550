#include "ui/main/ContactListFeed.h"

#include "ui/chat/ChatWindow.h"
#include "ui/dialogs/CreateChatWindow.h"
#include "ui/dialogs/HistoryProgressWidget.h"
#include "ui/main/ChatWindowOpener.h"
#include "ui/main/ChatWindowRegistry.h"
#include "ui/main/ContactListPage.h"
#include "ui/main/MessageAlerts.h"

ContactListFeed::ContactListFeed(const Parts& parts, std::function<bool()> openNewDialogs, QObject* parent)
    : QObject(parent)
    , m_parts(parts)
    , m_openNewDialogs(std::move(openNewDialogs))
{
}

QList<QSharedPointer<Chat>> ContactListFeed::rebuild(const QList<QSharedPointer<Chat>>& chats)
{
    m_parts.page->clearRows();
    m_parts.createChat->clear();
    m_rebuilding = true; // requests that come with the list raise no alert
    QList<QSharedPointer<Chat>> unread;
    for (const QSharedPointer<Chat>& chat : chats) {
        if (!chat)
            continue;
        if (ChatWindow* window = m_parts.windows->findById(chat->getId())) {
            QMetaObject::invokeMethod(window, "updateChatData", Qt::QueuedConnection);
            QMetaObject::invokeMethod(window, "reconnect", Qt::QueuedConnection);
        } else if (chat->getUnreadCount() != 0 && !chat->isMuted() && m_openNewDialogs())
            unread.append(chat);
        if (chat->getStatus() != ChatStatus::Initial)
            add(chat);
    }
    m_parts.page->finishRebuild();
    m_rebuilding = false;
    return unread;
}

void ContactListFeed::add(const QSharedPointer<Chat>& chat)
{
    if (!chat)
        return;
    if (!chat->isGroup() && chat->getStatus() == ChatStatus::RequestReceived && !m_rebuilding) {
        emit contactRequestAlert();
        if (m_openNewDialogs())
            m_parts.alerts->contactRequest(chat);
    }
    if (!chat->isGroup())
        emit addItemToAddLists(chat);
    m_parts.page->addChat(chat);
    // Once per chat, however often the list is rebuilt.
    connect(chat.data(), &Chat::progressChanged, m_parts.progress, &HistoryProgressWidget::addToProgress,
            Qt::ConnectionType(Qt::UniqueConnection | Qt::QueuedConnection));
    m_parts.alerts->watch(chat);
    m_parts.windows->adopt(chat);
}
