#pragma once

#include "model/Message.h"

#include <QByteArray>
#include <QSharedPointer>
#include <QString>

// A file message's link on the page carries a token in place of the message's
// text, which holds the file's key and IV: a link dragged out to another
// program gives it nothing. A drop back into any conversation window of this
// program turns the token into the text again, while the message lives.
class FileLinkTokens
{
public:
    // The same message always gets the same token.
    static QString issue(const QSharedPointer<Message>& message);
    // The message's text bytes, empty for an unknown token or a message gone.
    static QByteArray text(const QString& token);
};
