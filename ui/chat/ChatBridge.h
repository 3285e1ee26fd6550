#pragma once

#include <QObject>
#include <QString>

#include <functional>

// The object the conversation page knows as "ChatWindow": only the calls the
// page's script makes, nothing else of the window. Questions are answered by
// the functions the window sets; the rest leaves as signals. The page cannot
// end it: its owner deletes it, a deleteLater() from the page is ignored.
class ChatBridge : public QObject
{
    Q_OBJECT
public:
    explicit ChatBridge(QObject* parent = nullptr);

    std::function<QString(const QString& packId, const QString& stickerId)> stickerPath;
    std::function<bool(qlonglong messageId)> linkImagesAllowed;
    std::function<QString(const QString& url, qlonglong messageId, int linkNumber)> cachedLinkImage;
    std::function<bool()> playing;
    std::function<bool()> stopped;
    // Why the message just asked for does not play (empty: it plays).
    std::function<QString()> playProblem;

public slots:
    QString getStickerPath(const QString& packId, const QString& stickerId);
    bool displayLinkImage(qlonglong messageId);
    QString checkImage(const QString& url, qlonglong messageId, int linkNumber);
    // Returns why nothing plays, empty when the message plays.
    QString playAudio(const QString& path, const QString& messageId, double fraction);
    void seekAudio(double fraction);
    void pauseAudio();
    void stopAudio();
    bool isPlaying();
    bool isStopped();
    void onScrollPositionChanged(int newTop, int oldTop, int maxTop);

protected:
    bool event(QEvent* event) override;

signals:
    void playRequested(QString path, qulonglong messageId, double fraction);
    void seekRequested(double fraction);
    void pauseRequested();
    void stopRequested();
    void scrolled(int newTop, int oldTop, int maxTop);
};
