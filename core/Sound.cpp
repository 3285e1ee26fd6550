/*
 * Loads a sound into memory and plays it from there. loadFile reads ":/" paths at once and others
 * on a pool thread; take() then puts the bytes under m_buffer, and play() gives that buffer to a
 * player made on first use. A play() during a read is remembered and carried out when the read
 * succeeds.
 */
#include "core/Sound.h"

#include "core/AudioOutput.h"

#include <QDebug>
#include <QFutureWatcher>
#include <QMediaContent>
#include <QtConcurrent>

#include <utility>

Sound::Sound() = default;

Sound::~Sound()
{
    stop();
    // The player reads the buffer: it goes first.
    delete m_player;
}

void Sound::stop()
{
    if (m_reading) {
        // The read finishes on its own; nobody takes its result.
        m_reading->disconnect(this);
        m_reading->deleteLater();
        m_reading = nullptr;
    }
    m_playWhenReady = false;
    // The player lets go of the buffer before it is closed and its bytes are dropped.
    if (m_player) {
        m_player->stop();
        m_player->setMedia(QMediaContent());
    }
    m_buffer.close();
    m_data = QByteArray();
}

bool Sound::loadFile(const QString& path)
{
    stop();
    m_error = SoundFile::check(path);
    if (!m_error.isEmpty())
        return false;
    // Ready on return, with no ready() signal; for other paths true only means that the read has
    // begun.
    if (path.startsWith(QLatin1String(":/"))) {
        take(SoundFile::read(path));
        return isReady();
    }
    m_reading = new QFutureWatcher<SoundFile::Result>(this);
    connect(m_reading, &QFutureWatcherBase::finished, this, [this] {
        const SoundFile::Result result = m_reading->result();
        // The watcher is sending this very signal, so it is deleted later. The pointer is cleared
        // now, or play() below would still see a read in progress.
        m_reading->deleteLater();
        m_reading = nullptr;
        take(result);
        if (isReady()) {
            emit ready();
            if (std::exchange(m_playWhenReady, false))
                play();
        } else {
            m_playWhenReady = false;
            emit failed(m_error);
        }
    });
    m_reading->setFuture(QtConcurrent::run(&SoundFile::read, path));
    return true;
}

void Sound::take(SoundFile::Result result)
{
    m_error = result.error;
    m_data = std::move(result.data);
    if (m_data.isNull())
        return;
    m_buffer.setData(m_data);
    m_buffer.open(QIODevice::ReadOnly);
}

void Sound::play()
{
    if (m_reading) {
        m_playWhenReady = true;
        return;
    }
    if (m_data.isNull() || !AudioOutput::available())
        return;
    if (!m_player) {
        m_player = new QMediaPlayer(this);
        connect(m_player, &QMediaPlayer::mediaStatusChanged, this, &Sound::onMediaStatusChanged);
    }
    if (!m_buffer.isOpen())
        m_buffer.open(QIODevice::ReadOnly);
    // Set once per loaded sound; a replay only rewinds, until stop() clears the media.
    if (m_player->media().isNull() && !m_player->mediaStream())
        m_player->setMedia(QMediaContent(), &m_buffer);
    m_player->setPosition(0);
    m_player->play();
    emit started();
}

void Sound::onMediaStatusChanged(QMediaPlayer::MediaStatus status)
{
    m_lastStatus = status;
    qDebug() << "Sound::onMediaStatusChanged" << int(status) << m_player->position();
    if (status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia) {
        m_player->stop();
        m_buffer.seek(0);
    }
}
