#pragma once

#include <QWidget>

#include <cstddef>

class ElidedButton;
class QLabel;
class QLineEdit;
class SecureLineEdit;

// The sign-in and sign-up page of the main window. The password is typed into
// a SecureLineEdit and leaves the form only as a new[] buffer plus its length
// in loginButtonClicked / registrateButtonClicked; the receiver owns the
// buffer and wipes it.
class LoginWindow : public QWidget
{
    Q_OBJECT
public:
    explicit LoginWindow(QWidget* parent = nullptr);

signals:
    void loginButtonClicked(QString login, char* pass, size_t passlen);
    void registrateButtonClicked(QString login, char* pass, size_t passlen);

public slots:
    void clearPass();
    void setAccounts(QStringList accounts);
    void disableInput();
    void enableInput();
    void setAnswer(QString text, bool ok, bool lock = false);
    // Back on the sign-in tab (after a log-out), so that Enter signs in.
    void showSignIn();
    // The login field's text (the account just signed out of).
    void setLogin(const QString& login);

private slots:
    void trylogin();
    void tryRegistrate();
    void onLoginTabClicked();
    void onRegTabClicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool loginTooShort();
    void setInputEnabled(bool enabled);
    // Emits `signal` with the buffer, or wipes it when nobody would receive it.
    void handOver(void (LoginWindow::*signal)(QString, char*, size_t), char* pass, size_t passlen);

    ElidedButton* loginTabButton;
    ElidedButton* registrationTabButton;
    QLineEdit* loginEdit;
    SecureLineEdit* passwordEdit;
    ElidedButton* loginButton;
    ElidedButton* newAccountButton;
    QLabel* answerLabel;
    QLabel* versionLabel;
};
