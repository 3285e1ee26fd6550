/*
 * Starts this same executable again with a changed environment and waits for it, blocking the
 * caller. The sound server address names a socket in a fresh temporary folder where nothing
 * listens. That folder outlives the child, since it is declared first.
 */
#include "tests/support/SilentChild.h"

#include "tests/support/Waits.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

QString runWithoutSoundOutput(const QString& testClass, const QString& function,
                              const QMap<QString, QString>& extra, int* exitCode)
{
    QTemporaryDir dir;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_GSTREAMER_PLAYBIN_AUDIOSINK"));
    env.remove(QStringLiteral("PULSE_RUNTIME_PATH"));
    env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + dir.filePath(QStringLiteral("dead")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    // A fixed pattern makes Qt messages in the returned output look like "warning: text", whatever
    // pattern the parent runs with.
    env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{type}: %{message}"));
    env.insert(QStringLiteral("VARNO_TEST_CLASS"), testClass);
    env.remove(QStringLiteral("VARNO_TEST_SHARD"));
    // Applied last, so an entry in extra overrides the settings above.
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        env.insert(it.key(), it.value());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {function});
    // A child still running after the wait is killed when the QProcess is destroyed on return.
    const bool finished = child.waitForFinished(TestWait::kEvent);
    *exitCode = finished ? child.exitCode() : -1;
    return QString::fromLocal8Bit(child.readAll());
}
