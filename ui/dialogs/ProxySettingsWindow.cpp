#include "ui/dialogs/ProxySettingsWindow.h"

#include "ui/main/UiHelpers.h"

#include <QDialogButtonBox>
#include <QVBoxLayout>

ProxySettingsWindow::ProxySettingsWindow(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Proxy"));
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(UiHelpers::okCancelButtons(this));
}
