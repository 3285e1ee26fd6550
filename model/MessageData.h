#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

// One message decrypted from a history page, ready to be stored.
struct MessageData
{
    quint32 chatId = 0;     // 0 marks an empty record that the store refuses
    QByteArray text;
    qint64 date = 0;        // ms since the epoch
    qint32 status = 0;      // Message::Status
    quint64 serverId = 0;
    quint32 lifetime = 0;   // seconds, 0 for none
    float fileProgress = 0.0f;
    quint32 fromId = 0;
    QString filePath;
    bool isSystem = false;
    bool isEdited = false;
    bool isVerified = false;
};

Q_DECLARE_METATYPE(MessageData)
