#include "ui/chat/MessageComposer.h"

#include "model/User.h"
#include "ui/chat/CustomTextEdit.h"
#include "ui/chat/ScriptCall.h"
#include "ui/main/MessageBoxes.h"

#include <QDebug>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTextCursor>
#include <QTextDocumentFragment>

namespace {
QString editingStatement(quint64 localId, bool on)
{
    return ScriptCall(QStringLiteral("setMessageEditing")).number(qint64(localId)).flag(on).statement();
}
} // namespace

MessageComposer::MessageComposer(CustomTextEdit* input, QObject* parent)
    : QObject(parent)
    , m_input(input)
{
    connect(m_input, &QTextEdit::textChanged, this, [this] {
        if (m_input->isEditing() && m_input->toPlainText().isEmpty())
            stopEditing();
    });
    connect(m_input, &CustomTextEdit::insertFiltered, this, &MessageComposer::warnKeyInserted);
}

void MessageComposer::refuseDialogueKeys()
{
    if (!m_chat)
        return;
    QMap<QString, uint> keys;
    if (!m_chat->isGroup()) {
        if (const QSharedPointer<User> partner = m_chat->getParticipant(m_chat->getUserId()))
            keys.insert(partner->getDialogueKey(), partner->getId());
    } else {
        for (const QSharedPointer<User>& user : m_chat->getParticipants()) {
            const QString key = user ? user->getDialogueKey() : QString();
            if (!key.isEmpty())
                keys.insert(key, user->getId());
        }
    }
    m_input->setInsertFilter(keys);
}

bool MessageComposer::handleKey(const QKeyEvent& key, const Shown& shown)
{
    const bool enter = key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
    if (enter && (key.modifiers() & (Qt::ControlModifier | Qt::ShiftModifier))) {
        insertLineBreak();
        return true;
    }
    if (enter) {
        if (!m_input->isLocked())
            send();
        return true;
    }
    if (key.key() != Qt::Key_Up || m_input->isEditing() || !m_input->toPlainText().isEmpty())
        return false;
    for (auto it = shown.cend(); it != shown.cbegin();) {
        --it;
        const QSharedPointer<Message>& message = it.value();
        if (message && message->isMine() && !message->isFile() && !message->isSystem()) {
            startEditing(message);
            return true;
        }
    }
    return false;
}

void MessageComposer::insertLineBreak()
{
    QTextCursor cursor = m_input->textCursor();
    m_input->insertPlainText(QStringLiteral("\n"));
    if (cursor.position() == m_input->toPlainText().length()) {
        cursor.movePosition(QTextCursor::End);
        m_input->setTextCursor(cursor);
    }
}

void MessageComposer::send()
{
    if (!m_chat || m_input->toPlainText().trimmed().isEmpty()) {
        stopEditing();
        m_input->clear();
        return;
    }
    emit aboutToSend();
    const QByteArray text = plainTextFromHtml(m_input->toHtml()).toUtf8();
    if (m_input->isEditing()) {
        const QSharedPointer<Chat> chat = m_chat;
        const QSharedPointer<Message> message = m_input->editingMessage();
        // The chat lives in the worker thread; the edit is not waited for.
        QMetaObject::invokeMethod(chat.data(), [chat, text, message] { chat->editMessage(text, message); },
                                  Qt::QueuedConnection);
    } else if (!m_chat->sendTextAsync(text)) {
        return;
    }
    qDebug("Enter pressed. Received a message.");
    stopEditing();
    m_input->clear();
}

void MessageComposer::startEditing(const QSharedPointer<Message>& message)
{
    stopEditing();
    if (!message || !message->isMine() || message->isSystem())
        return;
    m_input->setPlainText(QString::fromUtf8(message->getText()));
    m_input->setEditingMessage(message);
    m_input->setFocus(Qt::OtherFocusReason);
    m_input->moveCursor(QTextCursor::End);
    emit pageScript(editingStatement(message->getId(), true));
}

void MessageComposer::stopEditing()
{
    if (!m_input->isEditing())
        return;
    const quint64 localId = m_input->editingMessage()->getId();
    m_input->setEditMode(false);
    emit pageScript(editingStatement(localId, false));
}

void MessageComposer::restoreText(const QString& text, const QSharedPointer<Message>& editing)
{
    if (editing)
        startEditing(editing);
    m_input->setText(text);
    m_input->moveCursor(QTextCursor::End);
}

void MessageComposer::quote(const Message& message)
{
    stopEditing();
    // Plain text: a name or text that looks like markup stays as written.
    m_input->setPlainText(quoteText(message, senderName(quint32(message.getFromId()))));
    m_input->moveCursor(QTextCursor::End);
    m_input->setFocus(Qt::OtherFocusReason);
}

QString MessageComposer::senderName(quint32 userId) const
{
    if (userId == User::getMyId())
        return QString();
    if (m_chat) {
        if (const QSharedPointer<User> user = m_chat->getParticipant(userId))
            return user->getName();
        if (const QSharedPointer<User> former = m_chat->getFormerParticipants().value(userId))
            return former->getName();
    }
    return QStringLiteral("User %0").arg(userId);
}

QString MessageComposer::quoteText(const Message& message, const QString& name)
{
    const QString quoted = message.isFile() ? message.getFileName() : QString::fromUtf8(message.getText());
    // Concatenated, not filled in: a "%1" in a name or a text stays as written.
    return QLatin1Char('(') + message.getDate().toString(QStringLiteral("dd-MM-yy hh:mm")) + QStringLiteral(") ")
           + name + QStringLiteral(":\n>") + quoted + QLatin1Char('\n');
}

QString MessageComposer::plainTextFromHtml(const QString& html)
{
    return QTextDocumentFragment::fromHtml(html).toPlainText();
}

void MessageComposer::editFrom(const QVariant& data)
{
    const QSharedPointer<Message> message = data.value<QSharedPointer<Message>>();
    if (message && !message->isFile() && message->getServerId(true) != 0)
        startEditing(message);
}

void MessageComposer::quoteFrom(const QVariant& data)
{
    if (const QSharedPointer<Message> message = data.value<QSharedPointer<Message>>())
        quote(*message);
}

bool MessageComposer::sendSticker(const QString& code)
{
    if (code.isEmpty() || m_input->isLocked() || !m_chat)
        return false;
    return m_chat->sendTextAsync(plainTextFromHtml(code).toUtf8());
}

void MessageComposer::warnKeyInserted()
{
    MessageBoxes::exec(m_input->window(), QMessageBox::Warning, tr("Warning"),
                       tr("Looks like you are trying to send the public key via Varno.\nDo not do it! Use third "
                          "party communication channel (another messenger, a phone call).\nOtherwise security will "
                          "not be guarenteed"),
                       QMessageBox::Ok, QMessageBox::NoButton);
}
