#include "ui/main/TrayPopupWidget.h"

TrayPopupWidget::TrayPopupWidget(QWidget* parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint)
{
}

void TrayPopupWidget::clear()
{
    hide();
}
