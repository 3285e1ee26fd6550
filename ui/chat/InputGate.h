#pragma once

#include <QSharedPointer>

class Chat;
class CustomTextEdit;
class QString;

// Whether a conversation's input box takes text, and what it says when it
// does not. It opens only while the account is signed in, the chat is Active
// and, in a dialogue, the partner has published what a conversation needs.
class InputGate
{
public:
    explicit InputGate(CustomTextEdit* input);

    void setChat(const QSharedPointer<Chat>& chat) { m_chat = chat; }
    void setSignedIn(bool signedIn) { m_signedIn = signedIn; }
    bool signedIn() const { return m_signedIn; }
    // Locks the box with `text` shown; it still takes a draft.
    void close(const QString& text);
    // Unlocks the box with `text` shown, when the chat can be written to now.
    void open(const QString& text);
    // Nothing typed could be sent until the chat's status changes: the box
    // takes no text.
    void bar(const QString& text);
    // The partner of a dialogue has published what a conversation needs.
    bool partnerReady() const;

private:
    CustomTextEdit* m_input;
    QSharedPointer<Chat> m_chat;
    bool m_signedIn = false;
};
