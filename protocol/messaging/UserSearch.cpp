/*
 * Sends a text to the server as a user search and turns the reply into fresh User objects. The
 * sender and the contact check are passed in as functions, so the class knows neither the
 * connection nor the contact list. search() hands the reply to readReply() and emits found() only
 * when that succeeds.
 */
#include "protocol/messaging/UserSearch.h"

#include "protocol/JsonNumbers.h"

#include <QDebug>
#include <QJsonArray>

UserSearch::UserSearch(Sender send, ContactCheck isContact, QObject* parent)
    : QObject(parent)
    , m_send(std::move(send))
    , m_isContact(std::move(isContact))
{
}

void UserSearch::search(const QString& text)
{
    if (!m_send)
        return;
    QJsonObject request{{QStringLiteral("action"), QStringLiteral("search_users")}, {QStringLiteral("query"), text}};
    m_send(request, [this](const QJsonObject& reply) {
        QList<QSharedPointer<User>> users;
        // An empty result is still reported, while an error reply emits nothing.
        if (readReply(reply, &users))
            emit found(users);
    });
}

bool UserSearch::readReply(const QJsonObject& reply, QList<QSharedPointer<User>>* users) const
{
    if (reply.value(QStringLiteral("event")).toString() == QLatin1String("error")) {
        qInfo() << "user search refused:" << reply.value(QStringLiteral("type")).toString();
        return false;
    }
    for (const QJsonValue& entry : reply.value(QStringLiteral("users")).toArray()) {
        const QJsonObject o = entry.toObject();
        const quint32 id = JsonNumbers::u32(o, "id");
        // Without a contact check, only entries with id 0 are left out.
        if (id == 0 || (m_isContact && m_isContact(id)))
            continue;
        // These users are built for the result alone and are not entered in any directory here.
        auto user = QSharedPointer<User>::create();
        user->setId(id);
        user->setLogin(o.value(QStringLiteral("login")).toString());
        user->setNickname(o.value(QStringLiteral("nickname")).toString());
        user->setOnline(o.value(QStringLiteral("online")).toBool());
        users->append(user);
    }
    return true;
}
