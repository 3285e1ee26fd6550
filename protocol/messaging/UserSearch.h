#pragma once

#include "model/User.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <functional>

// The contact search: asks the server for the users whose names match a text
// ("search_users") and reports them, leaving out whoever is a contact already.
// Lives in the protocol client's thread.
class UserSearch : public QObject
{
    Q_OBJECT
public:
    using ReplyCallback = std::function<void(const QJsonObject&)>;
    using Sender = std::function<quint64(QJsonObject&, ReplyCallback)>;
    // True when the user is a contact (a live dialogue that is in the list).
    using ContactCheck = std::function<bool(quint32 userId)>;

    UserSearch(Sender send, ContactCheck isContact, QObject* parent = nullptr);

    void search(const QString& text);
    // The users of a reply, in its order; an error reply gives nothing and
    // false, entries without a valid id are skipped.
    bool readReply(const QJsonObject& reply, QList<QSharedPointer<User>>* users) const;

signals:
    void found(QList<QSharedPointer<User>> users);

private:
    Sender m_send;
    ContactCheck m_isContact;
};
