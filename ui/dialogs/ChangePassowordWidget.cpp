/*
 * Collects the old password and two entries of the new one in SecureLineEdit fields and closes
 * with success only when the two entries agree and hold something. After a successful accept() the
 * fields are still filled: the caller fetches both passwords through the getters and then wipes
 * all three fields with secureClearAll().
 */
#include "ui/dialogs/ChangePassowordWidget.h"

#include "core/SecureBuffer.h"
#include "ui/dialogs/SecureLineEdit.h"
#include "ui/main/MessageBoxes.h"
#include "ui/main/UiHelpers.h"

#include <QDialogButtonBox>
#include <QMessageBox>
#include <QVBoxLayout>

#include <cstring>

namespace {

SecureLineEdit* passwordField(const QString& placeholder, QWidget* parent)
{
    auto* edit = new SecureLineEdit(parent);
    edit->setPlaceholderText(placeholder);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

} // namespace

ChangePassowordWidget::ChangePassowordWidget(QWidget* parent)
    : QDialog(parent)
    , oldPasswordEdit(passwordField(tr("Old password"), this))
    , newPasswordEdit(passwordField(tr("New password"), this))
    , confirmPasswordEdit(passwordField(tr("Confirm new password"), this))
{
    setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) & ~Qt::WindowContextHelpButtonHint);
    // Closing this dialog as the last visible window must not end the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(oldPasswordEdit);
    layout->addWidget(newPasswordEdit);
    layout->addWidget(confirmPasswordEdit);
    layout->addWidget(UiHelpers::okCancelButtons(this));
}

int ChangePassowordWidget::getOldSecureText(char** out)
{
    return oldPasswordEdit->getSecureText(out);
}

int ChangePassowordWidget::getNewSecureText(char** out)
{
    return newPasswordEdit->getSecureText(out);
}

// Wipes the confirmation too, since it holds a second copy of the new password.
void ChangePassowordWidget::secureClearAll()
{
    oldPasswordEdit->secureClear();
    newPasswordEdit->secureClear();
    confirmPasswordEdit->secureClear();
}

// A failed check shows a warning and leaves the dialog open with its fields unchanged, so the user
// can correct them.
void ChangePassowordWidget::accept()
{
    const SecureBuffer typed = newPasswordEdit->secureBytes();
    const SecureBuffer confirmed = confirmPasswordEdit->secureBytes();
    // The sizes are compared first because memcmp reads typed.size() bytes from both buffers and
    // would run past a shorter confirmation. Two empty entries count as the same without a memcmp
    // and get the message about an empty password below.
    const bool same = typed.size() == confirmed.size()
        && (typed.isEmpty() || std::memcmp(typed.data(), confirmed.data(), typed.size()) == 0);
    if (!same)
        MessageBoxes::exec(this, QMessageBox::Warning, tr("Error"), tr("Passwords do not match"), QMessageBox::Ok);
    else if (typed.isEmpty())
        MessageBoxes::exec(this, QMessageBox::Warning, tr("Error"), tr("Password cannot be empty"), QMessageBox::Ok);
    else
        QDialog::accept();
}
