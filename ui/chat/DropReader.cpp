/*
 * Turns dropped or pasted data into a list of steps for the caller to carry out. A URI list takes
 * precedence; without one, a picture or text gives at most one step. Each line of the list goes
 * through readLink, which adds a step or nothing and tells whether reading goes on.
 */
#include "ui/chat/DropReader.h"

#include "ui/chat/FileLinkTokens.h"

#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <QUrlQuery>

namespace {
const QString kFilePrefix = QStringLiteral("file:///");

// Cuts by length alone, so the caller must have checked that the location starts with the prefix.
QString withoutPrefix(QString location)
{
    location.remove(QLatin1Char('\r'));
    return location.mid(kFilePrefix.size());
}

// The page writes file paths as absolute paths after "file:///".
QString localPath(const QString& location)
{
    const QString path = withoutPrefix(location);
    return path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
}
} // namespace

QList<DropReader::Step> DropReader::read(const QMimeData& data, bool inputLocked, bool ownSource)
{
    QList<Step> steps;
    const QByteArray uris = data.data(QStringLiteral("text/uri-list"));
    if (uris.isEmpty()) {
        // An unlocked box prefers the picture when the data has both picture and text. A locked
        // one still takes the text, and refuses a picture that comes alone.
        if (data.hasImage() && !inputLocked) {
            steps.append({SendImage, {}, {}, qvariant_cast<QImage>(data.imageData())});
        } else if (data.hasText()) {
            QByteArray text = data.data(QStringLiteral("text/plain"));
            if (text.isEmpty())
                text = data.text().toUtf8();
            steps.append({AppendText, {}, text, {}});
        } else if (data.hasImage()) {
            steps.append({Refused, {}, {}, {}});
        }
        return steps;
    }
    for (const QByteArray& raw : uris.split('\n')) {
        // Lines of a URI list end in CRLF, and those starting with "#" are comments.
        const QString line = QString::fromUtf8(raw).remove(QLatin1Char('\r'));
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (inputLocked) {
            // One refusal for the whole drop; a locked box takes no links.
            if (line.startsWith(kFilePrefix)) {
                steps = {{Refused, {}, {}, {}}};
                break;
            }
            continue;
        }
        if (readLink(line, ownSource, steps))
            break;
    }
    return steps;
}

// True when the line ends the list (a page item was sent again).
bool DropReader::readLink(const QString& line, bool ownSource, QList<Step>& steps)
{
    // Split at "?" before decoding, so an encoded "%3F" in a file name stays part of the path.
    // Without a "?" the mark is -1 and left() returns the whole line.
    const int mark = line.indexOf(QLatin1Char('?'));
    const QString location = QUrl::fromPercentEncoding(line.left(mark).toUtf8());
    const QUrlQuery query(mark < 0 ? QString() : line.mid(mark + 1));
    if (!location.startsWith(kFilePrefix)) {
        steps.append({AppendText, {}, location.toUtf8(), {}});
        return false;
    }
    // From another source the query is ignored and the link is treated as a plain file below.
    if (ownSource && query.hasQueryItem(QStringLiteral("filetext"))) {
        const QString token = query.queryItemValue(QStringLiteral("filetext"), QUrl::FullyDecoded);
        const QByteArray text = FileLinkTokens::text(token);
        if (!text.isEmpty())
            steps.append({SendExistingFile, localPath(location), text, {}});
        // Ends the list even when the token gave no text and no step was added.
        return true;
    }
    if (ownSource && query.hasQueryItem(QStringLiteral("stickertext"))) {
        QString code = query.queryItemValue(QStringLiteral("stickertext"), QUrl::FullyDecoded);
        code.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
        if (!code.isEmpty())
            steps.append({SendSticker, {}, QStringLiteral("**%1**").arg(code).toUtf8(), {}});
        return true;
    }
    const QString path = localPath(location);
    const QFileInfo info(path);
    // A link counts as what it points at; folders and missing paths are skipped.
    if (info.isFile()) {
        // A file of exactly kMaxFileSize bytes is still sent.
        if (info.size() > kMaxFileSize)
            steps.append({TooLarge, path, {}, {}});
        else
            steps.append({SendFile, path, {}, {}});
    }
    return false;
}
