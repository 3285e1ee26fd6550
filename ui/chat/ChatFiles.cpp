/*
 * Connects file messages with the desktop, the chat and the page. A clicked link is sorted by its
 * target: it opens a conversation, goes to the desktop, or leads to a shown file message, whose
 * file is opened or whose transfer is started again. Signals of watched messages come back as
 * scripts that redraw the message's block. A finished transfer first gets its message filed under
 * the new id in the stream, and the page is updated after that.
 */
#include "ui/chat/ChatFiles.h"

#include "core/platform/FileManagerView.h"
#include "core/platform/UrlOpener.h"
#include "ui/chat/ChatFileSettings.h"
#include "ui/chat/ChatWebWidget.h"
#include "ui/chat/CustomTextEdit.h"
#include "ui/chat/FileDropSender.h"
#include "ui/chat/FileTransferScripts.h"
#include "ui/chat/LinkTarget.h"
#include "ui/chat/MessageStream.h"
#include "ui/main/MessageBoxes.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

ChatFiles::ChatFiles(ChatWebWidget* view, CustomTextEdit* input, MessageStream* stream, QWidget* window)
    : QObject(window)
    , m_view(view)
    , m_input(input)
    , m_stream(stream)
    , m_window(window)
    , m_drops(new FileDropSender(input, window))
    , m_fileManager(new FileManagerView(QDBusConnection::sessionBus(), this))
{
    connect(m_fileManager, &FileManagerView::folderNotOpened, this,
            [this](const QString& folder) { tellNotOpened(Target::Folder, folder); });
}

void ChatFiles::setChat(const QSharedPointer<Chat>& chat)
{
    m_chat = chat;
    m_drops->setChat(chat);
}

void ChatFiles::watch(QSharedPointer<Message> message)
{
    if (!message || !message->isFile())
        return;
    // Queued, the slots run from this object's event loop and not inside the message's own signal.
    // Unique, a message that is put on the page twice is still connected once; this works because
    // the slots are member functions, not lambdas.
    const auto flags = Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection);
    connect(message.data(), &Message::fileProgressChanged, this, &ChatFiles::fileMessageProgressChanged, flags);
    connect(message.data(), &Message::fileTransferFinished, this, &ChatFiles::fileTranserFinished, flags);
    connect(message.data(), &Message::fileTransferError, this, &ChatFiles::onFileTranserError, flags);
}

void ChatFiles::sendMimeData(const QMimeData* data, bool ownSource)
{
    if (data)
        m_drops->send(*data, ownSource);
}

void ChatFiles::onLinkClicked(const QUrl& url, quint64 messageId)
{
    const LinkTarget target = LinkTarget::of(url);
    switch (target.kind) {
    case LinkTarget::User:
        if (m_chat) {
            // A user who is not a participant of the current chat opens nothing.
            if (const QSharedPointer<User> user = m_chat->getParticipant(target.userId))
                emit openChatWithUser(user);
        }
        return;
    case LinkTarget::FileMessage:
        onFileLinkClicked(messageId);
        return;
    case LinkTarget::External:
        open(target.url, Target::Address);
        return;
    case LinkTarget::Refused:
        qDebug() << "link not opened, scheme" << url.scheme();
        return;
    }
}

void ChatFiles::onFileLinkClicked(quint64 messageId)
{
    const QSharedPointer<Message> message = m_stream->shownMessage(messageId);
    // Only a file message's own link reaches its file: a text that merely
    // holds a file address starts nothing.
    if (!message || !message->isFile()) {
        qDebug() << "unknown message";
        return;
    }
    const bool finished = message->isFileTransferFinished();
    // A voice message that is finished or has the Uploading status ends here: its file is not
    // handed to the desktop.
    if (message->isVoice() && (finished || message->getStatus() == Message::Uploading))
        return;
    // The file is checked on disk as well: a finished transfer whose file was since deleted or
    // moved goes on to the steps below and can be fetched again.
    if (finished && QFileInfo(message->getFilePath()).isFile()) {
        open(QUrl::fromLocalFile(message->getFilePath()), Target::File);
        return;
    }
    // A running transfer is not started twice, and nothing starts while the input box is locked or
    // no chat is set.
    if (message->isTransferring() || m_input->isLocked() || !m_chat)
        return;
    // The old error text is emptied before the new attempt, so the progress script below is built
    // from a message without it.
    message->setFileTranserError(QString(), true);
    if (message->getStatus() == Message::Uploading)
        m_chat->resendFile(message);
    else
        m_chat->downloadFile(message);
    m_view->runScript(FileTransferScripts::progress(*message));
}

void ChatFiles::open(const QUrl& url, Target target)
{
    // The address and its kind are captured by value, so the answer may arrive after this call has
    // returned.
    UrlOpener::openDetached(url, this, [this, url, target](bool opened) {
        if (!opened)
            tellNotOpened(target, url.isLocalFile() ? QDir::toNativeSeparators(url.toLocalFile())
                                                    : url.toString(QUrl::FullyEncoded));
    });
}

void ChatFiles::tellNotOpened(Target target, const QString& where)
{
    QString text;
    switch (target) {
    case Target::File:
        text = tr("No program on this computer could open the file. It is saved here:\n%0");
        break;
    case Target::Folder:
        text = tr("No program on this computer could open the folder:\n%0");
        break;
    case Target::Address:
        text = tr("No program on this computer could open the address:\n%0");
        break;
    }
    qDebug() << "nothing opened" << where;
    // File names and addresses come from other users: never markup.
    MessageBoxes::exec(m_window, QMessageBox::Information, tr("Cannot open"), text.arg(where), QMessageBox::Ok,
                       QMessageBox::NoButton, Qt::PlainText);
}

void ChatFiles::openFolder(const QString& location)
{
    QString path = location;
    if (path.startsWith(QLatin1String("file:///")))
        path = path.mid(7);
    m_fileManager->show(path, ChatFileSettings::downloadFolder());
}

// Works only inside a slot called by a message's signal; elsewhere, or when the message is gone
// before the queued call runs, it gives null and the slots do nothing.
Message* ChatFiles::sendingMessage() const { return qobject_cast<Message*>(sender()); }

void ChatFiles::fileMessageProgressChanged()
{
    if (Message* message = sendingMessage())
        m_view->runScript(FileTransferScripts::progress(*message));
}

void ChatFiles::fileTranserFinished(qulonglong oldId)
{
    Message* sent = sendingMessage();
    // The stream files the message under its new id first. The script then needs both: the old id
    // to find the block on the page, the message for its new state.
    const QSharedPointer<Message> message = sent ? m_stream->rekey(oldId) : QSharedPointer<Message>();
    if (!message)
        return;
    m_view->runScript(FileTransferScripts::finished(oldId, message));
    if (!message->getFileName().isEmpty()) {
        // With picture display switched off, a picture file falls through to the voice test and
        // gets no preview.
        if (message->getFileIcon().contains(QLatin1String("img")) && ChatFileSettings::showImages())
            emit imageFileFinished(message->getId(), message->getFilePath());
        else if (message->isVoice())
            m_view->runScript(FileTransferScripts::voice(*message));
    }
    message->setFileTranserError(QString(), true);
}

void ChatFiles::onFileTranserError(qulonglong id)
{
    Q_UNUSED(id)
    if (Message* message = sendingMessage()) {
        const QString script = FileTransferScripts::error(*message);
        if (!script.isEmpty())
            m_view->runScript(script);
    }
}
