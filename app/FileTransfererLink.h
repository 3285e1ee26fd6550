#pragma once

#include "model/FileTransferLink.h"

#include <QPointer>

class FileTransferer;

// Connects chats to the file transfer service, which runs in the worker
// thread: uploads, downloads and cancels go there queued.
class FileTransfererLink : public FileTransferLink
{
public:
    explicit FileTransfererLink(FileTransferer* files);

    void connectChat(Chat& chat) override;

private:
    QPointer<FileTransferer> m_files;
};
