#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

// What a conversation window leaves behind when it closes.
struct ChatWindowInfo
{
    uint chatId = 0;
    QByteArray geometry;
    QByteArray splitterState;
    QByteArray stickerSplitterState;
    QString hkl;
    QString text;
    bool isOpen = false;
    bool isMinimized = false;
    bool hasFocus = false;
    qint64 lastTrustWarningTime = 0;
};

Q_DECLARE_METATYPE(ChatWindowInfo)
