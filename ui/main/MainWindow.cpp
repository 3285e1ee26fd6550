#include "ui/main/MainWindow.h"

#include <QSessionManager>

MainWindow::MainWindow(QWidget* parent)
    : TrayWidget(parent)
{
    setWindowTitle(QStringLiteral("Varno"));
}

void MainWindow::activate() { TrayWidget::activate(); }
void MainWindow::showUpdateButton() { TrayWidget::showUpdateButton(); }
void MainWindow::hideUpdateButton() { TrayWidget::hideUpdateButton(); }

void MainWindow::onCommitDataRequest(QSessionManager& manager)
{
    qDebug("MainWindow::onCommitDataRequest(QSessionManager&)");
    if (!m_realClose)
        realClose();
    manager.release();
}

void MainWindow::onConnected()
{
    m_online = true;
    if (!m_shownOnce) {
        m_shownOnce = true;
        activate();
    }
}

void MainWindow::onDisconnected() { m_online = false; }
void MainWindow::onReconnecting() {}
void MainWindow::onSearchComplete(QList<QSharedPointer<User>>) {}
void MainWindow::onContactListReceived(QList<QSharedPointer<Chat>>) {}
void MainWindow::addContactToList(QSharedPointer<Chat>) {}
void MainWindow::sortList() {}
void MainWindow::onNeedActivationCode() {}
void MainWindow::onNeedPinCode() {}
void MainWindow::onPinCodeChanged(bool, QString) {}
void MainWindow::doLogout() { m_logined = false; }
void MainWindow::setProfileName() {}
void MainWindow::setlogined(bool logined) { m_logined = logined; }
void MainWindow::unlockVarno() {}
void MainWindow::removeWidget(ChatWindowInfo) {}
void MainWindow::onExportAction() {}
void MainWindow::onImportAction() {}
