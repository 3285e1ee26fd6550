/*
 * Turns a key into a grid of coloured squares and checks whether a dropped picture shows the same
 * grid. setKey derives the bytes to draw and renders them through draw into keyPixmap, while
 * paintEvent runs the same draw on the widget, so the screen and the stored picture follow one
 * layout. A drop goes through uriEntries and localPath to matchesFile, which samples the file
 * against keyPixmap, and the verdict leaves through the compared signal.
 */
#include "ui/dialogs/KeyGraph.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

namespace {

// Twelve squares of 25 pixels plus a 2-pixel border on both sides make 304, and 36 bytes of four
// codes each fill the 144 squares. These values have to change together.
constexpr int kSide = 304;
constexpr int kSquare = 25;
constexpr int kColumns = 12;
constexpr int kKeyBytes = 36;
const char kFilePrefix[] = "file:///";

const QColor& paletteColor(int code)
{
    static const QColor colors[] = {QColor("#FFFFFF"), QColor("#495B63"), QColor("#F15D06"), QColor("#f2ce56")};
    static const QColor black("#000000");
    return code >= 0 && code < 4 ? colors[code] : black;
}

} // namespace

KeyGraph::KeyGraph(const QByteArray& value, QWidget* parent)
    : QWidget(parent)
    , keyPixmap(kSide, kSide)
{
    setFixedSize(kSide, kSide);
    if (!value.isEmpty())
        setKey(value);
    setContentsMargins(0, 0, 0, 0);
    setAcceptDrops(true);
}

QColor KeyGraph::getColor(Color code) const
{
    return paletteColor(int(code));
}

KeyGraph::Color KeyGraph::getClosestColor(QColor color) const
{
    int best = 0;
    long long bestDistance = -1;
    for (int code = 0; code < 4; ++code) {
        const QColor& c = paletteColor(code);
        const long long dr = c.red() - color.red(), dg = c.green() - color.green(), db = c.blue() - color.blue();
        const long long distance = dr * dr + dg * dg + db * db;
        // bestDistance starts at -1, below any real distance, so the first colour is always taken.
        if (bestDistance < 0 || distance <= bestDistance) { // the higher code wins a tie
            best = code;
            bestDistance = distance;
        }
    }
    return Color(best);
}

void KeyGraph::setKey(QByteArray hash)
{
    if (hash.isEmpty()) {
        key.clear();
        const qreal ratio = devicePixelRatioF();
        keyPixmap = QPixmap(QSize(kSide, kSide) * ratio);
        keyPixmap.setDevicePixelRatio(ratio);
        update();
        return;
    }
    // The digest pads short keys: 16 bytes take all 20 digest bytes to reach 36, while 32 bytes
    // take the first 4.
    key = (hash + QCryptographicHash::hash(hash, QCryptographicHash::Sha1)).left(kKeyBytes);
    keyPixmap = QPixmap(kSide, kSide);
    keyPixmap.fill(Qt::white);
    QPainter painter(&keyPixmap);
    draw(painter);
    update();
}

void KeyGraph::draw(QPainter& painter) const
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QColor("#495B63"), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(Qt::white);
    painter.drawRect(1, 1, kSide - 2, kSide - 2);
    painter.setPen(Qt::NoPen);
    int square = 0;
    for (const char byte : key) {
        for (int shift = 6; shift >= 0; shift -= 2, ++square) {
            // The highest bit pair comes first: 0x1B (00 01 10 11) gives White, Slate, Orange,
            // Yellow. Square 13 lands in column 1, row 1, at x = y = 27.
            const int code = (quint8(byte) >> shift) & 3;
            painter.fillRect(2 + kSquare * (square % kColumns), 2 + kSquare * (square / kColumns), kSquare, kSquare,
                             paletteColor(code));
        }
    }
}

void KeyGraph::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    draw(painter);
}

QStringList KeyGraph::uriEntries(const QMimeData* data)
{
    QStringList entries;
    if (!data)
        return entries;
    for (QString entry : QString::fromUtf8(data->data(QStringLiteral("text/uri-list"))).split(QLatin1Char('\n'))) {
        // The query is cut before decoding, so an encoded question mark in a file name survives:
        // "a%3Fb.png" becomes "a?b.png".
        const int query = entry.indexOf(QLatin1Char('?'));
        if (query >= 0)
            entry.truncate(query);
        entries << QUrl::fromPercentEncoding(entry.toUtf8());
    }
    return entries;
}

// "file:///home/a.png" names "/home/a.png": the slash after the host part
// begins the absolute path.
QString KeyGraph::localPath(QString entry)
{
    if (!entry.startsWith(QLatin1String(kFilePrefix)))
        return QString();
    entry.remove(QLatin1Char('\r'));
    // sizeof counts the terminating zero, so 9 - 2 = 7 characters are skipped and the third slash
    // stays.
    return entry.mid(int(sizeof(kFilePrefix)) - 2);
}

void KeyGraph::dragEnterEvent(QDragEnterEvent* event)
{
    for (const QString& entry : uriEntries(event->mimeData())) {
        if (entry.startsWith(QLatin1String(kFilePrefix))) {
            event->acceptProposedAction();
            return;
        }
    }
}

void KeyGraph::dropEvent(QDropEvent* event)
{
    for (const QString& entry : uriEntries(event->mimeData())) {
        const QString path = localPath(entry);
        if (!path.isEmpty()) {
            // The first local file decides; further entries of the same drop are not looked at.
            emit compared(matchesFile(path));
            return;
        }
    }
}

bool KeyGraph::matchesFile(const QString& path) const
{
    const QImage dropped(path);
    const QImage reference = keyPixmap.toImage();
    // An unreadable file loads as a null image of size 0 x 0 and fails here, before any pixel is
    // read.
    if (dropped.size() != reference.size() || reference.size() != QSize(kSide, kSide))
        return false;
    for (int i = 0; i < kColumns; ++i) {
        // The first square spans pixels 2 to 26, so 14 is its centre, away from blurred edges. The
        // last sample lies at 14 + 25 * 11 = 289.
        const int x = 14 + kSquare * i;
        if (x >= reference.width() - 2)
            break;
        for (int j = 0; j < kColumns; ++j) {
            const int y = 14 + kSquare * j;
            if (y >= reference.height() - 2)
                break;
            // Both pixels are reduced to their nearest palette colour, so small shifts, as from
            // lossy compression, do not count as a difference.
            if (getClosestColor(dropped.pixelColor(x, y)) != getClosestColor(reference.pixelColor(x, y))) {
                qDebug() << "error in pixel:" << x << y << "square:" << j * kColumns + i;
                return false;
            }
        }
    }
    return true;
}
