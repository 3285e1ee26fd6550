/*
 * Assembles the messaging parts around one shared context and forwards to them. Replies to contact
 * actions reach the contact list through the handlers set in the constructor, since the actions
 * are built before the list and do not know it. Storage arrives later, through setTables.
 */
#include "protocol/MessagingService.h"

MessagingService::MessagingService(QObject* parent)
    : QObject(parent)
    , m_actions(m_context)
    , m_sender(m_context)
    , m_receiver(m_context)
    , m_contacts(m_context, m_reader, m_actions, m_receiver, m_sender)
    , m_userEvents(m_context, m_reader)
{
    m_actions.setChatHandler([this](const QJsonObject& reply, const ContactActions::Participants& participants) {
        m_contacts.onChatReply(reply, participants);
    });
    m_actions.setParticipantsHandler(
        [this](const QJsonObject& reply, const ContactActions::Participants& participants) {
            m_contacts.onAddParticipants(reply, participants);
        });
    m_actions.setRemovalHandler(
        [this](const QJsonObject& reply, bool removedByMe) { m_contacts.onRemoveContact(reply, removedByMe); });
}

void MessagingService::setTables(const MessagingTables& tables)
{
    m_context.tables = tables;
    // The reader is built from the contacts table, so it has to be renewed whenever the tables
    // change.
    m_reader = ParticipantReader(tables.contacts);
}

void MessagingService::registerPushes(PushRouter& router)
{
    m_receiver.registerPushes(router);
    m_contacts.registerPushes(router);
    m_userEvents.registerPushes(router);
}

void MessagingService::clear()
{
    m_context.directory.clear();
    m_receiver.keyCache().clear();
    // Log-out also settles what was still owed on the connection, just as a lost connection does.
    connectionLost();
}

void MessagingService::connectionLost()
{
    m_receiver.events().connectionLost();
    m_sender.connectionChanged();
    m_receiver.reports().connectionLost();
}
