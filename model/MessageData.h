#pragma once

#include <QByteArray>
#include <QMetaType>

// One message decrypted from a history page.
struct MessageData
{
    uint chatId = 0;
    QByteArray text;
    quint64 serverId = 0;
};

Q_DECLARE_METATYPE(MessageData)
