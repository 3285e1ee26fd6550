#include "ui/main/TrayWidget.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>

TrayWidget::TrayWidget(QWidget* parent)
    : QWidget(parent)
    , menu(new QMenu)
    , minimizeAction(new QAction(tr("Minimize"), this))
    , restoreAction(new QAction(tr("Restore"), this))
    , quitAction(new QAction(tr("Quit"), this))
{
    menu->addAction(minimizeAction);
    menu->addAction(restoreAction);
    menu->addAction(quitAction);
    connect(minimizeAction, &QAction::triggered, this, &QWidget::hide);
    connect(restoreAction, &QAction::triggered, this, &TrayWidget::activate);
    connect(quitAction, &QAction::triggered, this, &TrayWidget::realClose);
    showTrayIcon();
}

TrayWidget::~TrayWidget()
{
    delete menu;
}

void TrayWidget::showTrayIcon()
{
    trayIcon = new QSystemTrayIcon(this);
    trayIcon->setToolTip(QStringLiteral("Varno"));
    trayIcon->setIcon(QIcon(QStringLiteral(":/icons/tray-offline.png")));
    trayIcon->setContextMenu(menu);
    connect(trayIcon, &QSystemTrayIcon::activated, this, &TrayWidget::trayIconActivated);
    trayIcon->show();
}

void TrayWidget::setIcon(QIcon icon)
{
    trayIcon->setIcon(icon);
}

void TrayWidget::showMessage(QString text, qlonglong)
{
    showMessage(text);
}

void TrayWidget::showMessage(QString text)
{
    trayIcon->showMessage(QStringLiteral("new message"), text, QSystemTrayIcon::Information, 3000);
}

void TrayWidget::activate()
{
    if (realClosing)
        return;
    if (isMinimized())
        showNormal();
    else
        show();
    activateWindow();
    raise();
}

// The tray itself has no update button: these are hooks for the window that
// shows one (the main window overrides both), so the base does nothing.
void TrayWidget::showUpdateButton() {}
void TrayWidget::hideUpdateButton() {}

void TrayWidget::trayIconActivated(QSystemTrayIcon::ActivationReason reason)
{
    // Linux desktops report a single click as Trigger and seldom send a double
    // click, so Trigger toggles the window. Where a double click does come, it
    // follows its own Trigger and must not toggle the window back.
    if (reason == QSystemTrayIcon::Trigger) {
        lastTrigger.start();
    } else if (reason != QSystemTrayIcon::DoubleClick
               || (lastTrigger.isValid() && lastTrigger.elapsed() <= QApplication::doubleClickInterval())) {
        return;
    }
    if (isHidden() || isMinimized())
        activate();
    else
        hide();
}

void TrayWidget::realClose()
{
    realClosing = true;
    close();
}

void TrayWidget::closeEvent(QCloseEvent* event)
{
    if (!realClosing) {
        hide();
        event->ignore();
        return;
    }
    trayIcon->hide();
    emit closed();
    event->accept();
}
