#include "ui/chat/CustomIconButton.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QPixmap>

namespace {
QByteArray readAll(const QString& path)
{
    QFile file(path);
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
        pixmap = pixmap.scaled(m_imageSize * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QByteArray scaled;
        QBuffer buffer(&scaled);
        if (buffer.open(QIODevice::WriteOnly) && pixmap.save(&buffer, "PNG"))
            m_imageData = scaled;
    }
    pixmap.setDevicePixelRatio(ratio);
    QPainter(this).drawPixmap(0, 0, pixmap);
}
