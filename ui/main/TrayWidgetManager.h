#pragma once

#include "core/Singleton.h"

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

#include <memory>

class QAction;
class QMenu;
class TrayWidget;

// A process-wide tray icon that serves one TrayWidget at a time: its menu's
// Minimize, Restore and Quit and a double click act on the managed widget,
// and the widget's update button is forwarded both ways.
class TrayWidgetManager : public QObject, public Singleton<TrayWidgetManager>
{
    Q_OBJECT
    friend class Singleton<TrayWidgetManager>;

public:
    ~TrayWidgetManager() override;

    TrayWidget* currentWidget() const { return widget; }
    QSystemTrayIcon* trayIconObject() const { return trayIcon; }
    QMenu* trayMenu() const { return menu.get(); }

signals:
    void closed();
    void updateClicked();

public slots:
    void setCurrentWidget(TrayWidget* value);
    void showUpdate();
    void hideUpdate();
    void setIcon(QIcon icon);

private slots:
    void activate();
    void trayIconActivated(QSystemTrayIcon::ActivationReason reason);
    void showTrayIcon();

private:
    TrayWidgetManager();
    void forward(QAction* action, const char* slot);

    QPointer<TrayWidget> widget;
    QSystemTrayIcon* trayIcon = nullptr;
    std::unique_ptr<QMenu> menu;
};
