#pragma once

#include "model/Message.h"

#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QWeakPointer>

struct MessageData;
struct MessagingContext;

// The own messages still waiting for their server id, and what settles
// each: the answer to its send, or the server's copy of it arriving as a
// push or on a history page first (the answer late, or lost with a
// connection and the message refused again as one the server holds).
//
// An arriving message is the copy of a waiting one only when it is of the
// chat, from the own account, not stored yet, and its signature holds with
// the own key; and its encrypted text is one the message went out with (on a
// page after a restart, as kept on disk: SentTextTable). The words tell it
// only for a message that no kept text is known of (left waiting in a file
// by a build that kept none): another device of the account may send the
// same words. The message takes the copy's id, lifetime and status, or the
// stronger status reported of that id before (EarlyStatuses).
class OwnCopies
{
public:
    // What the server says of a message it holds.
    struct Copy
    {
        quint64 serverId = 0;
        quint32 lifetime = 0;
        Message::Status status = Message::Sent;
        // The copy is the message as it last went out, with the chat key it
        // carried (an answer is): the key reached the server.
        bool lastSent = true;
    };

    explicit OwnCopies(MessagingContext& context);

    // The message went out with this encrypted text.
    void wentOut(const QString& text, const QSharedPointer<Message>& m);
    // The answer to the send of the message came: false when a copy settled
    // it first, and the answer brings nothing new.
    bool answerDue(quint64 localId) { return !m_settled.remove(localId); }
    // The message takes the server's id. inBurst: the answer or push joins
    // the open burst of pushes (or opens one); else it joins the transaction
    // open around it (a page's).
    void take(const QSharedPointer<Message>& m, const Copy& copy, bool inBurst = true);
    // A message arriving for the chat, pushed (page: null) or on a history
    // page (page: the item decrypted), that is the copy of a waiting own
    // message: that message takes it, and the caller stores nothing of it.
    // False for any other message.
    bool settle(const QJsonObject& item, quint32 chatId, const MessageData* page = nullptr);
    // The copy of the message refused as one the server holds, stored
    // already (it came first with a page) and signed with the own key: its
    // server id, 0 when there is none.
    quint64 storedCopy(const Message& m) const;

private:
    // The waiting message that went out with this text, when it is of the chat.
    QSharedPointer<Message> wentOutWith(const QString& text, quint32 chatId) const;
    // The message's row (and the message m, when it is known) takes the copy's id.
    void give(quint64 localId, quint32 chatId, const QSharedPointer<Message>& m, const Copy& copy, bool inBurst);
    static bool signedByMe(const QJsonObject& item);

    MessagingContext& m_context;
    // Own messages sent and without a server id yet, by each encrypted text
    // they went out with: a reconnect sends a message again under a new key,
    // and the server keeps the copy that reached it first.
    QHash<QString, QWeakPointer<Message>> m_sentTexts;
    // Local ids of messages that a copy settled before their answer came.
    QSet<quint64> m_settled;
};
