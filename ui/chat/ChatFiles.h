#pragma once

#include "model/Chat.h"
#include "model/Message.h"
#include "model/User.h"

#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QUrl>

class ChatWebWidget;
class FileDropSender;
class FileManagerView;
class CustomTextEdit;
class MessageStream;
#include <QMimeData>
class QWidget;

// The file side of a conversation window: drops and pastes, clicks on the
// page's links (open or retry a file, open a sender's conversation, open a web
// or mail address), showing a file in its folder, and the transfers of shown
// file messages mirrored on the page. Works on the window's map of shown
// messages (the window's message stream), which keeps a finished transfer's
// message shown under its new id.
class ChatFiles : public QObject
{
    Q_OBJECT
public:
    ChatFiles(ChatWebWidget* view, CustomTextEdit* input, MessageStream* stream, QWidget* window);

    void setChat(const QSharedPointer<Chat>& chat);
    FileDropSender* drops() const { return m_drops; }
    FileManagerView* fileManager() const { return m_fileManager; }
public slots:
    // Follows the transfer of a file message put on the page.
    void watch(QSharedPointer<Message> message);
    void sendMimeData(const QMimeData* data, bool ownSource);
    // `messageId`: the message block under the mouse, 0 for none.
    void onLinkClicked(const QUrl& url, quint64 messageId);
    // `location`: a file's path, "file:///" in front or not.
    void openFolder(const QString& location);
    void fileMessageProgressChanged();
    void fileTranserFinished(qulonglong oldId);
    void onFileTranserError(qulonglong id);

signals:
    void openChatWithUser(QSharedPointer<User> user);
    // A finished picture file that the page may show as a preview.
    void imageFileFinished(quint64 localId, QString path);

private:
    enum class Target { File, Folder, Address };
    // Hands the address to the desktop; when nothing takes it, a box says so
    // and names the file, folder or address.
    void open(const QUrl& url, Target target);
    void tellNotOpened(Target target, const QString& where);
    void onFileLinkClicked(quint64 messageId);
    Message* sendingMessage() const;

    ChatWebWidget* m_view;
    CustomTextEdit* m_input;
    MessageStream* m_stream;
    QWidget* m_window;
    FileDropSender* m_drops;
    FileManagerView* m_fileManager;
    QSharedPointer<Chat> m_chat;
};
