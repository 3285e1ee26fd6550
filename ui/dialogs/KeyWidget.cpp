#include "ui/dialogs/KeyWidget.h"

KeyWidget::KeyWidget(QWidget* parent)
    : QWidget(parent, Qt::Popup)
{
    hide();
}
