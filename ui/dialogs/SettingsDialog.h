#pragma once

#include <QDialog>

// The settings dialog: account secrets leave it as new[] buffers that the
// protocol client owns and wipes.
class SettingsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SettingsDialog(QWidget* parent = nullptr);

    bool isLogined() const { return m_logined; }
    QString nickname() const { return m_nickname; }

signals:
    void passwordChanged(char* oldpass, int oldpass_len, char* newpass, int newpass_len);
    // The password and the code are new[] buffers the receiver wipes.
    void pinCodeSeted(bool enable, char* pass, int passlen, char* pin, int pinlen);
    void dpinCodeSeted(bool enable, char* pass, int passlen, char* pin, int pinlen);
    void needRestart();

public slots:
    void revertPinSettings();
    void setlogined(bool logined);
    void setNickname(QString nickname);

private:
    bool m_logined = false;
    QString m_nickname;
};
