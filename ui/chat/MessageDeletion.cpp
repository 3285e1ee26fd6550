#include "ui/chat/MessageDeletion.h"

#include "ui/dialogs/CheckBoxDialog.h"
#include "ui/main/MessageBoxes.h"

#include <QPointer>
#include <QWidget>

MessageDeletion::MessageDeletion(QWidget* window)
    : QObject(window)
    , m_window(window)
{
}

bool MessageDeletion::offersEveryone(const Message& message, const QDateTime& now)
{
    return message.isMine() && message.getDate().secsTo(now) < 86400;
}

void MessageDeletion::run(const QSharedPointer<Message>& message, const QDateTime& now)
{
    if (!message)
        return;
    const quint64 serverId = message->getServerId(true);
    if (serverId == 0) {
        QMetaObject::invokeMethod(message.data(), "deleteMe", Qt::QueuedConnection);
        emit removeLocalMessage(message->getId());
        return;
    }
    if (!stillOnline())
        return;
    QPointer<CheckBoxDialog> dialog = new CheckBoxDialog(m_window);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    if (offersEveryone(*message, now)) {
        dialog->setText(tr("Delete message"));
        dialog->setCheckBoxText(tr("Delete message for all participants?"));
        dialog->setChecked(true);
    } else {
        dialog->setText(tr("This message will be removed only for you"));
        dialog->setCheckBoxVisible(false);
    }
    const int answer = dialog->exec();
    if (!dialog)
        return;
    const bool forEveryone = dialog->isChecked();
    dialog->deleteLater();
    // The connection may have gone while the question was open.
    if (answer == QDialog::Accepted && stillOnline())
        emit removeMessages({serverId}, forEveryone);
}

bool MessageDeletion::stillOnline()
{
    return MessageBoxes::stillOnline(
        m_window, !m_online || m_online(), tr("Delete message"),
        tr("Varno is offline: the message was not deleted. Delete it once Varno is online."));
}
