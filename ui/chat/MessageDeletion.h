#pragma once

#include "model/Message.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSharedPointer>

class QWidget;

// Deleting a message from a conversation window. A message that never reached
// the server goes at once, from the page and the database. Any other is asked
// about first: an own message of the last 24 hours may go for everyone (the
// option checked), anything else only for oneself.
class MessageDeletion : public QObject
{
    Q_OBJECT
public:
    explicit MessageDeletion(QWidget* window);

    void run(const QSharedPointer<Message>& message, const QDateTime& now);
    static bool offersEveryone(const Message& message, const QDateTime& now);

signals:
    // Never on the server: the page and the database drop it.
    void removeLocalMessage(quint64 localId);
    void removeMessages(QList<quint64> ids, bool froEveryone);

private:
    QWidget* m_window;
};
