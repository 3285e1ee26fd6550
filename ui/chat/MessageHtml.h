#pragma once

#include "model/Message.h"

#include <QDate>
#include <QString>

// Turns messages into calls of the conversation page's script functions; the
// page builds the markup itself. Needs no web view, so it can be tested alone.
class MessageHtml
{
public:
    // Pushes a text message block; the text is the one to display (system
    // events already made sentences).
    static QString appendText(const Message& message, const QString& displayText, bool editing = false);
    static QString setStatus(quint64 localId, Message::Status status);
    // "dd-MM-yyyy"
    static QString dateLine(const QDate& date);
    static QString userName(const QString& name, quint32 userId);
    // Moves the pushed blocks into the page; a message on its way always scrolls down.
    static QString appendMessages(bool scrollDown);
    // The translated texts of the page's signature warning and send error marks.
    static QString tooltipTexts();
    // True when the page must warn that the message's sender is not proven:
    // someone else's message whose signature did not verify.
    static bool needsWarning(const Message& message);
};
