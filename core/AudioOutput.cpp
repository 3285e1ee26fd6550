/*
 * Decides once per run whether sounds have an output. The probe tries a sink named in the
 * environment, then PulseAudio, then ALSA playback devices, and the first match wins. Finding just
 * an ALSA card also sets the sink variable for this process.
 */
#include "core/AudioOutput.h"

#include <QDebug>
#include <QDir>
#include <QLocalSocket>
#include <QStringList>

#include <unistd.h>

namespace {
constexpr char kSinkVariable[] = "QT_GSTREAMER_PLAYBIN_AUDIOSINK";

bool answers(const QString& socketPath)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    // Blocks for up to a second per socket.
    const bool up = socket.waitForConnected(1000);
    socket.abort();
    return up;
}
} // namespace

QStringList AudioOutput::pulseSockets(bool* remote)
{
    if (remote)
        *remote = false;
    QStringList sockets;
    const QString named = qEnvironmentVariable("PULSE_SERVER");
    if (!named.trimmed().isEmpty()) {
        for (QString server : named.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            // "{ab}unix:/tmp/p" becomes "unix:/tmp/p" here and is listed as "/tmp/p".
            if (server.startsWith(QLatin1Char('{')))   // "{machine id}address": any machine's
                server = server.mid(server.indexOf(QLatin1Char('}')) + 1);
            if (server.startsWith(QLatin1String("unix:")))
                sockets << server.mid(5);
            else if (server.startsWith(QLatin1Char('/')))
                sockets << server;
            else if (remote)
                *remote = true;
        }
        // A non-blank PULSE_SERVER replaces the default sockets, even if it yields no local one.
        return sockets;
    }
    QString runtime = qEnvironmentVariable("PULSE_RUNTIME_PATH");
    if (runtime.isEmpty()) {
        const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
        runtime = (xdg.isEmpty() ? QStringLiteral("/run/user/%1").arg(getuid()) : xdg) + QStringLiteral("/pulse");
    }
    sockets << runtime + QStringLiteral("/native") << QStringLiteral("/run/pulse/native");
    return sockets;
}

AudioOutput::Kind AudioOutput::probe(const QString& alsaDevices)
{
    if (!qEnvironmentVariable(kSinkVariable).trimmed().isEmpty())
        return ChosenSink;
    bool remote = false;
    for (const QString& socket : pulseSockets(&remote))
        if (answers(socket))
            return PulseServer;
    // Reached when no local socket answered; a network server counts as present without being
    // contacted.
    if (remote)
        return PulseServer;
    // Matches playback nodes such as pcmC0D0p, not the capture node pcmC0D0c. QDir::System is
    // needed because device nodes are not regular files.
    const QStringList playback = QDir(alsaDevices).entryList({QStringLiteral("pcmC*D*p")}, QDir::System | QDir::Files);
    return playback.isEmpty() ? None : AlsaCard;
}

bool AudioOutput::available()
{
    // The static keeps the first answer, so later changes go unnoticed. Probing again after the
    // ALSA case would return ChosenSink, as the variable is then set.
    static const bool decided = [] {
        switch (probe()) {
        case ChosenSink:
        case PulseServer:
            return true;
        case AlsaCard:
            // Straight to the card: the automatic sink would try PulseAudio first.
            qputenv(kSinkVariable, "alsasink");
            qInfo() << "No PulseAudio server answers: sounds play on the ALSA sound card";
            return true;
        case None:
            break;
        }
        qInfo() << "No sound output (no PulseAudio server answers, no sound card): sounds are off for this run";
        return false;
    }();
    return decided;
}
