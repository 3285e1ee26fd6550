#pragma once

#include <QUrl>

#include <functional>

class QObject;

// Opens an address with the desktop's default application on a thread of its
// own that nobody waits for, so a slow launcher never blocks a window.
class UrlOpener
{
public:
    // `done` hears, in the thread of `context` and only while `context`
    // lives, whether a program took the address (false: the desktop has none
    // for it, or no launcher at all).
    static void openDetached(const QUrl& url, QObject* context = nullptr, std::function<void(bool)> done = {});
};
