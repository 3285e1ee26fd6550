#include "ui/chat/ChatBridge.h"

#include <QEvent>

ChatBridge::ChatBridge(QObject* parent)
    : QObject(parent)
{
}

QString ChatBridge::getStickerPath(const QString& packId, const QString& stickerId)
{
    return stickerPath ? stickerPath(packId, stickerId) : QString();
}

bool ChatBridge::displayLinkImage(qlonglong messageId)
{
    return linkImagesAllowed && linkImagesAllowed(messageId);
}

QString ChatBridge::checkImage(const QString& url, qlonglong messageId, int linkNumber)
{
    return cachedLinkImage ? cachedLinkImage(url, messageId, linkNumber) : QString();
}

QString ChatBridge::playAudio(const QString& path, const QString& messageId, double fraction)
{
    bool ok = false;
    const qulonglong id = messageId.toULongLong(&ok);
    if (!ok)
        return tr("The voice message cannot be played");
    emit playRequested(path, id, qBound(0.0, fraction, 1.0));
    return playProblem ? playProblem() : QString();
}

void ChatBridge::seekAudio(double fraction) { emit seekRequested(qBound(0.0, fraction, 1.0)); }
void ChatBridge::pauseAudio() { emit pauseRequested(); }
void ChatBridge::stopAudio() { emit stopRequested(); }
bool ChatBridge::isPlaying() { return playing && playing(); }
bool ChatBridge::isStopped() { return !stopped || stopped(); }

void ChatBridge::onScrollPositionChanged(int newTop, int oldTop, int maxTop)
{
    emit scrolled(newTop, oldTop, maxTop);
}

bool ChatBridge::event(QEvent* event)
{
    if (event->type() == QEvent::DeferredDelete)
        return true;
    return QObject::event(event);
}
