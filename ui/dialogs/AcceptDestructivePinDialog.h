#pragma once

#include "ui/dialogs/PinCodeDialog.h"

// Sets or changes the destructive PIN code: entered as the PIN, it erases the account.
class AcceptDestructivePinDialog : public PinCodeDialog
{
    Q_OBJECT
public:
    explicit AcceptDestructivePinDialog(QWidget* parent = nullptr);
};
