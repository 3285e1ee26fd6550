/*
 * Sets the window flags and builds the button box for a dialog passed in. Changing window flags
 * hides a visible window, so makeFixed belongs before the dialog is shown.
 */
#include "ui/dialogs/DialogHints.h"

#include <QDialog>
#include <QDialogButtonBox>

namespace DialogHints {

void makeFixed(QDialog* dialog)
{
    dialog->setWindowFlags((dialog->windowFlags() | Qt::MSWindowsFixedSizeDialogHint) &
                           ~Qt::WindowContextHelpButtonHint);
}

// The box belongs to the dialog but sits in no layout yet: the caller adds it.
QDialogButtonBox* okCancel(QDialog* dialog)
{
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, dialog);
    box->setObjectName(QStringLiteral("buttonBox"));
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return box;
}

} // namespace DialogHints
