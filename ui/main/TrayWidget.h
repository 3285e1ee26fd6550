#pragma once

#include <QElapsedTimer>
#include <QIcon>
#include <QSystemTrayIcon>
#include <QWidget>

class QAction;
class QMenu;

// Base of the main window: lives in the tray. Closing only hides it; every
// quit path goes through realClose(), whose close event emits closed().
class TrayWidget : public QWidget
{
    Q_OBJECT
public:
    explicit TrayWidget(QWidget* parent = nullptr);
    ~TrayWidget() override;

    bool isRealClose() const { return realClosing; }
    QSystemTrayIcon* trayIconObject() const { return trayIcon; }
    QMenu* trayMenu() const { return menu; }

signals:
    void closed();
    void updateClicked();

public slots:
    void showMessage(QString text, qlonglong id);
    void showMessage(QString text);
    void setIcon(QIcon icon);
    virtual void activate();
    void realClose();
    virtual void showUpdateButton();
    virtual void hideUpdateButton();
    void trayIconActivated(QSystemTrayIcon::ActivationReason reason);
    void showTrayIcon();

protected:
    void closeEvent(QCloseEvent* event) override;

    QSystemTrayIcon* trayIcon = nullptr;
    bool realClosing = false;

private:
    QMenu* menu;
    QAction* minimizeAction;
    QAction* restoreAction;
    QAction* quitAction;
    QElapsedTimer lastTrigger;
};
