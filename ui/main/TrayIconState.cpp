/*
 * Picks one of three pictures from the connection and the unread total, and sets it through
 * show(), which skips a picture already in place. The icon's cache key, remembered with the path,
 * reveals a change made elsewhere.
 */
#include "ui/main/TrayIconState.h"

#include "model/Chat.h"
#include "ui/main/TrayWidget.h"

#include <QIcon>
#include <QSystemTrayIcon>

namespace {
const char kTrayOnline[] = ":/icons/tray-online.png";
const char kTrayOffline[] = ":/icons/tray-offline.png";
const char kTrayNewMessage[] = ":/icons/tray-new-message.png";
} // namespace

TrayIconState::TrayIconState(TrayWidget* widget)
    : m_widget(widget)
{
}

void TrayIconState::show(const QString& path)
{
    // The picture may have been set another way since (setIcon), so the one shown counts.
    const QSystemTrayIcon* tray = m_widget->trayIconObject();
    if (path == m_path && tray && tray->icon().cacheKey() == m_key)
        return;
    m_path = path;
    m_widget->setIcon(QIcon(path));
    // Read back after setting, for the next comparison; without a tray object each call sets the
    // picture again.
    m_key = tray ? tray->icon().cacheKey() : 0;
}

void TrayIconState::showConnection(bool online)
{
    show(online ? kTrayOnline : kTrayOffline);
}

void TrayIconState::showOnlineUnread(bool online)
{
    if (online && Chat::getTotalUnreadCount() != 0)
        show(kTrayNewMessage);
    else
        showConnection(online);
}

// Offline with 3 unread, this shows the new-message picture where showOnlineUnread() shows the
// offline one.
void TrayIconState::showUnread(bool online)
{
    if (Chat::getTotalUnreadCount() != 0)
        show(kTrayNewMessage);
    else
        showConnection(online);
}
