#include "ui/chat/MessageHtml.h"

#include "ui/chat/ScriptCall.h"

#include <QCoreApplication>

QString MessageHtml::appendText(const Message& message, const QString& displayText, bool editing)
{
    const bool mine = message.isMine();
    return ScriptCall(QStringLiteral("appendTextMessage"))
        .text(displayText)
        .text(message.getDate().toString(QStringLiteral("hh:mm")))
        .number(message.getStatus())
        .flag(mine)
        .number(qint64(message.getId()))
        .flag(message.isSystem())
        .flag(mine && editing)
        .flag(message.isEdited())
        .flag(!needsWarning(message))
        .statement();
}

QString MessageHtml::setStatus(quint64 localId, Message::Status status)
{
    return ScriptCall(QStringLiteral("setMessageStatus")).number(qint64(localId)).number(status).statement();
}

QString MessageHtml::dateLine(const QDate& date)
{
    return ScriptCall(QStringLiteral("appendDateLine")).text(date.toString(QStringLiteral("dd-MM-yyyy"))).statement();
}

QString MessageHtml::userName(const QString& name, quint32 userId)
{
    return ScriptCall(QStringLiteral("appendUserName")).text(name).text(QString::number(userId)).statement();
}

QString MessageHtml::appendMessages(bool scrollDown)
{
    return ScriptCall(QStringLiteral("appendMessages")).flag(scrollDown).statement();
}

QString MessageHtml::tooltipTexts()
{
    return ScriptCall(QStringLiteral("setTooltipTexts"))
        .text(QCoreApplication::translate("MessageHtml",
                                          "Authenticity of this message is not guaranteed because it is not "
                                          "signed or has incorrect signature"))
        .text(QCoreApplication::translate("MessageHtml", "Error: message not sent"))
        .statement();
}

bool MessageHtml::needsWarning(const Message& message)
{
    return !message.isVerified() && !message.isMine() && !message.isSystem();
}
