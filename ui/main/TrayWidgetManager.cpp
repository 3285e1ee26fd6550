/*
 * Routes commands from one tray icon and its menu to whichever TrayWidget is current. Menu
 * commands are queued by slot name, while a double click and the update-button calls reach the
 * widget directly. The widget is held in a QPointer, which turns null when the widget is
 * destroyed, so each path tests it first and does nothing without one.
 */
#include "ui/main/TrayWidgetManager.h"

#include "ui/main/TrayWidget.h"

#include <QAction>
#include <QMenu>

TrayWidgetManager::TrayWidgetManager()
    : menu(std::make_unique<QMenu>())
{
    auto* quitAction = new QAction(tr("Quit"), this);
    auto* minimizeAction = new QAction(tr("Minimize"), this);
    auto* restoreAction = new QAction(tr("Restore"), this);
    menu->addAction(minimizeAction);
    menu->addAction(restoreAction);
    menu->addAction(quitAction);
    forward(minimizeAction, "hide");
    forward(restoreAction, "activate");
    forward(quitAction, "realClose");
    showTrayIcon();
}

TrayWidgetManager::~TrayWidgetManager() = default;

// The menu's commands reach the managed widget later, through its event loop.
void TrayWidgetManager::forward(QAction* action, const char* slot)
{
    // The lambda keeps only the pointer to the slot name, so pass a string literal. The name is
    // looked up at run time: it must be a slot or invokable method of the widget.
    connect(action, &QAction::triggered, this, [this, slot] {
        if (widget)
            QMetaObject::invokeMethod(widget, slot, Qt::QueuedConnection);
    });
}

void TrayWidgetManager::showTrayIcon()
{
    trayIcon = new QSystemTrayIcon(this);
    trayIcon->setToolTip(QStringLiteral("Varno"));
    trayIcon->setIcon(QIcon(QStringLiteral(":/icons/main_icon.png")));
    trayIcon->setContextMenu(menu.get());
    connect(trayIcon, &QSystemTrayIcon::activated, this, &TrayWidgetManager::trayIconActivated);
    trayIcon->setVisible(true);
}

void TrayWidgetManager::setCurrentWidget(TrayWidget* value)
{
    // Dropping the old connection first keeps updateClicked from arriving twice when the same
    // widget is set again.
    if (widget)
        disconnect(widget, &TrayWidget::updateClicked, this, &TrayWidgetManager::updateClicked);
    widget = value;
    if (widget)
        connect(widget, &TrayWidget::updateClicked, this, &TrayWidgetManager::updateClicked);
}

void TrayWidgetManager::activate()
{
    if (widget)
        widget->activate();
}

void TrayWidgetManager::showUpdate()
{
    if (widget)
        widget->showUpdateButton();
}

void TrayWidgetManager::hideUpdate()
{
    if (widget)
        widget->hideUpdateButton();
}

void TrayWidgetManager::setIcon(QIcon icon)
{
    trayIcon->setIcon(icon);
}

void TrayWidgetManager::trayIconActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::DoubleClick || !widget)
        return;
    if (widget->isHidden())
        widget->activate();
    else
        widget->hide();
}
