/*
 * Keeps the own account's devices, held in User, in step with the server. Requests go out through
 * the RequestChannel as JSON objects with an action; pushes come in through the PushRouter, find
 * their device by device_id and change it in place, and signals then tell the listeners. A
 * successful reply to sendCommand is put through the same router, so one set of handlers applies a
 * change whether it arrives as a push or as a reply. That needs registerPushes to have run, since
 * it sets m_router.
 */
#include "protocol/account/Devices.h"

#include "model/Device.h"
#include "model/User.h"
#include "protocol/JsonNumbers.h"
#include "protocol/PasswordKeys.h"
#include "protocol/PushRouter.h"
#include "protocol/RequestChannel.h"
#include "protocol/SecretFields.h"
#include "protocol/ServerError.h"
#include "protocol/account/HexKey.h"

#include <QJsonValue>

namespace {
// Marks a command that concerns no single device. Device ids are quint32, so a negative qint64
// cannot collide with one, not even with 0 or 4294967295.
constexpr qint64 kNoDevice = -1;
}

Devices::Devices(RequestChannel& channel, QObject* parent)
    : QObject(parent)
    , m_channel(channel)
{
}

void Devices::registerPushes(PushRouter& router)
{
    // Kept for onDeviceCommand. Only the address is stored, so the router has to live for as long
    // as replies can arrive.
    m_router = &router;
    router.add(PushEvent::NewDevicesAllowed, [this](const QJsonObject&) { onNewDevicesAllowed(true); });
    router.add(PushEvent::NewDevicesDisallowed, [this](const QJsonObject&) { onNewDevicesAllowed(false); });
    // Going offline or online says nothing about the session, so Kept leaves the logged-in flag
    // alone. A login also means online, and a logout offline.
    router.add(PushEvent::DeviceOffline, [this](const QJsonObject& p) { onPresence(p, false, Session::Kept); });
    router.add(PushEvent::DeviceOnline, [this](const QJsonObject& p) { onPresence(p, true, Session::Kept); });
    router.add(PushEvent::DeviceLoggedIn, [this](const QJsonObject& p) { onPresence(p, true, Session::Began); });
    router.add(PushEvent::DeviceLoggedOut, [this](const QJsonObject& p) { onPresence(p, false, Session::Ended); });
    router.add(PushEvent::DeviceLocked, [this](const QJsonObject& p) {
        // A lock also ends the session and the presence. The unlock below lifts the lock alone:
        // the device stays logged out and offline until a later push or list says otherwise.
        onDevice(p, [](Device& d) { d.setLocked(true); d.setLoggedIn(false); d.setOnline(false); });
    });
    router.add(PushEvent::DeviceUnlocked, [this](const QJsonObject& p) {
        onDevice(p, [](Device& d) { d.setLocked(false); });
    });
    router.add(PushEvent::DeviceInfoSet, [this](const QJsonObject& p) {
        // p can be captured by reference because onDevice runs the change before it returns. Both
        // texts are replaced, so a field absent from the push becomes an empty string.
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

QSharedPointer<Device> Devices::listed(const QJsonObject& push)
{
    // An id with no entry gives a null pointer, which both callers take as nothing to do.
    return User::getMyDevices().value(JsonNumbers::u32(push, "device_id"));
}

template<typename Change>
void Devices::onDevice(const QJsonObject& push, Change change)
{
    const QSharedPointer<Device> device = listed(push);
    if (!device)
        return;
    // The change comes before the signals, so a listener that reads the device already finds the
    // new values.
    change(*device);
    device->notifyInfoUpdated();
    emit devicesUpdated();
}

// Presence changes one or two cells of the device list: the list is not
// rebuilt for them, so a name being edited there stays as it is.
void Devices::onPresence(const QJsonObject& push, bool online, Session session)
{
    const QSharedPointer<Device> device = listed(push);
    if (!device)
        return;
    device->setOnline(online);
    if (session != Session::Kept)
        device->setLoggedIn(session == Session::Began);
    device->notifyInfoUpdated();
    // The order of the two signals depends on the direction. A logout of device 7 emits
    // deviceSessionChanged(7, false) and then deviceActivityChanged(7, false); a login emits
    // deviceActivityChanged(7, true) and then deviceSessionChanged(7, true). Both flags are set
    // before either signal.
    if (session == Session::Ended)
        emit deviceSessionChanged(device->getId(), false);
    emit deviceActivityChanged(device->getId(), online);
    if (session == Session::Began)
        emit deviceSessionChanged(device->getId(), true);
}

void Devices::setHardwareInfo(const QString& computerName, const QString& description)
{
    m_computerName = computerName;
    m_description = description;
}

void Devices::sendInfo(const QString& name, const QString& description, quint32 deviceId)
{
    // QJsonValue has no constructor for unsigned integers, so the id is widened to qint64, which
    // holds any quint32.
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
    // setHardwareInfo has to come first: until then both texts are empty, sendInfo leaves them
    // out, and the request carries the device id alone.
    sendInfo(m_computerName, m_description, User::getMyDeviceId());
}

void Devices::setName(quint64 deviceId, const QString& name)
{
    // An empty name goes out as JSON null here, where sendInfo would drop the key. Without the key
    // the request would not say that the name is to be cleared.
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

// --- the device list and the commands -----------------------------------------------

void Devices::requestList()
{
    QJsonObject request{{QStringLiteral("action"), QStringLiteral("get_devices_list")}};
    m_channel.send(request, [this](const QJsonObject& reply) { onDeviceList(reply); });
}

void Devices::onDeviceList(const QJsonObject& reply)
{
    if (ServerError::isError(reply))
        return;
    const QJsonObject devices = reply.value(QLatin1String("devices")).toObject();
    for (auto it = devices.constBegin(); it != devices.constEnd(); ++it) {
        bool ok = false;
        // The keys of the JSON object are the ids as text: "12" gives 12, while "abc", "-1" or a
        // number beyond 32 bits fails and skips that entry alone.
        const quint32 id = it.key().toUInt(&ok);
        if (!ok || !it.value().isObject())
            continue;
        const QJsonObject o = it.value().toObject();
        auto device = QSharedPointer<Device>::create();
        device->setId(id);
        device->setIp(o.value(QLatin1String("ip")).toString());
        device->setName(o.value(QLatin1String("name")).toString());
        device->setDescription(o.value(QLatin1String("description")).toString());
        device->setOnline(o.value(QLatin1String("online")).toBool());
        device->setLoggedIn(o.value(QLatin1String("logged_in")).toBool());
        device->setLocked(o.value(QLatin1String("locked")).toBool());
        // Going through QVariant accepts a time sent as a number or as a string of digits; a
        // missing one becomes 0.
        device->setTimeCreated(quint32(o.value(QLatin1String("time_created")).toVariant().toULongLong()));
        device->setTimeLastAuthorized(
            quint32(o.value(QLatin1String("time_last_authorized")).toVariant().toULongLong()));
        User::addMyDevice(device);
    }
    // Emitted once after the loop, so listeners refresh for the whole list and not for each
    // device.
    emit devicesUpdated();
}

void Devices::deleteDevice(quint32 deviceId, SecureBuffer password)
{
    sendCommand(QStringLiteral("delete_device"), deviceId, std::move(password));
}

void Devices::lockDevice(quint32 deviceId, SecureBuffer password)
{
    sendCommand(QStringLiteral("lock_device"), deviceId, std::move(password));
}

void Devices::lockNewDevices(bool disallow, SecureBuffer password)
{
    sendCommand(disallow ? QStringLiteral("disallow_new_devices") : QStringLiteral("allow_new_devices"), kNoDevice,
                std::move(password));
}

void Devices::sendCommand(const QString& action, qint64 deviceId, SecureBuffer password)
{
    QJsonObject request{{QStringLiteral("action"), action}};
    SecretFields secrets;
    // An empty password sends the command without a passkey. A password whose passkey cannot be
    // derived is a different case: nothing is sent and errorDeviceUpdated reports it.
    if (!password.isEmpty()) {
        const SecureBuffer passkey
            = PasswordKeys::hashPasskey(User::getMyLogin(), password.data(), password.size());
        password.clear();
        if (passkey.isEmpty()) {
            emit errorDeviceUpdated();
            return;
        }
        // The passkey travels in SecretFields and is not put into the request's JSON object.
        secrets.addHex(QStringLiteral("passkey"), passkey);
    }
    if (deviceId != kNoDevice)
        request.insert(QStringLiteral("device_id"), deviceId);
    m_channel.send(request, secrets, [this](const QJsonObject& reply) { onDeviceCommand(reply); });
}

void Devices::onDeviceCommand(const QJsonObject& reply)
{
    if (ServerError::isError(reply)) {
        emit errorDeviceUpdated();
        return;
    }
    // The reply is handled as the matching push would be, which updates the device and emits the
    // signals. Before registerPushes there is no router, and a success changes nothing here.
    if (m_router)
        m_router->route(reply);
}

void Devices::unlockDevice(quint32 deviceId)
{
    QJsonObject request{{QStringLiteral("action"), QStringLiteral("unlock_device")},
                        {QStringLiteral("device_id"), qint64(deviceId)}};
    // No callback is passed: the new state reaches the list through the DeviceUnlocked handler or
    // the next device list.
    m_channel.send(request);
}

void Devices::logDeviceOut(quint32 deviceId)
{
    QJsonObject request{{QStringLiteral("action"), QStringLiteral("log_device_out")},
                        {QStringLiteral("device_id"), qint64(deviceId)}};
    m_channel.send(request);
}
