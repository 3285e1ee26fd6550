/*
 * Forwards a chat's upload, download and cancel signals to the transfer service.
 */
#include "app/FileTransfererLink.h"

#include "model/Chat.h"
#include "transport/files/FileTransferer.h"

FileTransfererLink::FileTransfererLink(FileTransferer* files)
    : m_files(files)
{
}

void FileTransfererLink::connectChat(Chat& chat)
{
    // The service may be gone by the time a chat is connected; the chat then stays without these
    // connections.
    FileTransferer* files = m_files.data();
    if (!files)
        return;
    const auto queued = Qt::QueuedConnection;
    QObject::connect(&chat, &Chat::uploadFile, files, &FileTransferer::uploadFile, queued);
    QObject::connect(&chat, &Chat::downloadFileRequest, files, &FileTransferer::downloadFile, queued);
    QObject::connect(&chat, &Chat::cancleTransfer, files, &FileTransferer::cancle, queued);
}
