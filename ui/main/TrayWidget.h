#pragma once

#include <QWidget>

class QSystemTrayIcon;

// Base of the main window: lives in the tray. Closing only hides it; every
// quit path goes through realClose(), whose close event emits closed().
class TrayWidget : public QWidget
{
    Q_OBJECT
public:
    explicit TrayWidget(QWidget* parent = nullptr);

    bool isRealClose() const { return m_realClose; }

public slots:
    virtual void activate();
    virtual void showUpdateButton();
    virtual void hideUpdateButton();
    void realClose();

signals:
    void closed();
    void updateClicked();

protected:
    void closeEvent(QCloseEvent* event) override;

    QSystemTrayIcon* m_trayIcon = nullptr;
    bool m_realClose = false;
    bool m_activatedOnce = false;
};
