#include "protocol/MessagingService.h"

MessagingService::MessagingService(QObject* parent)
    : QObject(parent)
    , m_actions(m_context)
    , m_sender(m_context)
    , m_receiver(m_context)
    , m_contacts(m_context, m_reader, m_actions, m_receiver)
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
    connect(&m_contacts, &ContactSync::contatListRecived, this, &MessagingService::contatListRecived);
    connect(&m_contacts, &ContactSync::contactAdded, this, &MessagingService::contactAdded);
    connect(&m_userEvents, &UserEvents::myKeysUpdated, this, &MessagingService::myKeysUpdated);
    connect(&m_userEvents, &UserEvents::devicesUpdated, this, &MessagingService::devicesUpdated);
    connect(&m_userEvents, &UserEvents::nicknameUpdated, this, &MessagingService::nicknameUpdated);
    connect(&m_userEvents, &UserEvents::activityChanged, this, &MessagingService::activityChanged);
    connect(&m_userEvents, &UserEvents::replyUserList, this, &MessagingService::replyUserList);
}

void MessagingService::setTables(const MessagingTables& tables)
{
    m_context.tables = tables;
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
}
