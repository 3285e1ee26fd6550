#pragma once

#include "model/Message.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSharedPointer>

#include <functional>

class QWidget;

// Deleting a message from a conversation window. A message that never reached
// the server goes at once, from the page and the database. Any other is asked
// about first: an own message of the last 24 hours may go for everyone (the
// option checked), anything else only for oneself. Such a deletion is a
// request to the server: while the account is not signed in it is refused,
// with a box saying so.
class MessageDeletion : public QObject
{
    Q_OBJECT
public:
    explicit MessageDeletion(QWidget* window);
    // Whether the account is signed in on a connection (without one: always).
    void setOnlineCheck(std::function<bool()> online) { m_online = std::move(online); }

    void run(const QSharedPointer<Message>& message, const QDateTime& now);
    static bool offersEveryone(const Message& message, const QDateTime& now);

signals:
    // Never on the server: the page and the database drop it.
    void removeLocalMessage(quint64 localId);
    void removeMessages(QList<quint64> ids, bool froEveryone);

private:
    // False, with a box saying why, when the account is not signed in on the
    // connection (it may have gone while a question was open).
    bool stillOnline();

    QWidget* m_window;
    std::function<bool()> m_online;
};
