#include "core/Sound.h"

#include "tests/support/TestRegistry.h"

#include <QFile>
#include <QMediaPlayer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// The tests play through GStreamer's fakesink (QT_GSTREAMER_PLAYBIN_AUDIOSINK,
// set for every test binary): no sound card is needed.
class TestSound : public QObject
{
    Q_OBJECT

    static QMediaPlayer* playerOf(Sound& sound) { return sound.findChild<QMediaPlayer*>(); }

    // Plays and waits until the player reports the end (or the failure) of the media.
    static bool playTo(Sound& sound, QMediaPlayer::MediaStatus expected)
    {
        QSignalSpy spy(playerOf(sound), &QMediaPlayer::mediaStatusChanged);
        sound.play();
        for (int round = 0; round < 50 && sound.lastStatus() != expected; ++round)
            spy.wait(200);
        return sound.lastStatus() == expected && playerOf(sound)->state() == QMediaPlayer::StoppedState;
    }

    static bool writeFile(const QString& path, const QByteArray& content)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
    }

    static QByteArray resource(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(qEnvironmentVariableIsSet("QT_GSTREAMER_PLAYBIN_AUDIOSINK"));
    }

    void builtInSoundsArePresent_data()
    {
        QTest::addColumn<QString>("path");
        for (const char* name : {"message_received", "message_sent", "user_added", "file_incoming",
                                 "file_complete", "welcome"})
            QTest::newRow(name) << QStringLiteral(":/sounds/%1.wav").arg(QLatin1String(name));
    }
    void builtInSoundsArePresent()
    {
        QFETCH(QString, path);
        QVERIFY(resource(path).startsWith("RIFF"));
    }

    void emptySoundPlaysNothing_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("never loaded") << QString();
        QTest::newRow("missing file") << QStringLiteral("/nonexistent/sound.wav");
    }
    void emptySoundPlaysNothing()
    {
        QFETCH(QString, path);
        Sound sound;
        if (!path.isEmpty())
            sound.loadFile(path);
        QVERIFY(!sound.isLoaded());
        sound.play();
        QCOMPARE(playerOf(sound)->state(), QMediaPlayer::StoppedState);
        QCOMPARE(playerOf(sound)->mediaStatus(), QMediaPlayer::NoMedia);
    }

    // The sound comes from memory: what happens to its file after loading
    // changes nothing, and it plays again after each end.
    void playsFromMemoryAgainAndAgain_data()
    {
        QTest::addColumn<QString>("afterLoad");
        QTest::newRow("file kept") << "keep";
        QTest::newRow("file removed") << "remove";
        QTest::newRow("file replaced by junk") << "junk";
    }
    void playsFromMemoryAgainAndAgain()
    {
        QFETCH(QString, afterLoad);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sound.wav"));
        QVERIFY(writeFile(path, resource(QStringLiteral(":/sounds/message_sent.wav"))));
        Sound sound;
        sound.loadFile(path);
        QVERIFY(sound.isLoaded());
        if (afterLoad == "remove")
            QVERIFY(QFile::remove(path));
        else if (afterLoad == "junk")
            QVERIFY(writeFile(path, QByteArray(4096, 'x')));
        for (int round = 0; round < 3; ++round)
            QVERIFY2(playTo(sound, QMediaPlayer::EndOfMedia), qPrintable(QString::number(round)));
    }

    void undecodableSoundStopsAndTriesAgain()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("broken.wav"));
        QVERIFY(writeFile(path, QByteArray("RIFF") + QByteArray(300, '\x7f')));
        Sound sound;
        sound.loadFile(path);
        QVERIFY(sound.isLoaded());
        QVERIFY(playTo(sound, QMediaPlayer::InvalidMedia));
        QVERIFY(playTo(sound, QMediaPlayer::InvalidMedia));
    }

    void loadingWhilePlayingReplacesTheSound()
    {
        Sound sound;
        sound.loadFile(QStringLiteral(":/sounds/welcome.wav"));
        sound.play();
        sound.loadFile(QStringLiteral(":/sounds/message_sent.wav"));
        QCOMPARE(playerOf(sound)->state(), QMediaPlayer::StoppedState);
        QVERIFY(playTo(sound, QMediaPlayer::EndOfMedia));
        // A failed load empties the object.
        sound.loadFile(QStringLiteral("/nonexistent/other.wav"));
        QVERIFY(!sound.isLoaded());
    }
};

VARNO_REGISTER_TEST(TestSound)
#include "tst_sound.moc"
