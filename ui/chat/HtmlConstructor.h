#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSharedPointer>
#include <QString>

class Message;

// Markup pieces of a message that the page cannot draw itself: the waveform
// of a voice message (an SVG image used as the mask of its progress bar) and
// the status image of an own message.
class HtmlConstructor
{
public:
    static constexpr int kWaveformBars = 100;

    // The volume peaks (0 to 255 each; other values are clamped) resampled to
    // 100 bars of 2 units on a 3-unit pitch, centred on y = 25. An empty array
    // gives an empty result.
    static QByteArray waveformSvg(const QJsonArray& peaks);
    // 2 sending, 3 sent, 4 delivered, 5 read; any other status: empty.
    static QString statusImageUrl(int status);

    // A whole message block as the page builds it ("message.html"), for
    // callers that want the markup without the page's script.
    static QString messageHtml(const QSharedPointer<Message>& message, bool editing);
    // The inside of the block's text: a system message's text, or a text
    // message's escaped text with its links made anchors and the edited mark.
    static QString messageBodyHtml(const QSharedPointer<Message>& message);
    // The player of a voice message: its waveform as the progress mask, its
    // duration and its file.
    static QString voiceMessageHtml(const Message& message);
    static const QRegularExpression& linkPattern();
};
