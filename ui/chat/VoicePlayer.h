#pragma once

#include <QMediaPlayer>
#include <QObject>

// Plays the voice messages of one conversation window, one at a time. The
// page asks to play (from a fraction of the length), pause, seek and stop; the
// playing position goes back to the page as "audioProgressChangeHandler(pos,
// duration);" at most twenty times a second. Play on the paused message
// resumes it where it stopped; play on another stops the first and starts the
// second at its fraction once it has loaded. Without a sound output (the
// same decision as for the program's other sounds), or when the player fails,
// nothing plays: the page is told why ("voicePlayFailed(text);", shown
// under the message) and that the message stopped ("0 of 0"), and problem()
// says why.
class VoicePlayer : public QObject
{
    Q_OBJECT
public:
    explicit VoicePlayer(QObject* parent = nullptr);

    QMediaPlayer* player() const { return m_player; }
    qulonglong currentId() const;
    // Playing and not paused.
    bool isPlaying() const;
    // Not playing; a paused player is not stopped.
    bool isStopped() const;
    // Why the last message asked for does not play; empty while it plays.
    QString problem() const { return m_problem; }

public slots:
    void playAudio(const QString& path, qulonglong id, double pos = 0.0);
    void pauseAudio();
    void stopAudio();
    void seekAudio(double pos);

signals:
    void pageScript(QString statement);

private:
    void onMediaStatusChanged(QMediaPlayer::MediaStatus status);
    void onError(QMediaPlayer::Error error);
    // Nothing plays: the page shows the message stopped.
    void fail(const QString& why);
    void audioProgressChanged(qint64 position);
    void report(qint64 position, qint64 duration);
    void seekWhenKnown();

    QMediaPlayer* m_player;
    qint64 m_lastDuration = 0;
    bool m_seekPending = false;
    QString m_problem;
};
