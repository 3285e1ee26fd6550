#pragma once

#include "core/SoundFile.h"

#include <QBuffer>
#include <QByteArray>
#include <QMediaPlayer>
#include <QObject>
#include <QString>

template <typename T> class QFutureWatcher;

// One short notification sound played from memory: the file is read once, so
// the sound plays again and again without touching the disk, even after the
// file was replaced or removed. The media player, a GStreamer pipeline, is
// made at the first play, and only when the process has a sound output.
// GUI thread only.
class Sound : public QObject
{
    Q_OBJECT
public:
    Sound();
    ~Sound() override;

    // Replaces the sound with the content of the file (a path or a ":/"
    // resource). A resource is read at once, a file on a worker thread
    // (ready() follows). A path that is not a regular file of at most
    // SoundFile::maxSize bytes leaves the object empty and returns false,
    // with the reason in errorString().
    bool loadFile(const QString& path);
    // Plays the loaded sound from its start (once read); does nothing while
    // empty.
    void play();

    // A sound is loaded or being read.
    bool isLoaded() const { return m_reading || !m_data.isNull(); }
    // The sound is in memory.
    bool isReady() const { return !m_data.isNull(); }
    QString errorString() const { return m_error; }
    // The last media status the player reported (QMediaPlayer::MediaStatus).
    int lastStatus() const { return m_lastStatus; }

signals:
    void ready();
    // The sound started playing from its start.
    void started();
    // The file could not be read; the object is empty.
    void failed(QString error);

private:
    void stop();
    void take(SoundFile::Result result);
    void onMediaStatusChanged(QMediaPlayer::MediaStatus status);

    QByteArray m_data;
    QBuffer m_buffer;
    QMediaPlayer* m_player = nullptr;
    QFutureWatcher<SoundFile::Result>* m_reading = nullptr;
    QString m_error;
    bool m_playWhenReady = false;
    int m_lastStatus = QMediaPlayer::UnknownMediaStatus;
};
