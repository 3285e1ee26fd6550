#include "ui/main/TrayWidget.h"

#include <QCloseEvent>
#include <QSystemTrayIcon>

TrayWidget::TrayWidget(QWidget* parent)
    : QWidget(parent)
{
}

void TrayWidget::activate()
{
    if (m_realClose)
        return;
    if (!m_activatedOnce) {
        m_activatedOnce = true;
        resize(210, 600);
    }
    if (isMinimized())
        showNormal();
    else
        show();
    activateWindow();
    raise();
}

void TrayWidget::showUpdateButton()
{
    qDebug("show update button");
}

void TrayWidget::hideUpdateButton() {}

void TrayWidget::realClose()
{
    m_realClose = true;
    close();
}

void TrayWidget::closeEvent(QCloseEvent* event)
{
    if (!m_realClose) {
        hide();
        event->ignore();
        return;
    }
    if (m_trayIcon)
        m_trayIcon->hide();
    emit closed();
    event->accept();
}
