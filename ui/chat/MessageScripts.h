#pragma once

#include "model/Message.h"

#include <QDate>
#include <QString>

// Turns messages into calls of the conversation page's script functions; the
// page builds the markup itself. Needs no web view, so it can be tested alone.
class MessageScripts
{
public:
    // Pushes a text message block; the text is the one to display (system
    // events already made sentences).
    static QString appendText(const Message& message, const QString& displayText, bool editing = false);
    // Pushes a file block: its icon and name with the transfer state, an image
    // preview when imageUrl is given, or the player of a voice message.
    static QString appendFile(const Message& message, const QString& imageUrl, const QString& linkToken);
    static QString setStatus(quint64 localId, Message::Status status);
    static QString setEdited(quint64 localId, const QString& text);
    // The same with the warning of a text not verified set (warn) or taken away.
    static QString setEdited(quint64 localId, const QString& text, bool warn);
    static QString remove(quint64 localId);
    // Removes every element above the block of localId, and the block itself when inclusive.
    static QString removeUpTo(quint64 localId, bool inclusive);
    // Removes the blocks above the one of localId (which keeps its date and
    // name lines) and those below it, when the page keeps fewer messages.
    static QString dropAbove(quint64 localId);
    static QString dropBelow(quint64 localId);
    // Whether the page ends at the chat's newest message (it then follows new ones down).
    static QString setAtNewest(bool atNewest);
    // "dd-MM-yyyy"
    static QString dateLine(const QDate& date);
    // The name line of a run of messages, the name cut to NameLength.
    static QString userName(const QString& name, quint32 userId);
    // Moves the pushed blocks into the page; a message on its way always scrolls down.
    static QString appendMessages(bool scrollDown);
    // Moves the pushed blocks above the first message on the page.
    static QString prependMessages();
    // Milliseconds of a voice message; a hostile duration cannot overflow.
    static qint64 durationMs(const Message& message);
    // The translated texts of the page's signature warning and send error marks.
    static QString tooltipTexts();
    // True when the page must warn that the message's sender is not proven:
    // someone else's message whose signature did not verify.
    static bool needsWarning(const Message& message);
};
