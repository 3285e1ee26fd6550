/*
 * Hands JSON events straight to the NetworkManager's reply handler, with no server involved, and
 * checks what they change: the static account flags and device list of User, the Device objects,
 * and the signals that windows listen to. One manager in a temporary application directory serves
 * all the tests. Because that state outlives a single test, each test sets the values it starts
 * from, and the device tests clear the list again. Separate tables check the event name hashes and
 * that the router has a handler for each listed push.
 */
#include "model/Device.h"
#include "model/Message.h"
#include "model/User.h"
#include "protocol/EventHash.h"
#include "protocol/MessagingService.h"
#include "protocol/NetworkManager.h"
#include "protocol/PushRouter.h"
#include "protocol/account/AccountSession.h"
#include "protocol/account/Devices.h"
#include "protocol/account/PinCodes.h"
#include "storage/SQLiteManager.h"
#include "tests/support/TempAppDir.h"
#include "tests/support/TestRegistry.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

// The push dispatcher of the protocol client: events recognised by the
// FNV-1a hash of their name, the account and device events it handles itself.
class TestPushDispatch : public QObject
{
    Q_OBJECT
private:
    // Must outlive the manager: it is made before the first instance() call and removed after
    // destroyInstance().
    std::unique_ptr<TempAppDir> m_dir;
    // Not owned here. The singleton is taken down through destroyInstance().
    NetworkManager* m_net = nullptr;

    // Calls the handler by name through the meta-object system, so a changed name or argument type
    // still compiles but fails here at run time. The direct connection runs the handler before
    // this returns, so callers can check the results on the next line.
    void dispatch(const QJsonObject& event)
    {
        QVERIFY(QMetaObject::invokeMethod(m_net, "defaultReplyHandler", Qt::DirectConnection,
                                          Q_ARG(QJsonObject, event)));
    }

private slots:
    void initTestCase()
    {
        m_dir = std::make_unique<TempAppDir>();
        m_net = NetworkManager::instance();
    }
    // Pushes reach a signed-in account (a forced log-out ends it).
    void init() { m_net->setAuthorisedForTesting(true); }
    void cleanupTestCase()
    {
        // The manager goes first, while the directory it was started with still exists.
        NetworkManager::destroyInstance();
        m_dir.reset();
    }

    // The values are written out rather than computed, so a change in the hash or in the bytes it
    // reads shows up here. Such a change would stop events from being recognised by name.
    void hashesOfTheNamedEvents_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<quint32>("hash");
        QTest::newRow("pin_set") << "pin_set" << 0x0789EB17u;
        QTest::newRow("destruction_pin_set") << "destruction_pin_set" << 0x2E8CAEFCu;
        QTest::newRow("new_devices_allowed") << "new_devices_allowed" << 0x1BA01DEAu;
        QTest::newRow("device_locked") << "device_locked" << 0x4F1336EAu;
        QTest::newRow("signing_key_updated") << "signing_key_updated" << 0xFE55DAD0u;
        QTest::newRow("history_cleared") << "history_cleared" << 0xE7934234u;
        QTest::newRow("message_sent") << "message_sent" << 0x613EC3C3u;
        QTest::newRow("messages_delivered") << "messages_delivered" << 0xA7A51322u;
        QTest::newRow("messages_read") << "messages_read" << 0xC7597836u;
        QTest::newRow("error") << "error" << 0x21918751u;
        // With no byte to mix in, FNV-1a returns its starting value, so this row checks that
        // constant alone.
        QTest::newRow("empty") << "" << 0x811C9DC5u;
    }
    void hashesOfTheNamedEvents()
    {
        QFETCH(QString, name);
        QFETCH(quint32, hash);
        // QCOMPARE wants one type on both sides, hence the cast.
        QCOMPARE(quint32(eventHash(name)), hash);
    }

    // Every push the server sends has its handler in the running client.
    void everyPushHasAHandler_data()
    {
        // A push added to the client needs a row here, or a missing handler goes unnoticed.
        QTest::addColumn<QString>("name");
        QTest::newRow("pin_set") << QStringLiteral("pin_set");
        QTest::newRow("destruction_pin_set") << QStringLiteral("destruction_pin_set");
        QTest::newRow("destruction_pin_deleted") << QStringLiteral("destruction_pin_deleted");
        QTest::newRow("pin_deleted") << QStringLiteral("pin_deleted");
        QTest::newRow("new_devices_allowed") << QStringLiteral("new_devices_allowed");
        QTest::newRow("new_devices_disallowed") << QStringLiteral("new_devices_disallowed");
        QTest::newRow("device_offline") << QStringLiteral("device_offline");
        QTest::newRow("device_online") << QStringLiteral("device_online");
        QTest::newRow("device_logged_in") << QStringLiteral("device_logged_in");
        QTest::newRow("device_logged_out") << QStringLiteral("device_logged_out");
        QTest::newRow("device_locked") << QStringLiteral("device_locked");
        QTest::newRow("device_unlocked") << QStringLiteral("device_unlocked");
        QTest::newRow("device_info_set") << QStringLiteral("device_info_set");
        QTest::newRow("device_updated") << QStringLiteral("device_updated");
        QTest::newRow("device_deleted") << QStringLiteral("device_deleted");
        QTest::newRow("nickname_set") << QStringLiteral("nickname_set");
        QTest::newRow("user_online") << QStringLiteral("user_online");
        QTest::newRow("user_offline") << QStringLiteral("user_offline");
        QTest::newRow("user_trusted") << QStringLiteral("user_trusted");
        QTest::newRow("signing_key_updated") << QStringLiteral("signing_key_updated");
        QTest::newRow("users_allowed_to_display_images_from_set") << QStringLiteral("users_allowed_to_display_images_from_set");
        QTest::newRow("contact_added") << QStringLiteral("contact_added");
        QTest::newRow("contact_removed") << QStringLiteral("contact_removed");
        QTest::newRow("group_chat_participants_joined") << QStringLiteral("group_chat_participants_joined");
        QTest::newRow("group_chat_participants_left") << QStringLiteral("group_chat_participants_left");
        QTest::newRow("contact_name_set") << QStringLiteral("contact_name_set");
        QTest::newRow("contact_muted") << QStringLiteral("contact_muted");
        QTest::newRow("contact_unmuted") << QStringLiteral("contact_unmuted");
        QTest::newRow("messages_lifetime_set") << QStringLiteral("messages_lifetime_set");
        QTest::newRow("history_cleared") << QStringLiteral("history_cleared");
        QTest::newRow("message_sent") << QStringLiteral("message_sent");
        QTest::newRow("message_edited") << QStringLiteral("message_edited");
        QTest::newRow("messages_deleted") << QStringLiteral("messages_deleted");
        QTest::newRow("messages_delivered") << QStringLiteral("messages_delivered");
        QTest::newRow("messages_read") << QStringLiteral("messages_read");
        QTest::newRow("got_stickers") << QStringLiteral("got_stickers");
        QTest::newRow("stickers_configured") << QStringLiteral("stickers_configured");
        QTest::newRow("logged_out") << QStringLiteral("logged_out");
    }
    void everyPushHasAHandler()
    {
        QFETCH(QString, name);
        // Only asks whether a handler is registered under the hash of the name. Nothing is
        // dispatched, so this says nothing about what a handler does.
        QVERIFY(m_net->pushRouter().handles(PushEvent(eventHash(name))));
    }

    void accountEvents_data()
    {
        QTest::addColumn<QString>("event");
        // The three flags are the state expected after the event, not what the event itself
        // carries.
        QTest::addColumn<bool>("pin");
        QTest::addColumn<bool>("destructionPin");
        QTest::addColumn<bool>("newDevices");
        QTest::newRow("pin_set") << "pin_set" << true << true << true;
        QTest::newRow("destruction_pin_set") << "destruction_pin_set" << true << true << true;
        // Removing the destruction PIN leaves the ordinary PIN in place, but not the other way
        // round: pin_deleted in the next row clears both.
        QTest::newRow("destruction_pin_deleted") << "destruction_pin_deleted" << true << false << true;
        QTest::newRow("pin_deleted") << "pin_deleted" << false << false << true;
        QTest::newRow("new_devices_disallowed") << "new_devices_disallowed" << true << true << false;
        // An error and an unknown event must leave all three flags as they were.
        QTest::newRow("error") << "error" << true << true << true;
        QTest::newRow("unknown") << "no_such_event" << true << true << true;
    }
    void accountEvents()
    {
        QFETCH(QString, event);
        QFETCH(bool, pin);
        QFETCH(bool, destructionPin);
        QFETCH(bool, newDevices);
        // A "set" event starts with its own flag off, because otherwise a handler that did nothing
        // would pass. The other events start with everything on, so a flag that is wrongly cleared
        // shows. For pin_set the start is off, on, on and the end is on, on, on.
        const bool startPin = event == "pin_set" ? false : true;
        const bool startDestruction = event == "destruction_pin_set" ? false : true;
        User::setPinSet(startPin);
        User::setDestructionPinSet(startDestruction);
        User::setNewDevicesAllowed(true);
        QSignalSpy pins(m_net->pinCodes(), &PinCodes::pinSettingsUpdated);
        dispatch({{"event", event}});
        QCOMPARE(User::isPinSet(), pin);
        QCOMPARE(User::isDestructionPinSet(), destructionPin);
        QCOMPARE(User::isNewDevicesAllowed(), newDevices);
        // The signal comes once for each of the four PIN events and not for
        // new_devices_disallowed, error or the unknown event. The test relies on the names: just
        // those four contain "pin".
        QCOMPARE(pins.count(), event.contains("pin") ? 1 : 0);
    }

    void deviceEvents()
    {
        // The device list is static, so devices left by another test would take part in this one.
        User::clearMyDevices();
        QSharedPointer<Device> device(new Device);
        device->setId(7);
        device->setOnline(true);
        device->setLoggedIn(true);
        User::addMyDevice(device);
        QSignalSpy devices(m_net, &NetworkManager::devicesUpdated);
        QSignalSpy ownRow(device.data(), &Device::infoUpdated); // every change, presence too
        dispatch({{"event", "device_locked"}, {"device_id", 7}});
        // Locking a device also ends its session and its presence, so one event changes three
        // states.
        QVERIFY(device->isLocked() && !device->isLoggedIn() && !device->isOnline());
        dispatch({{"event", "device_unlocked"}, {"device_id", 7}});
        // Unlocking alone does not bring the session back. The log-in that follows does, and it
        // puts the device online too.
        dispatch({{"event", "device_logged_in"}, {"device_id", 7}});
        QVERIFY(!device->isLocked() && device->isLoggedIn() && device->isOnline());
        dispatch({{"event", "device_info_set"}, {"device_id", 7}, {"name", "laptop"}, {"description", "d"}});
        QCOMPARE(device->getName(), QStringLiteral("laptop"));
        // Locking, unlocking and the new info each ask for a rebuild of the list, which makes
        // three. The log-in between them does not.
        QCOMPARE(devices.count(), 3); // presence changes its cells only, without a rebuild
        dispatch({{"event", "device_offline"}, {"device_id", 99}});   // not ours: nothing
        QCOMPARE(devices.count(), 3);
        // Four events concerned device 7 and gave four signals. The one for device 99 added none.
        QCOMPARE(ownRow.count(), 4);
        User::clearMyDevices();
    }

    // Presence reaches the devices window one device at a time: which cells
    // change, in order, and what the device then holds.
    void devicePresence_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<quint32>("deviceId");
        // Each entry reads kind, device id, new state, in the form the two lambdas below build:
        // activity:7:1 means that device 7 came online.
        QTest::addColumn<QStringList>("changes");
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("loggedIn");
        QTest::newRow("online") << "device_online" << 7u << QStringList{"activity:7:1"} << true << false;
        QTest::newRow("offline") << "device_offline" << 7u << QStringList{"activity:7:0"} << false << false;
        // A log-in reports activity before the session, while a log-out in the next row reports
        // the session first. The lists are compared with their order, so swapping the two signals
        // in a handler fails the row.
        QTest::newRow("logged in") << "device_logged_in" << 7u << QStringList{"activity:7:1", "session:7:1"}
                                   << true << true;
        QTest::newRow("logged out") << "device_logged_out" << 7u << QStringList{"session:7:0", "activity:7:0"}
                                    << false << false;
        // Device 99 is not in the list. No signal may come out, and device 7 must stay as it was.
        QTest::newRow("another account's device") << "device_online" << 99u << QStringList() << false << false;
    }
    void devicePresence()
    {
        QFETCH(QString, event);
        QFETCH(quint32, deviceId);
        QFETCH(QStringList, changes);
        QFETCH(bool, online);
        QFETCH(bool, loggedIn);
        User::clearMyDevices();
        QSharedPointer<Device> device(new Device);
        device->setId(7);
        // Only the offline row starts with the device online, so that it has something to change.
        // The log-out row starts offline and still expects activity:7:0: the signal is sent even
        // when the state is already the same.
        device->setOnline(event == "device_offline");
        User::addMyDevice(device);
        QStringList seen;
        QSignalSpy rebuilt(m_net, &NetworkManager::devicesUpdated);
        // The lambdas write to a local list through a reference, while their context is the test
        // object, which lives longer. The handles are kept so that both can be disconnected before
        // the list goes away.
        const auto a = connect(m_net->devices(), &Devices::deviceActivityChanged, this, [&](qlonglong id, bool on) {
            seen << QStringLiteral("activity:%1:%2").arg(id).arg(int(on));
        });
        const auto b = connect(m_net->devices(), &Devices::deviceSessionChanged, this, [&](qlonglong id, bool in) {
            seen << QStringLiteral("session:%1:%2").arg(id).arg(int(in));
        });
        // QJsonValue has no constructor for an unsigned 32-bit number, and the call would be
        // ambiguous without the cast.
        dispatch({{"event", event}, {"device_id", qint64(deviceId)}});
        disconnect(a);
        disconnect(b);
        QCOMPARE(seen, changes);
        // Presence must not trigger the signal that rebuilds the whole device list.
        QCOMPARE(rebuilt.count(), 0);
        QCOMPARE(device->isOnline(), online);
        QCOMPARE(device->isLoggedIn(), loggedIn);
        User::clearMyDevices();
    }

    void forcedLogOut()
    {
        // Gives the messaging service a user to forget; with no users the last check would pass
        // even if the log-out cleared nothing.
        m_net->messaging()->registerUser(QSharedPointer<User>(new User));
        QSignalSpy answers(m_net, &NetworkManager::serverAnswer);
        QSignalSpy logouts(m_net->session(), &AccountSession::logouted);
        // Checked while the signal is being delivered: serverAnswer must already have come out
        // once by then. The counts taken after the dispatch could not show that order.
        connect(m_net->session(), &AccountSession::logouted, this, [&] { QCOMPARE(answers.count(), 1); });
        dispatch({{"event", "logged_out"}});
        QCOMPARE(logouts.count(), 1);
        QVERIFY(m_net->messaging()->users().isEmpty());
    }

    // The chat model marks a message it could not send through this slot, by name.
    void storageSlotsReachedByName()
    {
        // The lookup uses the slot's name and its argument types as written, so renaming the slot
        // or changing a type breaks the caller without a compile error. Only the success of the
        // call is checked, so no message with local id 1 has to exist.
        QVERIFY(QMetaObject::invokeMethod(SQLiteManager::instance(), "updateMessageStatusByLocalId",
                                          Qt::DirectConnection, Q_ARG(quint64, 1),
                                          Q_ARG(Message::Status, Message::Error)));
    }
};

VARNO_REGISTER_TEST(TestPushDispatch)
#include "tst_pushdispatch.moc"
