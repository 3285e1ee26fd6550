#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QMediaPlayer>
#include <QObject>
#include <QString>

// One short notification sound played from memory: the file is read once, so
// the sound plays again and again without touching the disk, even after the
// file was replaced or removed. GUI thread only.
class Sound : public QObject
{
    Q_OBJECT
public:
    Sound();
    ~Sound() override;

    // Replaces the sound with the content of the file (a path or a ":/"
    // resource). A file that cannot be read leaves the object empty.
    void loadFile(const QString& path);
    // Plays the loaded sound from its start; does nothing while empty.
    void play();

    bool isLoaded() const { return !m_data.isNull(); }
    // The last media status the player reported (QMediaPlayer::MediaStatus).
    int lastStatus() const { return m_lastStatus; }

private:
    void onMediaStatusChanged(QMediaPlayer::MediaStatus status);

    QByteArray m_data;
    QBuffer m_buffer;
    QMediaPlayer* m_player;
    int m_lastStatus = QMediaPlayer::UnknownMediaStatus;
};
