#pragma once

#include "model/StickerManager.h"

#include <QByteArray>
#include <QJsonArray>
#include <QObject>
#include <QRegularExpression>
#include <QSharedPointer>
#include <QString>

#include <functional>

class Message;

// Turns a message into HTML text. The waveform of a voice message (an SVG
// image used as the mask of its progress bar) and the status image of an own
// message serve the page every day; the rest builds a whole message block from
// ":/html/message.html" with the same markup the page's script makes, for a
// caller that wants the markup without the page. Everything that comes from a
// peer (texts, file names, paths) is escaped. All routines are static, keep no
// state and run on the caller's thread.
class HtmlConstructor : public QObject
{
    Q_OBJECT
public:
    // The sticker pack with this id, or null when none is known.
    using PackLookup = std::function<QSharedPointer<StickerManager::StickerPack>(uint packId)>;

    static constexpr int kWaveformBars = 100;
    // Only the first links of a message are checked for pictures.
    static constexpr int kMaxCheckedLinks = 15;

    explicit HtmlConstructor(QObject* parent = nullptr);

    // ":/html/inlineDate.html"
    static const QString& dateLineTemplate();
    // http, https, ftp, ftps and magnet links, case-insensitive.
    static const QRegularExpression& linkPattern();
    // ":/html/message.html": %0 body, %1 kind, %2 time, %3 status image,
    // %4 local id, %5 "system" or nothing, %6 tooltip.
    static const QString& messageTemplate();
    // A user's name as a link: %0 the name, %1 and %2 the link's parts.
    static const QString& userLinkTemplate();
    // "**<pack>-<sticker>**" anywhere in a text.
    static const QRegularExpression& stickerPattern();

    // The volume peaks (0 to 255 each; other values are clamped) resampled to
    // 100 bars of 2 units on a 3-unit pitch, centred on y = 25. An empty array
    // gives an empty result.
    static QByteArray waveformSvg(const QJsonArray& peaks);
    // 2 sending, 3 sent, 4 delivered, 5 read; any other status: empty.
    static QString statusImageUrl(int status);
    // The player of a voice message: its waveform as the progress mask, its
    // duration and its file.
    static QString voiceMessageHtml(const Message& message);

    // A whole message block. `checker` is the window's image link checker
    // (slot "checkLinkImage", signal "checked"); null: no link is checked.
    static QString messageHtml(const QSharedPointer<Message>& message, QObject* checker, bool editing);
    // The inside of the block's text div: a system message's sentence, a file
    // message's icon, name and transfer state (or its player), or a text with
    // its links made anchors, its stickers made pictures and the edited mark.
    static QString messageBodyHtml(const QSharedPointer<Message>& message, QObject* checker);
    // Replaces every sticker code in `html` by the sticker's picture, looking
    // its pack up in the sticker manager when there is one.
    static void replaceStickers(QString& html);
    static void replaceStickers(QString& html, const PackLookup& packs);

public slots:
    // A copy of the message template.
    QString test();

signals:
    void resultReady(QString result);

private:
    static QString fileBodyHtml(const QSharedPointer<Message>& message);
    static QString textBodyHtml(const QSharedPointer<Message>& message, QObject* checker);
    static QString linkAnchor(const QString& escapedLink, const Message& message, int number, QObject* checker);
    static QString stickerHtml(uint packId, uint stickerId, const PackLookup& packs);
};
