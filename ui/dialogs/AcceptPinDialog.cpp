/*
 * Gives PinCodeDialog the texts for the ordinary PIN, prompts first, then the two errors.
 */
#include "ui/dialogs/AcceptPinDialog.h"

AcceptPinDialog::AcceptPinDialog(QWidget* parent)
    : PinCodeDialog({tr("Enter PIN-code (4 digits): "), tr("Confirm PIN-code (4 digits): "),
                     tr("PIN code must be 4 digits long"), tr("PIN codes do not match")},
                    parent)
{
}
