#pragma once

#include <QString>

// Whether this process has somewhere to play sounds. GStreamer's automatic
// sink looks for a PulseAudio server first and warns on every stream when
// none answers; without one, sounds go to an ALSA card when there is one and
// are otherwise off for the whole run, said once in the log.
class AudioOutput
{
public:
    enum Kind { None, ChosenSink, PulseServer, AlsaCard };

    // Decided at the first call; GUI thread.
    static bool available();
    // What the environment offers now: a sink named in
    // QT_GSTREAMER_PLAYBIN_AUDIOSINK, a PulseAudio server that accepts a
    // connection, a playback device under alsaDevices, or nothing.
    static Kind probe(const QString& alsaDevices = QStringLiteral("/dev/snd"));
    // The local sockets a PulseAudio client would try, in order: those that
    // PULSE_SERVER names, else the user's and the system's default socket.
    // Servers on the network are not probed: "remote" is set for them.
    static QStringList pulseSockets(bool* remote = nullptr);
};
