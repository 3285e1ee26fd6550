/*
 * Keeps weak pointers by id, so an entry lasts only as long as someone else holds the object;
 * lookups give null afterwards.
 */
#include "protocol/messaging/ChatDirectory.h"

#include "core/Helpers.h"

QSharedPointer<User> ChatDirectory::newUser(quint32 id)
{
    QSharedPointer<User> user(new User, deleteLaterDeleter);
    user->setId(id);
    return user;
}

// The caller must keep the returned pointer, or a new user goes again at once. An entry whose user
// has gone is overwritten.
QSharedPointer<User> ChatDirectory::userOrNew(quint32 id)
{
    QSharedPointer<User> u = user(id);
    if (!u) {
        u = newUser(id);
        m_users.insert(id, u);
    }
    return u;
}

void ChatDirectory::addUser(const QSharedPointer<User>& user)
{
    if (user)
        m_users.insert(user->getId(), user);
}

void ChatDirectory::addChat(const QSharedPointer<Chat>& chat)
{
    if (chat)
        m_chats.insert(chat->getId(), chat);
}

void ChatDirectory::clear()
{
    m_users.clear();
    m_chats.clear();
}

QString ChatDirectory::signingKeyOf(quint32 userId) const
{
    // The own key needs no entry in the directory.
    if (userId == User::getMyId())
        return User::getMySigningKey();
    const QSharedPointer<User> u = user(userId);
    return u ? u->getSigningKey() : QString();
}
