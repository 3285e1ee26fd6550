#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

class QMimeData;

// What a drop or a paste into a conversation window asks for, read from its
// data without doing any of it. File links of this program's own pages (a file
// message or a sticker dragged from a page) count only when the data came from
// this program; from anywhere else they are plain file drops.
class DropReader
{
public:
    enum Kind {
        SendFile,         // path
        SendExistingFile, // path, text: a file already on the service, sent again
        SendSticker,      // text: the sticker code with its stars
        SendImage,        // image: a pasted picture, saved first
        AppendText,       // text (UTF-8): goes into the input box, nothing is sent
        TooLarge,         // path: a file past the size limit
        Refused,          // files or a picture offered while the input box is locked
    };
    struct Step
    {
        Kind kind;
        QString path;
        QByteArray text;
        QImage image;
    };

    static constexpr qint64 kMaxFileSize = 2147483648LL;

    // `inputLocked`: the input box takes no messages now; files and pictures
    // offered meanwhile come back as one Refused step. `ownSource`: the data
    // comes from a drag or a copy inside this program.
    static QList<Step> read(const QMimeData& data, bool inputLocked, bool ownSource);

private:
    static bool readLink(const QString& line, bool ownSource, QList<Step>& steps);
};
