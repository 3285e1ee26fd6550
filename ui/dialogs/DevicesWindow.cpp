#include "ui/dialogs/DevicesWindow.h"

DevicesWindow::DevicesWindow(QWidget* parent)
    : QWidget(parent)
{
    setWindowTitle(tr("My devices"));
    resize(420, 320);
}

void DevicesWindow::onDevicesUpdated() {}
void DevicesWindow::onErrorDeviceUpdated() {}
void DevicesWindow::clear() {}
