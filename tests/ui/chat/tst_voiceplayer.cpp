#include "ui/chat/VoicePlayer.h"

#include "tests/support/SilentChild.h"
#include "tests/support/TestRegistry.h"
#include "ui/chat/ScriptCall.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <QtEndian>
#include "tests/support/Waits.h"

namespace {
// A mono 16-bit PCM WAV file of silence.
bool writeWav(const QString& path, int seconds)
{
    const quint32 rate = 8000;
    const quint32 bytes = rate * 2 * quint32(seconds);
    QByteArray wav;
    auto u32 = [&wav](quint32 v) { v = qToLittleEndian(v); wav.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&wav](quint16 v) { v = qToLittleEndian(v); wav.append(reinterpret_cast<const char*>(&v), 2); };
    wav.append("RIFF");
    u32(36 + bytes);
    wav.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    wav.append("data");
    u32(bytes);
    wav.append(QByteArray(int(bytes), '\0'));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(wav) == wav.size();
}

// The position and duration of a progress call of the page; -1, -1 for another statement.
QPair<qint64, qint64> progressOf(const QString& statement)
{
    static const QRegularExpression call(QStringLiteral("^audioProgressChangeHandler\\((\\d+), (\\d+)\\);$"));
    const QRegularExpressionMatch match = call.match(statement);
    return match.hasMatch() ? qMakePair(match.captured(1).toLongLong(), match.captured(2).toLongLong())
                            : qMakePair(qint64(-1), qint64(-1));
}

// The position and duration of the page's last progress call.
QPair<qint64, qint64> lastProgress(const QSignalSpy& scripts) { return progressOf(scripts.last().first().toString()); }
} // namespace

class TestVoicePlayer : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_short;
    QString m_long;

private slots:
    void initTestCase()
    {
        QVERIFY(qEnvironmentVariableIsSet("QT_GSTREAMER_PLAYBIN_AUDIOSINK") || qEnvironmentVariableIsSet("VARNO_VOICE_CHILD"));
        m_short = m_dir.filePath(QStringLiteral("short.wav"));
        m_long = m_dir.filePath(QStringLiteral("long.wav"));
        QVERIFY(writeWav(m_short, 1));
        QVERIFY(writeWav(m_long, 60));
    }

    void playsToTheEnd()
    {
        VoicePlayer voice;
        QSignalSpy scripts(&voice, &VoicePlayer::pageScript);
        QSignalSpy status(voice.player(), &QMediaPlayer::mediaStatusChanged);
        voice.playAudio(m_short, 5, 0.0);
        QCOMPARE(voice.currentId(), qulonglong(5));
        QTRY_VERIFY_WITH_TIMEOUT(status.contains(QList<QVariant>{QVariant::fromValue(QMediaPlayer::EndOfMedia)}), TestWait::kEvent);
        QTRY_VERIFY_WITH_TIMEOUT(voice.isStopped(), TestWait::kEvent);
        const auto end = lastProgress(scripts);
        QVERIFY2(end.second > 900 && end.first == end.second, qPrintable(scripts.last().first().toString()));
        QVERIFY(voice.player()->media().isNull());
    }

    // The page reads a position at or past the length as the end: a report with the length not
    // known yet ("0 of 0") would show the playing message as stopped.
    void progressCarriesTheLength()
    {
        VoicePlayer voice;
        QSignalSpy scripts(&voice, &VoicePlayer::pageScript);
        voice.playAudio(m_long, 3, 0.0);
        QTRY_VERIFY_WITH_TIMEOUT(voice.isStopped() && voice.player()->media().isNull(), TestWait::kEvent);
        QVERIFY(!scripts.isEmpty());
        for (const QList<QVariant>& call : scripts) {
            const auto report = progressOf(call.first().toString());
            QVERIFY2(report.first >= 0 && report.second > 0, qPrintable(call.first().toString()));
        }
    }

    // A file the player cannot read: the page is told the message stopped, and why.
    void unreadableFileStops()
    {
        const QString path = m_dir.filePath(QStringLiteral("broken.ogg"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
        file.close();
        VoicePlayer voice;
        QSignalSpy scripts(&voice, &VoicePlayer::pageScript);
        voice.playAudio(path, 9, 0.0);
        QTRY_VERIFY_WITH_TIMEOUT(!voice.problem().isEmpty(), TestWait::kEvent);
        QVERIFY(voice.isStopped());
        QCOMPARE(lastProgress(scripts), qMakePair(qint64(0), qint64(0)));
        QVERIFY(scripts.size() >= 2);
        QCOMPARE(scripts.at(scripts.size() - 2).first().toString(),
                 ScriptCall(QStringLiteral("voicePlayFailed")).text(voice.problem()).statement());
        // A message that plays clears the reason.
        voice.playAudio(m_short, 5, 0.0);
        QVERIFY(voice.problem().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(voice.isStopped() && voice.player()->media().isNull(), TestWait::kEvent);
    }

    // Without returning to the event loop, so the player cannot reach the end meanwhile.
    void pauseResumeAndSwitch()
    {
        VoicePlayer voice;
        voice.playAudio(m_long, 1, 0.5);
        QVERIFY(voice.isPlaying());
        voice.pauseAudio();
        QVERIFY(!voice.isPlaying());
        QVERIFY(!voice.isStopped());
        // Play on the paused message resumes it, whatever fraction the page passes.
        voice.playAudio(m_long, 1, 0.9);
        QVERIFY(voice.isPlaying());
        QCOMPARE(voice.player()->property("seek_to").toDouble(), 0.5);
        // Another message stops the first and starts at its own fraction once loaded.
        voice.playAudio(m_short, 2, 0.25);
        QCOMPARE(voice.currentId(), qulonglong(2));
        QCOMPARE(voice.player()->property("seek_to").toDouble(), 0.25);
        QCOMPARE(voice.player()->media().request().url(), QUrl::fromLocalFile(m_short));
        QTRY_VERIFY_WITH_TIMEOUT(voice.isStopped() && voice.player()->media().isNull(), TestWait::kEvent);
    }

    // Without a sound output a voice message is not handed to the media
    // player: the page shows it stopped at once and nothing warns about a
    // sound server. Runs this binary again without the test sink and with a
    // dead sound server.
    void quietWithoutSoundOutput()
    {
        int exitCode = 0;
        const QString output = runWithoutSoundOutput(QStringLiteral("TestVoicePlayer"),
                                                     QStringLiteral("playsWithoutSoundOutputChild"),
                                                     {{QStringLiteral("VARNO_VOICE_CHILD"), m_short}}, &exitCode);
        QVERIFY2(exitCode == 0, qPrintable(output));
        QVERIFY2(!output.contains(QLatin1String("warning: ")), qPrintable(output));
        QVERIFY2(output.contains(QLatin1String("sounds are off for this run")), qPrintable(output));
    }

    // The child of quietWithoutSoundOutput.
    void playsWithoutSoundOutputChild()
    {
        const QString path = qEnvironmentVariable("VARNO_VOICE_CHILD");
        if (path.isEmpty())
            QSKIP("runs as the child of quietWithoutSoundOutput");
        VoicePlayer voice;
        QSignalSpy scripts(&voice, &VoicePlayer::pageScript);
        voice.playAudio(path, 7, 0.0);
        QVERIFY(voice.isStopped());
        QVERIFY(voice.player()->media().isNull());
        QCOMPARE(scripts.size(), 2);
        QCOMPARE(scripts.first().first().toString(),
                 QStringLiteral("voicePlayFailed('No sound output: voice messages cannot be played');"));
        QCOMPARE(lastProgress(scripts), qMakePair(qint64(0), qint64(0)));
        QVERIFY(voice.problem().contains(QLatin1String("No sound output")));
        // Time for a sound server's warnings to come from a player's bus.
        QTest::qWait(1500);
        QVERIFY(voice.isStopped());
    }
};

VARNO_REGISTER_TEST(TestVoicePlayer)
#include "tst_voiceplayer.moc"
