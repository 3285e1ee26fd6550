#pragma once

#include <QUrl>

// What a click on a link of the conversation page asks for. Only the page's
// own file links and sender names, and web and mail addresses, are followed:
// a link in a peer's text with any other scheme opens nothing.
struct LinkTarget
{
    enum Kind { User, FileMessage, External, Refused };

    Kind kind = Refused;
    quint32 userId = 0;
    QUrl url;

    static LinkTarget of(const QUrl& url);
};
