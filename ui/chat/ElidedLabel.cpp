#include "ui/chat/ElidedLabel.h"

#include <QMouseEvent>

ElidedLabel::ElidedLabel(QWidget* parent)
    : QLabel(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void ElidedLabel::setText(const QString& text)
{
    m_fullText = text;
    QLabel::setText(text);
}

void ElidedLabel::paintEvent(QPaintEvent* event)
{
    const QFontMetrics metrics(font());
    QLabel::paintEvent(event);
    // Setting the same text again is a no-op, so the repaint a change causes ends here.
    QLabel::setText(metrics.elidedText(m_fullText, Qt::ElideRight, width() - 10));
}

void ElidedLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->pos()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}
