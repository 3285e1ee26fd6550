#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>

#include <functional>

class PushRouter;
class RequestChannel;

// The sticker requests of the account and the sticker pushes: what comes
// back is handed on whole to the sticker manager through the two signals.
class StickerRequests : public QObject
{
    Q_OBJECT
public:
    // Where "get_stickers" reads the manager's two time stamps.
    struct Times
    {
        std::function<uint()> lastUpdated;
        std::function<uint()> lastConfigured;
    };

    StickerRequests(RequestChannel& channel, Times times, QObject* parent = nullptr);

    void registerPushes(PushRouter& router);
    // "get_stickers" with the two time stamps; its reply, an error included,
    // becomes stickersConfigReceived.
    void getStickers();
    // "configure_stickers"; its reply goes to the push dispatcher.
    void configureStickers(const QList<quint32>& ids);

signals:
    void stickersConfigured(QList<quint32> ids, uint lastTime);
    void stickersConfigReceived(QJsonObject jo);

private:
    RequestChannel& m_channel;
    Times m_times;
};
