#include "ui/chat/InputGate.h"

#include "model/Chat.h"
#include "model/User.h"
#include "ui/chat/CustomTextEdit.h"

InputGate::InputGate(CustomTextEdit* input)
    : m_input(input)
{
}

void InputGate::close(const QString& text)
{
    m_input->setPlaceholderText(text);
    m_input->lock();
}

void InputGate::open(const QString& text)
{
    if (!m_signedIn || !m_chat || m_chat->getStatus() != ChatStatus::Active)
        return;
    if (!m_chat->isGroup() && !partnerReady())
        return;
    m_input->setPlaceholderText(text);
    m_input->unlock();
    m_input->setReadOnly(false);
}

void InputGate::bar(const QString& text)
{
    m_input->setPlaceholderText(text);
    m_input->lock();
    m_input->setReadOnly(true);
}

bool InputGate::partnerReady() const
{
    const QSharedPointer<User> partner = m_chat->getParticipant(m_chat->getUserId());
    return !partner || (!partner->getSigningKey().isEmpty() && !partner->getKeys().isEmpty());
}
