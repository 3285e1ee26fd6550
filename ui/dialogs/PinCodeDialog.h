#pragma once

#include <QDialog>
#include <QString>

class SecureLineEdit;

// Asks for a new 4-digit code twice and for the account password. Checks
// only that the code has four digits and was typed the same twice; the
// server judges the password. Code and password leave it as new[] buffers
// the caller owns; the fields are wiped when the dialog goes.
class PinCodeDialog : public QDialog
{
    Q_OBJECT
public:
    struct Texts
    {
        QString first;
        QString confirm;
        QString tooShort;
        QString mismatch;
    };

    PinCodeDialog(const Texts& texts, QWidget* parent);
    ~PinCodeDialog() override;

    int getPin(char** out);
    int getPassword(char** out);

public slots:
    void accept() override;

private:
    Texts m_texts;
    SecureLineEdit* firstPinEdit;
    SecureLineEdit* confirmPinEdit;
    SecureLineEdit* currentPasswordEdit;
};
