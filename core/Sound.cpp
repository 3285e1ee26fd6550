#include "core/Sound.h"

#include <QDebug>
#include <QFile>
#include <QMediaContent>

Sound::Sound()
    : m_player(new QMediaPlayer(this))
{
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, &Sound::onMediaStatusChanged);
}

Sound::~Sound()
{
    m_player->stop();
    m_player->setMedia(QMediaContent());
    delete m_player;
}

void Sound::loadFile(const QString& path)
{
    m_player->stop();
    m_player->setMedia(QMediaContent());
    m_buffer.close();
    m_data = QByteArray();

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return;
    m_data = content.isNull() ? QByteArray("") : std::move(content);
    m_buffer.setData(m_data);
    m_buffer.open(QIODevice::ReadOnly);
    m_player->setMedia(QMediaContent(), &m_buffer);
}

void Sound::play()
{
    if (m_data.isNull())
        return;
    m_player->setPosition(0);
    if (!m_buffer.isOpen())
        m_buffer.open(QIODevice::ReadOnly);
    m_player->play();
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
