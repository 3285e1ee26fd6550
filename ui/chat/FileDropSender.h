#pragma once

#include "model/Chat.h"

#include <QObject>
#include <QSharedPointer>

class CustomTextEdit;
class QMimeData;
class QWidget;

// Sends what is dropped or pasted into a conversation window: files, files
// and stickers dragged from a page of this program, pasted pictures (saved
// into the download folder first); texts and web addresses only go into the
// input box. Files past 2 GB are refused with one message box per drop, and
// so is every file or picture while the input box is locked (offline, or the
// chat cannot be written to), saying why.
class FileDropSender : public QObject
{
    Q_OBJECT
public:
    FileDropSender(CustomTextEdit* input, QWidget* window);

    void setChat(const QSharedPointer<Chat>& chat) { m_chat = chat; }
    // `ownSource`: the data was dragged or copied inside this program.
    void send(const QMimeData& data, bool ownSource);

    // The first free "IMG.png", "IMG0.png", "IMG1.png", ... in the folder (a
    // folder of that name counts as taken: the picture could not be saved there).
    static QString freeImageName(const QString& folder);
    static QString tooLargeTitle();
    static QString tooLargeText();

signals:
    // A picture could not be saved for sending (nothing was sent).
    void imageNotSaved(QString path);

private:
    void sendImage(const QImage& image);
    // The refusal of a drop on a locked input box; `reason` is what the box shows.
    static QString lockedText(const QString& reason);

    CustomTextEdit* m_input;
    QWidget* m_window;
    QSharedPointer<Chat> m_chat;
};
