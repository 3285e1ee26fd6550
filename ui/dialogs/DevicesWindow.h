#pragma once

#include <QWidget>

// The account's devices. Password buffers leave it as new[] buffers that the
// protocol client owns and wipes.
class DevicesWindow : public QWidget
{
    Q_OBJECT
public:
    explicit DevicesWindow(QWidget* parent = nullptr);

signals:
    void deleteDevice(uint id, char* passkey, int passkey_len);
    void lockDevice(uint id, char* passkey, int passkey_len);
    void lockAllDevices(bool disallow, char* passkey, int passkey_len);
    void unlockDevice(uint id);
    void closeSessionDevice(uint id);
    void changeDeviceName(qulonglong id, QString name);

public slots:
    void onDevicesUpdated();
    void onErrorDeviceUpdated();
    void clear();
};
