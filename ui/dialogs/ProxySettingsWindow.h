#pragma once

#include <QDialog>
#include <QNetworkProxy>

class QCheckBox;
class QComboBox;
class QLineEdit;

// The proxy settings dialog, window-modal over the main window: an HTTP
// (CONNECT) or SOCKS5 proxy with optional user name and password, or none.
// OK hands the proxy out through proxyAccepted (the application stores and
// applies it); Cancel drops what was typed: the next opening shows the proxy
// in use.
class ProxySettingsWindow : public QDialog
{
    Q_OBJECT
public:
    explicit ProxySettingsWindow(QWidget* parent = nullptr);

    // Fills the fields from the stored proxy.
    void setProxy(const QNetworkProxy& proxy);
    // The proxy the fields describe; false with an error text when the port is not one.
    bool readProxy(QNetworkProxy* proxy, QString* error) const;

signals:
    void proxyAccepted(QNetworkProxy proxy);

public slots:
    void accept() override;
    void reject() override;

private:
    void setFieldsEnabled(bool enabled);

    QCheckBox* enableCheckBox;
    QLineEdit* addressEdit;
    QLineEdit* portEdit;
    QLineEdit* userEdit;
    QLineEdit* proxyPasswordEdit;
    QComboBox* typeBox;
    // The proxy in use: the last one given or accepted.
    QNetworkProxy current;
};
