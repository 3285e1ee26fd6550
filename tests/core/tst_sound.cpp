/*
 * Tests loading and playing through Sound, the file checks of SoundFile and the choice of output
 * by AudioOutput::probe. The playing cases load a resource or a temporary file, wait until it is
 * in memory, play it and wait for the status the player ends with. A QMediaPlayer child under the
 * Sound is the sign that a pipeline was made. The probe cases build a runtime folder, a socket and
 * a device folder and point the environment at them for one row. The case without any output runs
 * this binary again as a child process, which VARNO_SOUND_CHILD lets into its test.
 */
#include "core/Sound.h"

#include "core/AudioOutput.h"
#include "tests/support/SilentChild.h"
#include "tests/support/TestRegistry.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QMediaPlayer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include "tests/support/Waits.h"

namespace {
// Sets environment variables (an empty value removes one) and puts them back.
class EnvironmentChange
{
public:
    // Names are kept as bare pointers, so they must outlive the object, as string literals do.
    // Each name may be listed once only: values are put back in list order, so a second entry for
    // the same name would bring back the first entry's change.
    EnvironmentChange(std::initializer_list<std::pair<const char*, QByteArray>> changes)
    {
        for (const auto& [name, value] : changes) {
            // qgetenv() gives an empty array both for an unset variable and for one set to
            // nothing, so wasSet is kept to tell them apart. The old state has to be saved before
            // the change below.
            m_saved.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
            if (value.isEmpty())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }
    ~EnvironmentChange()
    {
        for (const Saved& saved : m_saved) {
            if (saved.wasSet)
                qputenv(saved.name, saved.value);
            else
                qunsetenv(saved.name);
        }
    }

private:
    struct Saved
    {
        const char* name;
        bool wasSet;
        QByteArray value;
    };
    std::vector<Saved> m_saved;
};
} // namespace

// The tests play through GStreamer's fakesink (QT_GSTREAMER_PLAYBIN_AUDIOSINK,
// set for every test binary): no sound card is needed.
class TestSound : public QObject
{
    Q_OBJECT

    static QMediaPlayer* playerOf(Sound& sound) { return sound.findChild<QMediaPlayer*>(); }

    // Waits until a file being read is in memory.
    static bool waitReady(Sound& sound)
    {
        // The spy is in place before isReady() is asked, which leaves no gap for the signal to
        // pass unseen.
        QSignalSpy ready(&sound, &Sound::ready);
        return sound.isReady() || TestWait::forSignals(ready);
    }

    // Plays and waits until the player reports the end (or the failure) of the media.
    static bool playTo(Sound& sound, QMediaPlayer::MediaStatus expected)
    {
        if (!waitReady(sound))
            return false;
        sound.play();
        // The player may not exist before the first play(), so the spy can only be made here. The
        // status may have been reached already by then, which is why the loop tests lastStatus()
        // and uses the spy just to wake early from its 200 ms waits.
        QSignalSpy spy(playerOf(sound), &QMediaPlayer::mediaStatusChanged);
        const QDeadlineTimer deadline(TestWait::kEvent);
        while (sound.lastStatus() != expected && !deadline.hasExpired())
            spy.wait(200);
        return sound.lastStatus() == expected && playerOf(sound)->state() == QMediaPlayer::StoppedState;
    }

    static bool writeFile(const QString& path, const QByteArray& content)
    {
        QFile f(path);
        // A short write counts as a failure too. Whatever is still buffered is flushed when f is
        // destroyed on return, before the caller loads the file.
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
    }

    static QByteArray resource(const QString& path)
    {
        QFile f(path);
        // A resource that cannot be opened gives an empty array, which then fails the "RIFF" check
        // in builtInSoundsArePresent().
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        // A normal run needs the test sink, or it would play on real hardware. The child started
        // by quietWithoutSoundOutput() runs without that sink and is known by its own variable.
        QVERIFY(qEnvironmentVariableIsSet("QT_GSTREAMER_PLAYBIN_AUDIOSINK")
                || qEnvironmentVariableIsSet("VARNO_SOUND_CHILD"));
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
        // An empty path stands for the row in which loadFile() is not called at all.
        if (!path.isEmpty())
            sound.loadFile(path);
        QVERIFY(!sound.isLoaded());
        sound.play();
        QVERIFY(!playerOf(sound));   // no pipeline is ever made for nothing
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
        QVERIFY(sound.loadFile(path));
        QVERIFY(sound.isLoaded());
        // The file has to be in memory before it is removed or overwritten below, or the change
        // could reach the read itself.
        QVERIFY(waitReady(sound));
        if (afterLoad == "remove")
            QVERIFY(QFile::remove(path));
        else if (afterLoad == "junk")
            QVERIFY(writeFile(path, QByteArray(4096, 'x')));
        // The second and third rounds start from a player that has already reached the end of the
        // sound once.
        for (int round = 0; round < 3; ++round)
            QVERIFY2(playTo(sound, QMediaPlayer::EndOfMedia), qPrintable(QString::number(round)));
    }

    void undecodableSoundStopsAndTriesAgain()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("broken.wav"));
        // Four bytes of a real header and 300 bytes of junk: enough to count as loaded, while the
        // failure shows only when the player tries to decode it.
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
        // Checked straight after the load, with no wait between: loadFile() itself has to stop the
        // player that the first play() made.
        QCOMPARE(playerOf(sound)->state(), QMediaPlayer::StoppedState);
        QVERIFY(playTo(sound, QMediaPlayer::EndOfMedia));
        // A failed load empties the object.
        sound.loadFile(QStringLiteral("/nonexistent/other.wav"));
        QVERIFY(!sound.isLoaded());
    }

    // Sounds cost nothing until played: no media player (a GStreamer
    // pipeline) is made by loading.
    void loadingMakesNoPlayer()
    {
        Sound sound;
        QVERIFY(sound.loadFile(QStringLiteral(":/sounds/welcome.wav")));
        // A built-in resource is ready as soon as loadFile() returns, while a file on disk may
        // need the wait in waitReady().
        QVERIFY(sound.isReady());
        QVERIFY(!playerOf(sound));
        QVERIFY(playTo(sound, QMediaPlayer::EndOfMedia));
    }

    // A play asked for while the file is still being read happens once it is in.
    void playWhileReadingWaitsForTheFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sound.wav"));
        QVERIFY(writeFile(path, resource(QStringLiteral(":/sounds/message_sent.wav"))));
        Sound sound;
        QVERIFY(sound.loadFile(path));
        // Called without waitReady() on purpose. The player may not exist yet, so the check below
        // asks the Sound for its status and not the player.
        sound.play();
        QTRY_VERIFY_WITH_TIMEOUT(sound.lastStatus() == QMediaPlayer::EndOfMedia, TestWait::kEvent);
    }

    // Only a regular file of a few MB is read: anything else is refused at
    // once with a reason, and the object stays empty.
    void refusedSoundFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("endless device") << "/dev/zero" << "not a regular file";
        QTest::newRow("2 GB sparse file") << "sparse" << "larger than 4 MB";
        QTest::newRow("just over the cap") << "cap+1" << "larger than 4 MB";
        QTest::newRow("named pipe") << "fifo" << "not a regular file";
        QTest::newRow("folder") << "folder" << "not a regular file";
        QTest::newRow("missing") << "missing" << "does not exist";
    }
    void refusedSoundFiles()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        // A kind that starts with a slash is itself the path; the others name an entry in the
        // temporary folder. Nothing is created for "missing".
        const QString path = kind.startsWith(QLatin1Char('/')) ? kind : dir.filePath(kind);
        if (kind == "sparse" || kind == "cap+1") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Growing an empty file with resize() writes no data, so 2 GB costs almost no disk
            // space. The product is 2147483648, one more than a 32-bit int can hold, hence the ll
            // suffix. The other kind is a single byte over the cap.
            QVERIFY(file.resize(kind == "sparse" ? 2048ll * 1024 * 1024 : SoundFile::maxSize + 1));
        } else if (kind == "fifo") {
            // No writer ever opens this pipe, so a plain blocking open for reading would hang the
            // test.
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == "folder") {
            QVERIFY(QDir(dir.path()).mkdir(kind));
        }
        Sound sound;
        // A good sound is loaded first, so that the refused load is seen to empty the object and
        // not merely to leave it empty.
        QVERIFY(sound.loadFile(QStringLiteral(":/sounds/welcome.wav")));
        QVERIFY(!sound.loadFile(path));
        QVERIFY2(sound.errorString().contains(reason), qPrintable(sound.errorString()));
        QVERIFY(sound.errorString().contains(path));
        QVERIFY(!sound.isLoaded());
        sound.play();
        QVERIFY(!playerOf(sound));
        // Reading directly must give the same refusal, with null data and the reason in the
        // result.
        const SoundFile::Result read = SoundFile::read(path);
        QVERIFY(read.data.isNull());
        QVERIFY(read.error.contains(reason));
    }

    void fileAtTheCapIsRead()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("long.wav"));
        QFile file(path);
        // Exactly maxSize bytes, against maxSize + 1 in refusedSoundFiles(): together they show
        // that the cap itself is still allowed. The content is no real sound, so the file is read
        // but not played.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(SoundFile::maxSize));
        file.close();
        Sound sound;
        QSignalSpy ready(&sound, &Sound::ready);
        QVERIFY(sound.loadFile(path));
        QVERIFY(TestWait::forSignals(ready));
        QCOMPARE(SoundFile::read(path).data.size(), SoundFile::maxSize);
    }

    // Where sounds can go: a sink the user named, a PulseAudio server that
    // answers on a socket PULSE_SERVER names or at the default place, an ALSA
    // playback device, or nowhere.
    void audioOutputProbe_data()
    {
        QTest::addColumn<QString>("sink");
        QTest::addColumn<QString>("server");   // "live", "dead", "remote" or "" (default socket)
        QTest::addColumn<bool>("defaultLive");
        QTest::addColumn<bool>("alsaCard");
        QTest::addColumn<int>("expected");
        // The rows fix the order of choice: a named sink wins even over a dead server, then comes
        // a server that answers, then a card, then nothing.
        QTest::newRow("sink named") << "fakesink" << "dead" << false << false << int(AudioOutput::ChosenSink);
        QTest::newRow("named server answers") << "" << "live" << false << false << int(AudioOutput::PulseServer);
        QTest::newRow("named server dead") << "" << "dead" << false << false << int(AudioOutput::None);
        // Differs from the row above only in the card: with a device file in the snd folder the
        // dead server leads to AlsaCard, without one to None.
        QTest::newRow("named server dead, card") << "" << "dead" << false << true << int(AudioOutput::AlsaCard);
        // Nothing answers under this example host name, so the expected result means that a
        // network address is accepted without a connection being made.
        QTest::newRow("server on the network") << "" << "remote" << false << false << int(AudioOutput::PulseServer);
        QTest::newRow("default socket answers") << "" << "" << true << false << int(AudioOutput::PulseServer);
        QTest::newRow("no default socket") << "" << "" << false << false << int(AudioOutput::None);
    }
    void audioOutputProbe()
    {
        QFETCH(QString, sink);
        QFETCH(QString, server);
        QFETCH(bool, defaultLive);
        QFETCH(bool, alsaCard);
        QFETCH(int, expected);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("runtime/pulse")) && QDir(dir.path()).mkpath("snd"));
        QLocalServer pulse;
        // A server listens in every row, but it can be found only at the default place or when
        // PULSE_SERVER names it. In the "no default socket" row it listens at "live" and nothing
        // points there.
        const QString live = dir.filePath(defaultLive ? QStringLiteral("runtime/pulse/native")
                                                      : QStringLiteral("live"));
        QVERIFY(pulse.listen(live));
        if (alsaCard) {
            // An empty file with the name of a playback device is enough for the probe, which is
            // given this snd folder to look in.
            QFile card(dir.filePath(QStringLiteral("snd/pcmC0D0p")));
            QVERIFY(card.open(QIODevice::WriteOnly));
        }
        const QByteArray named = server == "live"     ? "unix:" + QFile::encodeName(live)
                                 : server == "dead"   ? "unix:" + QFile::encodeName(dir.filePath("dead"))
                                 : server == "remote" ? QByteArray("tcp:sound.example:4713")
                                                      : QByteArray();
        // This must be a named object: a temporary would put the variables back before the probe
        // runs. An empty value removes its variable, so PULSE_RUNTIME_PATH from the user's session
        // cannot lead the probe to a real server, and the default socket is looked for under the
        // temporary runtime folder.
        const EnvironmentChange env{{"QT_GSTREAMER_PLAYBIN_AUDIOSINK", sink.toUtf8()}, {"PULSE_SERVER", named},
                                    {"PULSE_RUNTIME_PATH", QByteArray()},
                                    {"XDG_RUNTIME_DIR", QFile::encodeName(dir.filePath("runtime"))}};
        QCOMPARE(int(AudioOutput::probe(dir.filePath(QStringLiteral("snd")))), expected);
    }

    // With no sound output at all the program says so once and stays quiet:
    // no sound makes a player, none warns. Runs this binary again without
    // the test sink and with a dead sound server.
    void quietWithoutSoundOutput()
    {
        int exitCode = 0;
        const QString output = runWithoutSoundOutput(QStringLiteral("TestSound"),
                                                     QStringLiteral("playsWithoutSoundOutputChild"),
                                                     {{QStringLiteral("VARNO_SOUND_CHILD"), QStringLiteral("1")}},
                                                     &exitCode);
        QVERIFY2(exitCode == 0, qPrintable(output));
        QVERIFY2(!output.contains(QLatin1String("warning: ")), qPrintable(output));
        // One line for the whole run, although the child plays six sounds three times each, 18
        // calls in all.
        QCOMPARE(output.count(QLatin1String("sounds are off for this run")), 1);
    }

    // The child of quietWithoutSoundOutput.
    void playsWithoutSoundOutputChild()
    {
        // In a normal run this slot is reached like any other test and has to step aside.
        if (!qEnvironmentVariableIsSet("VARNO_SOUND_CHILD"))
            QSKIP("runs as the child of quietWithoutSoundOutput");
        // A folder that does not exist keeps this machine's own sound cards out of the answer.
        QCOMPARE(int(AudioOutput::probe(QStringLiteral("/nonexistent"))), int(AudioOutput::None));
        // Held by pointer, because a QObject can be neither copied nor moved into a vector.
        std::vector<std::unique_ptr<Sound>> sounds;
        for (const char* name : {"message_received", "message_sent", "user_added", "file_incoming",
                                 "file_complete", "welcome"}) {
            sounds.push_back(std::make_unique<Sound>());
            QVERIFY(sounds.back()->loadFile(QStringLiteral(":/sounds/%1.wav").arg(QLatin1String(name))));
        }
        for (int round = 0; round < 3; ++round)
            for (auto& sound : sounds)
                sound->play();
        // Time for a sound server's warnings to come from the players' buses.
        QTest::qWait(1500);
        for (auto& sound : sounds)
            QVERIFY(!playerOf(*sound));
    }
};

VARNO_REGISTER_TEST(TestSound)
#include "tst_sound.moc"
