#include "protocol/messaging/ContactActions.h"

#include "protocol/Signatures.h"
#include "protocol/messaging/MessagingContext.h"

ContactActions::ContactActions(MessagingContext& context)
    : m_context(context)
{
}

void ContactActions::addContact(quint32 userId)
{
    m_context.send({{QStringLiteral("action"), QStringLiteral("add_contact")},
                    {QStringLiteral("user_id"), qint64(userId)}},
                   [this](const QJsonObject& reply) {
                       if (m_onChat)
                           m_onChat(reply);
                   });
}

void ContactActions::trustUser(quint32 userId)
{
    const QSharedPointer<User> u = m_context.directory.user(userId);
    if (!u || !m_context.canSign())
        return;
    const QString signature = Signatures::sign(Signatures::fromHex(u->getSigningKey()), *m_context.signingSecret);
    if (signature.isEmpty())
        return;
    m_context.send({{QStringLiteral("action"), QStringLiteral("trust_user")},
                    {QStringLiteral("user_id"), qint64(userId)},
                    {QStringLiteral("trust_signature"), signature}});
}
