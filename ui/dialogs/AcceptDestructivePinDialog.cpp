/*
 * Hands PinCodeDialog its wording, in this order: first prompt, repeat prompt, wrong length, no
 * match.
 */
#include "ui/dialogs/AcceptDestructivePinDialog.h"

AcceptDestructivePinDialog::AcceptDestructivePinDialog(QWidget* parent)
    : PinCodeDialog({tr("Enter destructive PIN code (4 digits): "), tr("Confirm destructive PIN code (4 digits): "),
                     tr("Destructive PIN code must be 4 digits long"), tr("Destructive PIN codes do not match")},
                    parent)
{
}
