/*
 * Carries out the steps DropReader finds in a drop or paste: texts go to the input box, while
 * files, stickers and pictures go to the current chat. A picture takes a detour through sendImage,
 * which needs a file on disk to send. Refusals are shown in message boxes over the window.
 */
#include "ui/chat/FileDropSender.h"

#include "ui/chat/ChatFileSettings.h"
#include "ui/chat/CustomTextEdit.h"
#include "ui/chat/DropReader.h"
#include "ui/main/MessageBoxes.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMessageBox>
#include <QMimeData>

// The window is the QObject parent and so deletes this sender; the input box is only pointed to.
FileDropSender::FileDropSender(CustomTextEdit* input, QWidget* window)
    : QObject(window)
    , m_input(input)
    , m_window(window)
{
}

QString FileDropSender::tooLargeTitle() { return tr("File transfer error"); }

QString FileDropSender::tooLargeText() { return tr("Maximum file size is 2 GB"); }

// An empty reason leaves the bare sentence; otherwise the reason follows on a second line.
QString FileDropSender::lockedText(const QString& reason)
{
    const QString text = tr("Nothing was sent.");
    return reason.isEmpty() ? text : text + QLatin1Char('\n') + reason;
}

void FileDropSender::send(const QMimeData& data, bool ownSource)
{
    bool tooLarge = false;
    // The lock is read once, before the first step, and holds for the entire drop.
    for (const DropReader::Step& step : DropReader::read(data, m_input->isLocked(), ownSource)) {
        switch (step.kind) {
        case DropReader::AppendText:
            m_input->append(QString::fromUtf8(step.text));
            break;
        case DropReader::SendImage:
            sendImage(step.image);
            break;
        case DropReader::SendSticker:
            // Without a chat the sticker step is passed over silently, as the file steps are.
            if (m_chat)
                m_chat->sendTextAsync(step.text);
            break;
        case DropReader::SendExistingFile:
            if (m_chat)
                m_chat->sendExistingFileAsync(step.path, step.text);
            break;
        case DropReader::SendFile:
            m_window->activateWindow();
            if (m_chat)
                m_chat->sendFileAsync(step.path);
            break;
        case DropReader::TooLarge:
            m_window->activateWindow();
            // Only noted here, so that the other files of the drop are sent first and several
            // large ones share one box.
            tooLarge = true;
            break;
        case DropReader::Refused:
            m_window->activateWindow();
            MessageBoxes::exec(m_window, QMessageBox::Information, tooLargeTitle(),
                               lockedText(m_input->placeholderText()), QMessageBox::Ok);
            break;
        }
    }
    if (tooLarge)
        MessageBoxes::exec(m_window, QMessageBox::Information, tooLargeTitle(), tooLargeText(), QMessageBox::Ok);
}

void FileDropSender::sendImage(const QImage& image)
{
    const QString folder = ChatFileSettings::downloadFolder();
    // The folder may not exist yet, and saving would fail without it.
    QDir().mkpath(folder);
    const QString path = freeImageName(folder);
    // A null image is caught before anything is written. On failure the path goes out with the
    // signal and the chat gets nothing.
    if (image.isNull() || !image.save(path, "PNG")) {
        qDebug() << "pasted picture not saved";
        emit imageNotSaved(path);
        return;
    }
    if (m_chat)
        m_chat->sendFileAsync(path);
}

QString FileDropSender::freeImageName(const QString& folder)
{
    const QDir dir(folder);
    QString path = dir.filePath(QStringLiteral("IMG.png"));
    // With IMG.png and IMG0.png taken, n = 0 gives IMG0.png, which exists, and n = 1 gives
    // IMG1.png, which ends the loop.
    for (int n = 0; QFileInfo::exists(path); ++n)
        path = dir.filePath(QStringLiteral("IMG%1.png").arg(n));
    return path;
}
