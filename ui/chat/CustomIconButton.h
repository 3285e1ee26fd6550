#pragma once

#include <QByteArray>
#include <QPushButton>
#include <QSize>

// A push button that paints a PNG image kept in memory at a given size,
// centred in the button. The image is scaled once, at the first paint, and
// the scaled PNG replaces the full-size bytes, so later paints only decode.
class CustomIconButton : public QPushButton
{
public:
    CustomIconButton(const QByteArray& data, const QSize& size, QWidget* parent = nullptr);
    // Reads the whole file at path as the image.
    CustomIconButton(const QString& path, const QSize& size, QWidget* parent = nullptr);

    QSize imageSize() const { return m_imageSize; }
    void setImageSize(const QSize& size) { m_imageSize = size; }
    bool isImageScaled() const { return m_imageScaled; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QByteArray m_imageData;
    QSize m_imageSize;
    bool m_imageScaled = false;
};
