#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>

class PushRouter;

// The sticker configuration as the server pushes it.
class StickerRequests : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    void registerPushes(PushRouter& router);

signals:
    void stickersConfigured(QList<quint32> ids, uint lastTime);
    void stickersConfigReceived(QJsonObject jo);
};
