/*
 * Builds the script statements that show a file or voice message's transfer state on the page, and
 * leaves running them to the caller. The order of the arguments must match the page's functions.
 */
#include "ui/chat/FileTransferScripts.h"

#include "ui/chat/FileLinkTokens.h"
#include "ui/chat/HtmlConstructor.h"
#include "ui/chat/MessageScripts.h"
#include "ui/chat/ScriptCall.h"

#include <QCoreApplication>

int FileTransferScripts::percent(const Message& message)
{
    // Clamped, then truncated: 0.999 gives 99 and 1.2 gives 100, so 100 appears only at full
    // progress.
    return int(qBound(0.0f, message.getProgress(), 1.0f) * 100.0f);
}

QString FileTransferScripts::progressText(const Message& message)
{
    const QString shown = QStringLiteral("%1%").arg(percent(message));
    if (!message.isTransferWaiting())
        return shown;
    // Half done and waiting reads "50%, waiting for the connection". The text is looked up under
    // "ChatWindow", so its translations must stay in that context.
    return shown + QStringLiteral(", ")
        + QCoreApplication::translate("ChatWindow", "waiting for the connection");
}

QString FileTransferScripts::progress(const Message& message)
{
    return ScriptCall(QStringLiteral("updateFileProgress"))
        .number(qint64(message.getId()))
        .text(progressText(message))
        .statement();
}

// Passes both the old and the new id, and a token where the message's text would otherwise be
// needed.
QString FileTransferScripts::finished(quint64 oldId, const QSharedPointer<Message>& message)
{
    return ScriptCall(QStringLiteral("updateFileMessageData"))
        .number(qint64(oldId))
        .number(qint64(message->getId()))
        .text(message->getFilePath())
        .text(FileLinkTokens::issue(message))
        .number(100)
        .statement();
}

QString FileTransferScripts::error(const Message& message)
{
    // A finished transfer has no error to show, so callers must expect an empty string.
    if (message.isFileTransferFinished())
        return QString();
    const QString text =
        message.getLastError() + QLatin1Char('\n') + QCoreApplication::translate("ChatWindow", "[Click to try again]");
    return ScriptCall(QStringLiteral("onFileError")).number(qint64(message.getId())).text(text).statement();
}

QString FileTransferScripts::voice(const Message& message)
{
    return ScriptCall(QStringLiteral("setVoiceMessage"))
        .number(qint64(message.getId()))
        .number(MessageScripts::durationMs(message))
        .text(QString::fromUtf8(HtmlConstructor::waveformSvg(message.getVolumePeaks())))
        .text(message.getFilePath())
        .statement();
}
