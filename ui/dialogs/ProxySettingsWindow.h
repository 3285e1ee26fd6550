#pragma once

#include <QDialog>

// The proxy settings dialog, window-modal over the main window.
class ProxySettingsWindow : public QDialog
{
    Q_OBJECT
public:
    explicit ProxySettingsWindow(QWidget* parent = nullptr);
};
