#include "ui/dialogs/SecureInputDialog.h"

#include "ui/dialogs/SecureLineEdit.h"
#include "ui/main/UiHelpers.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

SecureInputDialog::SecureInputDialog(QWidget* parent)
    : QDialog(parent)
    , secureEdit(new SecureLineEdit(this))
    , promptLabel(new QLabel(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(promptLabel);
    layout->addWidget(secureEdit);
    layout->addWidget(UiHelpers::okCancelButtons(this));
}

SecureInputDialog::~SecureInputDialog()
{
    secureEdit->secureClear();
}

void SecureInputDialog::setTexts(const QString& title, const QString& prompt)
{
    setWindowTitle(title);
    promptLabel->setText(prompt);
}

int SecureInputDialog::getSecureText(char** out)
{
    return secureEdit->getSecureText(out);
}
