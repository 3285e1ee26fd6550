/*
 * Turns the results of account operations into message boxes and holds the windows disabled while
 * a signing key is generated. keyGenerationStarted and keyGenerationFinished work as a pair around
 * m_keyGeneration: the first waits in a modal box, the second closes it.
 */
#include "ui/main/AccountNotices.h"

#include "ui/dialogs/LoginWindow.h"
#include "ui/dialogs/SettingsDialog.h"
#include "ui/main/MessageBoxes.h"

#include <QMessageBox>

// The three widgets are used without null checks and are not owned, so they must outlive this
// object.
AccountNotices::AccountNotices(QWidget* main, SettingsDialog* settings, LoginWindow* login, QObject* parent)
    : QObject(parent)
    , m_main(main)
    , m_settings(settings)
    , m_login(login)
{
}

void AccountNotices::showResult(const QString& title, const QString& text)
{
    QWidget* parent = m_settings->isVisible() ? static_cast<QWidget*>(m_settings) : m_main;
    MessageBoxes::exec(parent, QMessageBox::Information, title, text, QMessageBox::Ok);
}

void AccountNotices::pinCodeChanged(bool ok, const QString& error)
{
    if (ok)
        showResult(tr("PIN code"), tr("PIN code has been updated successfully"));
    else
        showResult(tr("Failed to update PIN code"), error);
}

void AccountNotices::passwordChanged(bool ok)
{
    if (ok)
        showResult(tr("Password"), tr("Password successfully changed"));
    else
        showResult(tr("Failed to change password"), tr("Incorrect password. Please try again.."));
}

// Does not return while the box is open; keyGenerationFinished then runs inside this call.
void AccountNotices::keyGenerationStarted()
{
    m_settings->setEnabled(false);
    m_login->setAnswer(tr("Generating signing key, please wait...\n It may take a few minutes"), true, true);
    m_main->setEnabled(false);
    // The generation runs already; its end arrives through
    // keyGenerationFinished, inside the box's own loop or before it.
    m_keyGeneration.arm();
    m_keyGeneration.wait(tr("Generating keys. Please wait and do not close Varno.\nIt may take a few minutes"), m_main);
}

void AccountNotices::keyGenerationFinished()
{
    // Closes the box, but wait() returns only after this method has finished, so the windows are
    // enabled again by then.
    m_keyGeneration.finish();
    m_main->setEnabled(true);
    m_settings->setEnabled(true);
    m_login->setAnswer(tr("Signing key has been generated successfully"), true, false);
}
