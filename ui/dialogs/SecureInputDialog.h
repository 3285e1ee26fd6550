#pragma once

#include <QDialog>

class QLabel;
class SecureLineEdit;

// A modal prompt around one secure entry, used to confirm an action with the
// account password. Its entry is wiped when the dialog is destroyed.
class SecureInputDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SecureInputDialog(QWidget* parent = nullptr);
    ~SecureInputDialog() override;

    void setTexts(const QString& title, const QString& prompt);
    // Same ownership rule as SecureLineEdit::getSecureText.
    int getSecureText(char** out);
    SecureLineEdit* entry() const { return secureEdit; }

private:
    SecureLineEdit* secureEdit;
    QLabel* promptLabel;
};
