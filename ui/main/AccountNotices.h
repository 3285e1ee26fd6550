#pragma once

#include "ui/dialogs/WorkWaiter.h"

#include <QCoreApplication>
#include <QObject>
#include <QString>

class LoginWindow;
class SettingsDialog;
class QWidget;

// What the main window tells the user about the account's own work: the
// outcome of a PIN code or password change, and the wait while the signing
// key is generated.
class AccountNotices : public QObject
{
    Q_DECLARE_TR_FUNCTIONS(AccountNotices)
public:
    AccountNotices(QWidget* main, SettingsDialog* settings, LoginWindow* login, QObject* parent = nullptr);

    void pinCodeChanged(bool ok, const QString& error);
    void passwordChanged(bool ok);
    // Runs a wait box until keyGenerationFinished (returns at once when it
    // came first); the windows take no input meanwhile.
    void keyGenerationStarted();
    void keyGenerationFinished();

private:
    // Over the settings dialog while it shows, else over the main window.
    void showResult(const QString& title, const QString& text);

    QWidget* m_main;
    SettingsDialog* m_settings;
    LoginWindow* m_login;
    WorkWaiter m_keyGeneration;
};
