/*
 * Turns each thing the user asks for into one JSON request, sent through the shared context. Where
 * a reply matters, its lambda looks up the handler only when the reply arrives, and drops the
 * reply if none is set. No reply is checked for an error here, so that is left to the handler. The
 * lambdas hold a bare pointer to this object, which therefore has to outlive the replies still
 * pending.
 */
#include "protocol/messaging/ContactActions.h"

#include "protocol/Signatures.h"
#include "protocol/messaging/MessagingContext.h"

#include <QJsonArray>

namespace {

// Order and duplicates are kept: 7, 7, 3 becomes [7,7,3]. The cast is needed because QJsonValue
// has no constructor for quint32, and the call would be ambiguous without it.
template<typename Id>
QJsonArray idArray(const QList<Id>& ids)
{
    QJsonArray array;
    for (const Id id : ids)
        array.append(qint64(id));
    return array;
}

// A null QString counts as empty too, so both go out as JSON null and never as "".
QJsonValue textOrNull(const QString& text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

} // namespace

ContactActions::ContactActions(MessagingContext& context)
    : m_context(context)
{
}

// The result can be smaller than ids: an unknown user is missing from it and a repeated id gives
// one entry. Callers still send the full id list to the server.
ContactActions::Participants ContactActions::participantsOf(const QList<quint32>& ids)
{
    Participants participants;
    for (const quint32 id : ids) {
        if (const QSharedPointer<User> user = m_context.directory.user(id))
            participants.insert(id, user);
        else
            m_context.directory.removeUser(id);
    }
    return participants;
}

void ContactActions::addContact(quint32 userId)
{
    m_context.send({{QStringLiteral("action"), QStringLiteral("add_contact")},
                    {QStringLiteral("user_id"), qint64(userId)}},
                   [this](const QJsonObject& reply) {
                       if (m_onChat)
                           m_onChat(reply, {});
                   });
}

void ContactActions::createGroupChat(const QList<quint32>& userIds, const QString& name)
{
    QJsonObject request{{QStringLiteral("action"), QStringLiteral("create_group_chat")},
                        {QStringLiteral("participant_ids"), idArray(userIds)}};
    // Here an empty name leaves the key out, while the naming requests below send null to clear a
    // name.
    if (!name.isEmpty())
        request.insert(QStringLiteral("name"), name);
    // The directory holds users weakly. These strong references travel in the reply's lambda and
    // keep the users alive until the handler has run.
    const Participants participants = participantsOf(userIds);
    m_context.send(request, [this, participants](const QJsonObject& reply) {
        if (m_onChat)
            m_onChat(reply, participants);
    });
}

void ContactActions::addUsersToGroupChat(const QList<quint32>& userIds, quint32 chatId)
{
    const Participants participants = participantsOf(userIds);
    m_context.send({{QStringLiteral("action"), QStringLiteral("add_participants_to_group_chat")},
                    {QStringLiteral("chat_id"), qint64(chatId)},
                    {QStringLiteral("participant_ids"), idArray(userIds)}},
                   [this, participants](const QJsonObject& reply) {
                       if (m_onParticipants)
                           m_onParticipants(reply, participants);
                   });
}

void ContactActions::deleteUsersFromChat(const QList<qint64>& userIds, qint64 chatId)
{
    m_context.send({{QStringLiteral("action"), QStringLiteral("remove_participants_from_group_chat")},
                    {QStringLiteral("chat_id"), chatId},
                    {QStringLiteral("participant_ids"), idArray(userIds)}});
}

void ContactActions::deleteContact(quint32 chatId)
{
    m_context.send({{QStringLiteral("action"), QStringLiteral("remove_contact")},
                    {QStringLiteral("chat_id"), qint64(chatId)}},
                   [this](const QJsonObject& reply) {
                       // True marks the removal as the user's own, so a handler such as
                       // ContactSync::onRemoveContact need not compare the reply's "removed_by_id"
                       // with the own id.
                       if (m_onRemoval)
                           m_onRemoval(reply, true);
                   });
}

void ContactActions::changeMute(quint32 chatId, bool muted)
{
    m_context.send({{QStringLiteral("action"), muted ? QStringLiteral("mute_contact") : QStringLiteral("unmute_contact")},
                    {QStringLiteral("chat_id"), qint64(chatId)}});
}

void ContactActions::sendCustomNickname(qint64 chatId, const QString& name)
{
    m_context.send({{QStringLiteral("action"), QStringLiteral("set_contact_name")},
                    {QStringLiteral("chat_id"), chatId},
                    {QStringLiteral("name"), textOrNull(name)}});
}

void ContactActions::sendDeleteTimerValue(quint32 chatId, quint32 seconds)
{
    m_context.send({{QStringLiteral("action"), QStringLiteral("set_messages_lifetime")},
                    {QStringLiteral("chat_id"), qint64(chatId)},
                    {QStringLiteral("messages_lifetime"),
                     seconds ? QJsonValue(qint64(seconds)) : QJsonValue(QJsonValue::Null)}});
}

void ContactActions::setNickname(const QString& name)
{
    m_context.send({{QStringLiteral("action"), QStringLiteral("set_nickname")},
                    {QStringLiteral("nickname"), textOrNull(name)}});
}

void ContactActions::sendUsersAllowedToDisplayImages()
{
    QJsonArray ids;
    const QHash<quint32, QWeakPointer<User>> users = m_context.directory.users();
    for (auto it = users.cbegin(); it != users.cend(); ++it) {
        // The strong reference is taken once and then tested, so the user cannot be destroyed
        // between the check and the read of its flag.
        const QSharedPointer<User> user = it.value().toStrongRef();
        if (user && user->isAllowImages())
            ids.append(qint64(it.key()));
    }
    // This is the whole list and not a change to it, so it is sent even when no user qualifies and
    // the array is empty.
    m_context.send({{QStringLiteral("action"), QStringLiteral("set_users_allowed_to_display_images_from")},
                    {QStringLiteral("user_ids"), ids}});
}

void ContactActions::trustUser(quint32 userId)
{
    const QSharedPointer<User> u = m_context.directory.user(userId);
    // Has to come before the signing secret is dereferenced below. An unknown user or a missing
    // secret ends the call without a request or a word to the caller.
    if (!u || !m_context.canSign())
        return;
    // The signature covers what fromHex makes of the stored key, not its text. An empty result
    // means there is no signature, and nothing is sent.
    const QString signature = Signatures::sign(Signatures::fromHex(u->getSigningKey()), *m_context.signingSecret);
    if (signature.isEmpty())
        return;
    m_context.send({{QStringLiteral("action"), QStringLiteral("trust_user")},
                    {QStringLiteral("user_id"), qint64(userId)},
                    {QStringLiteral("trust_signature"), signature}});
}
