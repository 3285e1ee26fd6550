#pragma once

#include <QWidget>

class ElidedButton;
class QLabel;
class SecureLineEdit;

// The PIN lock page of the main window: four digits unlock the session, or
// the user logs out. The PIN leaves the page as a new[] buffer plus length in
// pinEntered; the receiver owns and wipes it.
class PinWidget : public QWidget
{
    Q_OBJECT
public:
    explicit PinWidget(QWidget* parent = nullptr);

signals:
    void logout();
    void pinEntered(char* pass, int passlen);

public slots:
    void setAnswer(QString text, bool ok, bool lock = false);
    void enableInput();
    void disableInput();
    void setFoucusToPin();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void tryUnlock();

    SecureLineEdit* pinEdit;
    ElidedButton* unlockButton;
    ElidedButton* logoutButton;
    QLabel* answerLabel;
};
