#include "ui/chat/LineWidget.h"

LineWidget::LineWidget(QWidget* parent)
    : QWidget(parent)
{
    // A QWidget subclass paints its style sheet's background only when asked to.
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setStyleSheet(QStringLiteral("background-color: #bfbfbf;"));
}
