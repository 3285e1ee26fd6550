#pragma once

#include "model/Chat.h"
#include "model/User.h"

#include <QHash>
#include <QSharedPointer>
#include <QString>
#include <QWeakPointer>

// The live users and chats the protocol client knows, by id. Holds them
// weakly: the windows and the chats own them. Worker thread only.
class ChatDirectory
{
public:
    QSharedPointer<User> user(quint32 id) const { return m_users.value(id).toStrongRef(); }
    QSharedPointer<Chat> chat(quint32 id) const { return m_chats.value(id).toStrongRef(); }
    QHash<quint32, QWeakPointer<User>> users() const { return m_users; }
    QHash<quint32, QWeakPointer<Chat>> chats() const { return m_chats; }
    // The known user, or a new one registered under the id.
    QSharedPointer<User> userOrNew(quint32 id);
    void addUser(const QSharedPointer<User>& user);
    void addChat(const QSharedPointer<Chat>& chat);
    void removeUser(quint32 id) { m_users.remove(id); }
    void removeChat(quint32 id) { m_chats.remove(id); }
    void clear();
    // The signing key (hex) of a user, the own account's included.
    QString signingKeyOf(quint32 userId) const;

    static QSharedPointer<User> newUser(quint32 id);

private:
    QHash<quint32, QWeakPointer<User>> m_users;
    QHash<quint32, QWeakPointer<Chat>> m_chats;
};
