#pragma once

class Chat;

// The model's link to the file transfer service: a chat connects its upload,
// download and cancel requests to the service when it is made. Nothing is
// connected while no service is bound (unit tests, or before start-up).
class FileTransferLink
{
public:
    virtual ~FileTransferLink() = default;

    virtual void connectChat(Chat& chat) = 0;
};
