#pragma once

#include <QDialog>

class SecureLineEdit;

// The password change dialog: the current password once, the new one twice.
// It checks only that the new password is not empty and was typed the same
// twice; the server judges the old one. Passwords leave it as new[] buffers.
class ChangePassowordWidget : public QDialog
{
    Q_OBJECT
public:
    explicit ChangePassowordWidget(QWidget* parent = nullptr);

    // getSecureText of the old and of the new password: the caller owns the buffer.
    int getOldSecureText(char** out);
    int getNewSecureText(char** out);
    void secureClearAll();

public slots:
    void accept() override;

private:
    SecureLineEdit* oldPasswordEdit;
    SecureLineEdit* newPasswordEdit;
    SecureLineEdit* confirmPasswordEdit;
};
