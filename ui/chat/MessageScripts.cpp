/*
 * Each builder returns one script statement as a string and keeps no state, so a caller can
 * collect statements and run them later in order. Arguments reach the page function by position,
 * so a chain here must keep the order of that function's parameters. The text, file, date and name
 * builders only queue blocks in the page; a later appendMessages() or prependMessages() statement
 * moves them into the document. Calls that change one block name it by the message's local id, the
 * same number appendText() and appendFile() gave it.
 */
#include "ui/chat/MessageScripts.h"

#include "model/NameLength.h"
#include "ui/chat/FileTransferScripts.h"
#include "ui/chat/HtmlConstructor.h"
#include "ui/chat/ScriptCall.h"

#include <QCoreApplication>
#include <QFile>

#include <cmath>

namespace {
// A free function has no translation context of its own, so it is named here; tooltipTexts() looks
// its texts up under the same name.
QString tr(const char* text) { return QCoreApplication::translate("MessageScripts", text); }

int percent(float progress)
{
    // Converting NaN or infinity to int is undefined in C++, so both count as no progress.
    if (!std::isfinite(progress))
        return 0;
    // Clamped first, then cut to a whole number: 0.5 gives 50, 1.7 gives 100, -0.2 gives 0, and
    // 0.999 gives 99, so 100 appears only at the end.
    return int(qBound(0.0f, progress, 1.0f) * 100);
}
} // namespace

QString MessageScripts::appendText(const Message& message, const QString& displayText, bool editing)
{
    // Editing is passed on for own messages only. The last flag is the negation of needsWarning():
    // true here means no warning, while the flag of setEdited() is true when there is one.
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

QString MessageScripts::appendFile(const Message& message, const QString& imageUrl, const QString& linkToken)
{
    const Message::Status status = message.getStatus();
    const QString path = message.getFilePath();
    const QString error = message.getLastError();
    const bool uploading = status == Message::Uploading;
    // The player needs something to play: a finished transfer, or an own recording still uploading
    // whose file is on disk. Other voice messages are shown as plain file blocks.
    const bool voice = message.isVoice() &&
                       (message.isFileTransferFinished() || (uploading && !path.isEmpty() && QFile::exists(path)));
    // A transfer waiting for the connection shows its progress with the wait.
    const bool waiting = message.isTransferWaiting();
    // While waiting, the transferring flag is off and the hint carries the progress text;
    // otherwise the hint invites to retry an upload or to download. The waveform goes along for a
    // voice message even when the player flag is off.
    return ScriptCall(QStringLiteral("appendFileMessage"))
        .text(message.getFileName())
        .text(message.getDate().toString(QStringLiteral("hh:mm")))
        .number(status)
        .flag(message.isMine())
        .number(qint64(message.getId()))
        .flag(message.isTransferring() && !waiting)
        .text(waiting ? FileTransferScripts::progressText(message)
                      : uploading ? tr("Click to try again") : tr("Click to download"))
        .number(percent(message.getProgress()))
        .text(error)
        .text(linkToken) // never the text itself: it holds the file's key
        .text(message.getFileIcon())
        .text(path)
        .text(imageUrl)
        .flag(voice)
        .number(durationMs(message))
        .text(message.isVoice() ? QString::fromUtf8(HtmlConstructor::waveformSvg(message.getVolumePeaks()))
                                : QString())
        .text(error.isEmpty() ? QString() : error + QLatin1Char('\n') + tr("[Click to try again]"))
        .statement();
}

qint64 MessageScripts::durationMs(const Message& message)
{
    // The value is widened to 64 bits before the multiplication: 3000000 seconds become
    // 3000000000, which a 32-bit int cannot hold. A negative duration counts as 0.
    return qMax<qint64>(0, message.getDuration()) * 1000;
}

QString MessageScripts::setEdited(quint64 localId, const QString& text)
{
    return ScriptCall(QStringLiteral("setMessageEdited")).number(qint64(localId)).text(text).statement();
}

QString MessageScripts::setEdited(quint64 localId, const QString& text, bool warn)
{
    return ScriptCall(QStringLiteral("setMessageEdited")).number(qint64(localId)).text(text).flag(warn).statement();
}

QString MessageScripts::remove(quint64 localId)
{
    return ScriptCall(QStringLiteral("removeMessageFromDocument")).number(qint64(localId)).statement();
}

QString MessageScripts::removeUpTo(quint64 localId, bool inclusive)
{
    return ScriptCall(QStringLiteral("removeMessagesUpTo")).number(qint64(localId)).flag(inclusive).statement();
}

QString MessageScripts::dropAbove(quint64 localId)
{
    return ScriptCall(QStringLiteral("dropMessagesAbove")).number(qint64(localId)).statement();
}

QString MessageScripts::dropBelow(quint64 localId)
{
    return ScriptCall(QStringLiteral("dropMessagesBelow")).number(qint64(localId)).statement();
}

QString MessageScripts::setAtNewest(bool atNewest)
{
    return ScriptCall(QStringLiteral("setPageAtNewest")).flag(atNewest).statement();
}

QString MessageScripts::prependMessages() { return QStringLiteral("prependMessages();"); }

QString MessageScripts::setStatus(quint64 localId, Message::Status status)
{
    return ScriptCall(QStringLiteral("setMessageStatus")).number(qint64(localId)).number(status).statement();
}

QString MessageScripts::dateLine(const QDate& date)
{
    return ScriptCall(QStringLiteral("appendDateLine")).text(date.toString(QStringLiteral("dd-MM-yyyy"))).statement();
}

QString MessageScripts::userName(const QString& name, quint32 userId)
{
    return ScriptCall(QStringLiteral("appendUserName")).text(NameLength::cut(name)).text(QString::number(userId))
        .statement();
}

QString MessageScripts::appendMessages(bool scrollDown)
{
    return ScriptCall(QStringLiteral("appendMessages")).flag(scrollDown).statement();
}

QString MessageScripts::tooltipTexts()
{
    return ScriptCall(QStringLiteral("setTooltipTexts"))
        .text(QCoreApplication::translate("MessageScripts",
                                          "Authenticity of this message is not guaranteed because it is not "
                                          "signed or has incorrect signature"))
        .text(QCoreApplication::translate("MessageScripts", "Error: message not sent"))
        .statement();
}

bool MessageScripts::needsWarning(const Message& message)
{
    // Own messages and system events are exempt even when they are not verified.
    return !message.isVerified() && !message.isMine() && !message.isSystem();
}
