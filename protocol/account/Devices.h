#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

class PushRouter;
class RequestChannel;

// The devices of the own account: this computer's name and description as
// the server shows them, renaming a device, the device's language, and the
// pushes about the account's devices and whether new ones may sign in.
class Devices : public QObject
{
    Q_OBJECT
public:
    Devices(RequestChannel& channel, QObject* parent = nullptr);

    void registerPushes(PushRouter& router);

    void setHardwareInfo(const QString& computerName, const QString& description);
    QString computerName() const { return m_computerName; }
    QString description() const { return m_description; }

    // "set_device_info": empty values are left out.
    void sendInfo(const QString& name, const QString& description, quint32 deviceId);
    // This computer's name and description for the own device.
    void sendOwnInfo();
    // A rename; an empty name clears it.
    void setName(quint64 deviceId, const QString& name);
    void setLocale(const QString& locale);

signals:
    void devicesUpdated();

private:
    void onNewDevicesAllowed(bool allowed);
    // A device event for a device this account does not list changes nothing.
    template<typename Change>
    void onDevice(const QJsonObject& push, Change change);

    RequestChannel& m_channel;
    QString m_computerName;
    QString m_description;
};
