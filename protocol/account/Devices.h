#pragma once

#include "core/SecureBuffer.h"

#include <QJsonObject>
#include <QObject>
#include <QSharedPointer>
#include <QString>

class Device;
class PushRouter;
class RequestChannel;

// The devices of the own account: this computer's name and description as
// the server shows them, the list of devices, renaming, logging out, locking,
// unlocking and deleting one, whether new devices may sign in, the device's
// language, and the pushes about all of these.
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

    // "get_devices_list": the reply fills the own device list.
    void requestList();
    // The commands that can harm the account carry the passkey of the
    // password given (an empty buffer sends none); the buffer is wiped here.
    void deleteDevice(quint32 deviceId, SecureBuffer password);
    void lockDevice(quint32 deviceId, SecureBuffer password);
    // true: "disallow_new_devices", false: "allow_new_devices".
    void lockNewDevices(bool disallow, SecureBuffer password);
    void unlockDevice(quint32 deviceId);
    void logDeviceOut(quint32 deviceId);
    // The own device list from a "get_devices_list" reply; an error changes nothing.
    void onDeviceList(const QJsonObject& reply);

signals:
    void devicesUpdated();
    void errorDeviceUpdated();
    // One device came online or went offline, or its session began or ended;
    // the rest of the list is as it was.
    void deviceActivityChanged(qlonglong deviceId, bool online);
    void deviceSessionChanged(qlonglong deviceId, bool loggedIn);

private:
    void sendCommand(const QString& action, qint64 deviceId, SecureBuffer password);
    // A refused command is reported; any other reply is dispatched like a push.
    void onDeviceCommand(const QJsonObject& reply);
    void onNewDevicesAllowed(bool allowed);
    enum class Session { Kept, Began, Ended };
    // A device event for a device this account does not list changes nothing.
    static QSharedPointer<Device> listed(const QJsonObject& push);
    template<typename Change>
    void onDevice(const QJsonObject& push, Change change);
    void onPresence(const QJsonObject& push, bool online, Session session);

    RequestChannel& m_channel;
    PushRouter* m_router = nullptr;
    QString m_computerName;
    QString m_description;
};
