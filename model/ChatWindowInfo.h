/*
 * Carries the state a conversation window leaves behind as one plain value, registered as a
 * metatype so that it can travel in a QVariant.
 */
#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>

class Message;

// What a conversation window leaves behind when it closes.
struct ChatWindowInfo
{
    qint64 lastTrustWarningTime = 0;
    bool isOpen = false;
    bool isMinimized = false;
    bool hasFocus = false;
    QSharedPointer<Message> editingMessage;
    QByteArray geometry;
    QByteArray splitterState;
    QString text;
    QByteArray stickerSplitterState;
    quint32 hkl = 0;
};

Q_DECLARE_METATYPE(ChatWindowInfo)
