/*
 * Paints a PNG held as bytes on top of the ordinary button face. Both constructors end in the same
 * three members, and the first paint replaces the full-size bytes with a scaled PNG that later
 * paints decode again.
 */
#include "ui/chat/CustomIconButton.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QPixmap>

namespace {
QByteArray readAll(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened yields empty bytes, which fail to decode in paintEvent, so just
    // the plain button shows.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

CustomIconButton::CustomIconButton(const QByteArray& data, const QSize& size, QWidget* parent)
    : QPushButton(parent)
    , m_imageData(data)
    , m_imageSize(size)
{
}

CustomIconButton::CustomIconButton(const QString& path, const QSize& size, QWidget* parent)
    : CustomIconButton(readAll(path), size, parent)
{
}

void CustomIconButton::paintEvent(QPaintEvent* event)
{
    QPushButton::paintEvent(event);
    QPixmap pixmap;
    if (!pixmap.loadFromData(m_imageData, "PNG"))
        return;
    const qreal ratio = devicePixelRatioF();
    if (!m_imageScaled) {
        m_imageScaled = true;
        // Scaled in device pixels to stay sharp: a 100x50 picture for size 32x32 at ratio 2
        // becomes 64x32 pixels, shown as 32x16.
        pixmap = pixmap.scaled(m_imageSize * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QByteArray scaled;
        QBuffer buffer(&scaled);
        if (buffer.open(QIODevice::WriteOnly) && pixmap.save(&buffer, "PNG"))
            m_imageData = scaled;
    }
    pixmap.setDevicePixelRatio(ratio);
    // Centred in the button: a picture narrower or lower than its square
    // does not stick to the top-left corner.
    const QSizeF shown = QSizeF(pixmap.size()) / ratio;
    QPainter(this).drawPixmap(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), pixmap);
}
