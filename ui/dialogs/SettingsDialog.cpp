#include "ui/dialogs/SettingsDialog.h"

#include "ui/main/UiHelpers.h"

#include <QDialogButtonBox>
#include <QVBoxLayout>

SettingsDialog::SettingsDialog(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Settings"));
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(UiHelpers::okCancelButtons(this));
}

void SettingsDialog::revertPinSettings() {}
void SettingsDialog::setlogined(bool logined) { m_logined = logined; }
void SettingsDialog::setNickname(QString nickname) { m_nickname = nickname; }
