#pragma once

#include "ui/dialogs/PinCodeDialog.h"

// Sets or changes the account's PIN code.
class AcceptPinDialog : public PinCodeDialog
{
    Q_OBJECT
public:
    explicit AcceptPinDialog(QWidget* parent = nullptr);
};
