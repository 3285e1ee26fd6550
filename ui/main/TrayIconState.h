#pragma once

#include <QString>

class TrayWidget;

// The picture of the tray icon: the connection (online, offline) and, where
// asked, whether something is unread. Asked for on every message: only a
// change reaches the tray.
class TrayIconState
{
public:
    explicit TrayIconState(TrayWidget* widget);

    // Shows the picture at `path` (a resource of the tray's pictures).
    void show(const QString& path);
    // Online or offline, nothing else.
    void showConnection(bool online);
    // Online: "new message" while something is unread. Offline: offline.
    void showOnlineUnread(bool online);
    // "New message" while something is unread, online or not.
    void showUnread(bool online);

private:
    TrayWidget* m_widget;
    QString m_path;
    qint64 m_key = 0;
};
