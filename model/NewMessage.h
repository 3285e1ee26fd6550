#pragma once

#include <QByteArray>
#include <QString>

// The fields of a new message row. A name for each field and the usual value
// as its default: a caller sets only what differs.
struct NewMessage
{
    qint64 chatId = 0;
    QByteArray text;       // plaintext bytes
    qint64 date = 0;       // ms since the epoch
    int status = 0;        // Message::Status
    quint64 serverId = 0;  // 0: not known yet (the row sorts after the chat's newest)
    quint32 lifetime = 0;  // seconds, 0 for none
    float fileProgress = 0.0f;
    qint64 fromId = -1;
    QString filePath;
    bool system = false;   // system messages are always verified
    bool edited = false;
    bool verified = false;
};
