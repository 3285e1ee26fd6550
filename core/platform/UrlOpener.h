#pragma once

#include <QUrl>

// Opens an address with the desktop's default application on a thread of its
// own that nobody waits for, so a slow launcher never blocks a window.
class UrlOpener
{
public:
    static void openDetached(const QUrl& url);
};
