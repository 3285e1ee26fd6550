/*
 * Drives one QMediaPlayer for the voice messages of a page and reports back as script statements
 * sent through pageScript. A play request stores the message id and the start fraction as
 * properties on the player, loads the file and starts it. The jump to the start fraction waits
 * until a duration is known, which the player's signals tell. Both ways of ending, by reaching the
 * end or by failing, drop the media, so the next request for the same id loads the file again
 * instead of taking the resume path.
 */
#include "ui/chat/VoicePlayer.h"

#include "core/AudioOutput.h"
#include "ui/chat/ScriptCall.h"

#include <QDebug>
#include <QUrl>

namespace {
const char* const kCurrentId = "current_id";
const char* const kSeekTo = "seek_to";
} // namespace

VoicePlayer::VoicePlayer(QObject* parent)
    : QObject(parent)
    , m_player(new QMediaPlayer(this))
{
    // In milliseconds: one position signal every 50 ms gives the limit of twenty a second.
    m_player->setNotifyInterval(50);
    m_player->setProperty(kCurrentId, qulonglong(0));
    m_player->setProperty(kSeekTo, 0.0);
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, &VoicePlayer::onMediaStatusChanged);
    connect(m_player, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error), this, &VoicePlayer::onError);
    connect(m_player, &QMediaPlayer::positionChanged, this, &VoicePlayer::audioProgressChanged);
    connect(m_player, &QMediaPlayer::durationChanged, this, [this](qint64 duration) {
        // Zero is not stored, so the last real length survives a reset of the player's duration
        // and can still serve when the end is reported.
        if (duration > 0)
            m_lastDuration = duration;
        seekWhenKnown();
    });
}

// The id stays after the message has ended or failed; it tells which message was asked for last,
// not that it is playing.
qulonglong VoicePlayer::currentId() const { return m_player->property(kCurrentId).toULongLong(); }

bool VoicePlayer::isPlaying() const { return m_player->state() == QMediaPlayer::PlayingState; }

bool VoicePlayer::isStopped() const { return m_player->state() == QMediaPlayer::StoppedState; }

// pos is a fraction of the length from 0 to 1, not a time. It counts only when the file is loaded
// anew: a paused message goes on from where it was paused, whatever pos says.
void VoicePlayer::playAudio(const QString& path, qulonglong id, double pos)
{
    qDebug() << "VoicePlayer::playAudio" << id << pos;
    if (!AudioOutput::available()) {
        // The log said once that sounds are off.
        fail(tr("No sound output: voice messages cannot be played"));
        return;
    }
    // Cleared only past the output check, so a refused request keeps its reason in problem().
    m_problem.clear();
    const QMediaPlayer::MediaStatus status = m_player->mediaStatus();
    // An ended or unusable medium does not count as loaded even under the same id, so such a
    // message goes through the full load below.
    const bool loaded = status != QMediaPlayer::NoMedia && status != QMediaPlayer::InvalidMedia &&
                        status != QMediaPlayer::UnknownMediaStatus && status != QMediaPlayer::EndOfMedia;
    if (currentId() == id && loaded && !m_player->media().isNull()) {
        if (m_player->state() == QMediaPlayer::PausedState)
            m_player->play();
        // A request for the message that is already playing ends here and does not restart it.
        return;
    }
    m_player->setProperty(kCurrentId, id);
    m_player->setProperty(kSeekTo, qBound(0.0, pos, 1.0));
    m_player->stop();
    // The length of the previous message must not be reported as the end of this one.
    m_lastDuration = 0;
    m_player->setMedia(QUrl::fromLocalFile(path));
    // Set after setMedia, so that a duration signal sent while the media is being exchanged cannot
    // use up the jump meant for the new file.
    m_seekPending = true;
    m_player->play();
}

void VoicePlayer::onMediaStatusChanged(QMediaPlayer::MediaStatus status)
{
    qDebug() << "voice media status" << status << m_player->property(kSeekTo).toDouble();
    // Starts a file that finished loading while the player stood still. A paused player is not in
    // StoppedState and is left paused.
    if (status == QMediaPlayer::LoadedMedia && m_player->state() == QMediaPlayer::StoppedState &&
        !m_player->media().isNull()) {
        m_player->play();
        seekWhenKnown();
    } else if (status == QMediaPlayer::EndOfMedia) {
        // The length is taken before the media is dropped, because the player's own duration goes
        // with it; m_lastDuration fills in where the player already gives 0.
        const qint64 duration = m_player->duration() > 0 ? m_player->duration() : m_lastDuration;
        m_player->stop();
        m_player->setMedia(QMediaContent());
        // Equal numbers tell the page that the message is over: one of 8000 ms is reported as 8000
        // of 8000.
        report(duration, duration);
    }
}

void VoicePlayer::onError(QMediaPlayer::Error error)
{
    if (error == QMediaPlayer::NoError)
        return;
    // Read before the media is dropped, so that this change cannot touch the text.
    const QString reason = m_player->errorString();
    qDebug() << "voice player error" << error << reason;
    m_player->setMedia(QMediaContent());
    fail(reason.isEmpty() ? tr("The voice message cannot be played")
                          : tr("The voice message cannot be played: %0").arg(reason));
}

void VoicePlayer::fail(const QString& why)
{
    m_problem = why;
    // A jump still waiting belongs to the message that failed and must not be applied later.
    m_seekPending = false;
    m_player->stop();
    // The reason first: the page shows it under the message, then the stop.
    emit pageScript(ScriptCall(QStringLiteral("voicePlayFailed")).text(why).statement());
    report(0, 0);
}

// The length is known only once the stream has started: the start fraction waits for it.
void VoicePlayer::seekWhenKnown()
{
    if (!m_seekPending || m_player->duration() <= 0)
        return;
    // Cleared before the jump, so it happens once per loaded file; a later correction of the
    // duration would otherwise throw the listener back to the start fraction.
    m_seekPending = false;
    const double fraction = m_player->property(kSeekTo).toDouble();
    // With a fraction of 0.25 and a length of 8000 ms playback moves to 2000 ms. A fraction of 0
    // needs no jump.
    if (fraction > 0.0)
        m_player->setPosition(qint64(fraction * double(m_player->duration())));
}

// The page reads a position at or past the length as the end of the message, so nothing goes to it
// before the length is known: a first "0 of 0" would show a playing message as stopped.
void VoicePlayer::audioProgressChanged(qint64 position)
{
    const qint64 duration = m_player->duration();
    if (duration > 0)
        report(position, duration);
}

void VoicePlayer::report(qint64 position, qint64 duration)
{
    emit pageScript(ScriptCall(QStringLiteral("audioProgressChangeHandler")).number(position).number(duration).statement());
}

// The media and the id stay in place, which is what lets playAudio resume the same message.
void VoicePlayer::pauseAudio()
{
    qDebug() << "VoicePlayer::pauseAudio";
    m_player->pause();
}

void VoicePlayer::stopAudio()
{
    qDebug() << "VoicePlayer::stopAudio";
    m_player->stop();
}

void VoicePlayer::seekAudio(double pos)
{
    qDebug() << "VoicePlayer::seekAudio" << pos;
    // Without a known length a fraction cannot be turned into a time, so the request is dropped,
    // not kept for later. Values outside 0 to 1 are clamped to the ends.
    const qint64 duration = m_player->duration();
    if (duration > 0)
        m_player->setPosition(qint64(qBound(0.0, pos, 1.0) * double(duration)));
}
