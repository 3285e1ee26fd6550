#pragma once

#include "model/Message.h"

#include <QSharedPointer>
#include <QString>

// The page calls that mirror a file message's transfer: its progress, its new
// local id and link once done, and its error with the offer to try again.
class FileTransferScripts
{
public:
    // Progress as a whole percent, truncated.
    static int percent(const Message& message);
    // The progress as the page shows it between brackets: "33%", and while
    // the transfer waits for the server connection "33%, waiting for the connection".
    static QString progressText(const Message& message);
    static QString progress(const Message& message);
    // The link's text is a token of the message (FileLinkTokens), never the
    // message's text with its key.
    static QString finished(quint64 oldId, const QSharedPointer<Message>& message);
    // Empty once the transfer had reached its end: a finished file is not marked.
    static QString error(const Message& message);
    // A finished voice file becomes a player with its waveform.
    static QString voice(const Message& message);
};
