#pragma once

#include "model/Chat.h"
#include "model/Message.h"

#include <QMap>
#include <QObject>
#include <QSharedPointer>

class CustomTextEdit;
class QKeyEvent;

// The text side of a conversation window: Enter sends the input box's text
// (or finishes an edit), Ctrl or Shift with Enter breaks the line, Up in an
// empty box edits the newest own text, and a message can be quoted into the
// box. Tells the page which message is being edited through page statements.
class MessageComposer : public QObject
{
    Q_OBJECT
public:
    using Shown = QMap<quint64, QSharedPointer<Message>>;

    explicit MessageComposer(CustomTextEdit* input, QObject* parent = nullptr);

    void setChat(const QSharedPointer<Chat>& chat) { m_chat = chat; }
    // The input box takes none of the chat's dialogue keys as they are now (a
    // group's members', a dialogue's partner's): pasting one warns instead.
    void refuseDialogueKeys();
    // A key press in the input box; true when it was used up.
    bool handleKey(const QKeyEvent& key, const Shown& shown);
    void startEditing(const QSharedPointer<Message>& message);
    void stopEditing();
    void restoreText(const QString& text, const QSharedPointer<Message>& editing);
    void quote(const Message& message);
    // The entries "Edit message" and "Quote" of a message's menu; the data
    // holds the message. An edit needs a text message the server has.
    void editFrom(const QVariant& data);
    void quoteFrom(const QVariant& data);
    // Sends a sticker's code as it is, whatever the box holds; false when
    // nothing was sent (no code, the box is locked, or the chat refused it).
    bool sendSticker(const QString& code);

    // "(dd-MM-yy hh:mm) name:\n>text\n"
    static QString quoteText(const Message& message, const QString& name);
    static QString plainTextFromHtml(const QString& html);

signals:
    void pageScript(QString statement);
    // Enter is about to send (or finish an edit of) a text that is not blank.
    void aboutToSend();

private:
    void send();
    void insertLineBreak();
    QString senderName(quint32 userId) const;
    // Someone pasted a dialogue key into the box (it was not inserted).
    void warnKeyInserted();

    CustomTextEdit* m_input;
    QSharedPointer<Chat> m_chat;
};
