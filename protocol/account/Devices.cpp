#include "protocol/account/Devices.h"

#include "model/Device.h"
#include "model/User.h"
#include "protocol/PushRouter.h"
#include "protocol/RequestChannel.h"

Devices::Devices(RequestChannel& channel, QObject* parent)
    : QObject(parent)
    , m_channel(channel)
{
}

void Devices::registerPushes(PushRouter& router)
{
    router.add(PushEvent::NewDevicesAllowed, [this](const QJsonObject&) { onNewDevicesAllowed(true); });
    router.add(PushEvent::NewDevicesDisallowed, [this](const QJsonObject&) { onNewDevicesAllowed(false); });
    router.add(PushEvent::DeviceOffline, [this](const QJsonObject& p) {
        onDevice(p, [](Device& d) { d.setOnline(false); });
    });
    router.add(PushEvent::DeviceOnline, [this](const QJsonObject& p) {
        onDevice(p, [](Device& d) { d.setOnline(true); });
    });
    router.add(PushEvent::DeviceLoggedIn, [this](const QJsonObject& p) {
        onDevice(p, [](Device& d) { d.setLoggedIn(true); d.setOnline(true); });
    });
    router.add(PushEvent::DeviceLoggedOut, [this](const QJsonObject& p) {
        onDevice(p, [](Device& d) { d.setLoggedIn(false); d.setOnline(false); });
    });
    router.add(PushEvent::DeviceLocked, [this](const QJsonObject& p) {
        onDevice(p, [](Device& d) { d.setLocked(true); d.setLoggedIn(false); d.setOnline(false); });
    });
    router.add(PushEvent::DeviceUnlocked, [this](const QJsonObject& p) {
        onDevice(p, [](Device& d) { d.setLocked(false); });
    });
    router.add(PushEvent::DeviceInfoSet, [this](const QJsonObject& p) {
        onDevice(p, [&p](Device& d) {
            d.setName(p.value(QLatin1String("name")).toString());
            d.setDescription(p.value(QLatin1String("description")).toString());
        });
    });
}

void Devices::onNewDevicesAllowed(bool allowed)
{
    User::setNewDevicesAllowed(allowed);
    emit devicesUpdated();
}

template<typename Change>
void Devices::onDevice(const QJsonObject& push, Change change)
{
    const QSharedPointer<Device> device
        = User::getMyDevices().value(quint32(push.value(QLatin1String("device_id")).toVariant().toUInt()));
    if (!device)
        return;
    change(*device);
    emit devicesUpdated();
}

void Devices::setHardwareInfo(const QString& computerName, const QString& description)
{
    m_computerName = computerName;
    m_description = description;
}

void Devices::sendInfo(const QString& name, const QString& description, quint32 deviceId)
{
    QJsonObject request{{QStringLiteral("action"), QStringLiteral("set_device_info")},
                        {QStringLiteral("device_id"), qint64(deviceId)}};
    if (!name.isEmpty())
        request.insert(QStringLiteral("name"), name);
    if (!description.isEmpty())
        request.insert(QStringLiteral("description"), description);
    m_channel.send(request);
}

void Devices::sendOwnInfo()
{
    sendInfo(m_computerName, m_description, User::getMyDeviceId());
}

void Devices::setName(quint64 deviceId, const QString& name)
{
    QJsonObject request{{QStringLiteral("action"), QStringLiteral("set_device_info")},
                        {QStringLiteral("device_id"), qint64(deviceId)},
                        {QStringLiteral("name"), name.isEmpty() ? QJsonValue() : QJsonValue(name)}};
    m_channel.send(request);
}

void Devices::setLocale(const QString& locale)
{
    QJsonObject request{{QStringLiteral("action"), QStringLiteral("set_device_locale")},
                        {QStringLiteral("locale"), locale}};
    m_channel.send(request);
}
