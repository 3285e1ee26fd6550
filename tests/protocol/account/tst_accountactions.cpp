/*
 * Takes one account through its life on up to three devices and checks both ends: what the client
 * signals and what the server has stored. A helper queues a client slot, the harness records the
 * reply, and the test then compares the server's account record. The test functions run in the
 * order they are declared and share the server, the device folders and the client, so each starts
 * from the state the previous one left. Later secrets are kept masked, so that the closing scans
 * of memory and log find copies made by the client and not the test's own.
 */
#include "tests/protocol/ClientHarness.h"

#include "core/AppDir.h"
#include "core/Deployment.h"
#include "model/Device.h"
#include "model/User.h"
#include "protocol/MessagingService.h"
#include "protocol/NetworkManager.h"
#include "protocol/account/PinCodes.h"
#include "storage/SQLiteManager.h"
#include "protocol/PasswordKeys.h"
#include "tests/support/MemoryScan.h"
#include "tests/support/TempAppDir.h"
#include "tests/support/TestRegistry.h"
#include "tests/support/TestSupport.h"

#include <QtTest>

#include <array>
#include <atomic>
#include <memory>
#include <sodium.h>
#include "tests/support/Waits.h"

namespace {
const QString kLogin = QStringLiteral("keeper");
const QByteArray kPassword("first pass phrase");
const QByteArray kNewPassword("second pass phrase");
const QByteArray kWrongPassword("not the pass phrase");
// The index is the device number used throughout; the same n picks the folder in m_dirs.
const std::array<QByteArray, 3> kGuids{QByteArray(32, '\x41'), QByteArray(32, '\x42'), QByteArray(32, '\x43')};

// What the account's windows send, as the protocol client receives it.
enum class Code { Pin, DestructionPin };

// The debug log of the whole run, as the program would write it: every
// message of every thread, kept masked so that it adds no plain copy to the
// memory the test scans.
QMutex s_logMutex;
// Guarded by s_logMutex, since messages come in from several threads.
QByteArray s_maskedLog;
QtMessageHandler s_previousHandler = nullptr;

// Qt calls this on whichever thread logs. The lock covers the append alone and is released before
// the message goes on to the previous handler.
void captureLog(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    QByteArray line = message.toUtf8();
    {
        const QMutexLocker lock(&s_logMutex);
        // The line break is masked like the text, so the whole log carries one mask and can be
        // searched with masked patterns.
        s_maskedLog.append(MemoryScan::mask(line.constData(), std::size_t(line.size()))).append('\n' ^ MemoryScan::kMask);
    }
    // The UTF-8 copy made above is plain text and would otherwise be left in freed memory for the
    // scan to find.
    sodium_memzero(line.data(), std::size_t(line.size()));
    if (s_previousHandler)
        s_previousHandler(type, context, message);
}
} // namespace

// PIN codes, devices, password change and group chats of one account,
// through the real protocol client and storage against the test server,
// which checks every passkey and who owns what.
class TestAccountActions : public QObject
{
    Q_OBJECT
    TestPki m_pki;
    // Created in initTestCase, once the certificates it is started with exist.
    std::unique_ptr<VarnoServer> m_server;
    std::array<std::unique_ptr<TempAppDir>, 3> m_dirs;
    // Declared after the server and the folders, so it is destroyed, and thereby stopped, before
    // them even if cleanupTestCase never ran.
    ClientHarness m_client;
    QByteArray m_password = kPassword;

    // Fetched anew for each use, because a restart replaces the instance and a kept pointer would
    // dangle.
    NetworkManager* client() const { return NetworkManager::instance(); }

    // The program of device n (its own folder and GUID) starts.
    void startDevice(int n)
    {
        // Stopping comes first: signals of the old run may still arrive while it closes, and the
        // clearing below then drops them.
        m_client.stop();
        m_client.clearRecords();
        m_server->clearRecords();
        // Has to be set before start(), as the client reads its session from the current folder. A
        // device with a stored session signs in by itself; one with an empty folder reports a
        // failed login first.
        appDir = m_dirs[std::size_t(n)]->path();
        m_client.start(m_server->port(), kGuids[std::size_t(n)]);
    }

    void signIn(const QByteArray& password)
    {
        // A failed check returns from this helper only. The calling function runs on, with the
        // failure already recorded.
        QVERIFY(m_client.signIn(kLogin, password));
        QVERIFY2(m_client.waitForLogin(true, TestWait::kEvent), qPrintable(m_client.answers.join(" | ")));
    }

    // The server's record of device n, and its id (0: the server knows none).
    QJsonObject device(int n, uint* id = nullptr)
    {
        // The server keys its devices by id as text, so the device is looked up by GUID, written
        // as 64 lowercase hex digits.
        const QJsonObject devices = m_server->account(kLogin).value("devices").toObject();
        const QString guid = QString::fromLatin1(kGuids[std::size_t(n)].toHex());
        for (const QString& key : devices.keys()) {
            if (devices.value(key).toObject().value("guid").toString() != guid)
                continue;
            if (id)
                *id = key.toUInt();
            return devices.value(key).toObject();
        }
        if (id)
            *id = 0;
        // An unknown device gives an empty object, whose fields read as false or as empty text.
        // Where the difference matters, ask for the id.
        return {};
    }

    uint deviceId(int n)
    {
        uint id = 0;
        device(n, &id);
        return id;
    }

    // Queues the change and returns at once. The old events are dropped first, so that a following
    // waitForEvent() can only be met by signals that arrive after this call.
    void setCode(Code code, bool enable, const QByteArray& password, const QByteArray& value)
    {
        m_client.events.clear();
        const char* slot = code == Code::Pin ? "setPinCode" : "setdPinCode";
        // Password and code go over as two separate buffers, each with its length; the client
        // takes both.
        QVERIFY(QMetaObject::invokeMethod(client(), slot, Qt::QueuedConnection, Q_ARG(bool, enable),
                                          Q_ARG(char*, ClientHarness::secretCopy(password)),
                                          Q_ARG(int, password.size()), Q_ARG(char*, ClientHarness::secretCopy(value)),
                                          Q_ARG(int, value.size())));
    }

    // For the slots that want the account password beside the device id, such as lockDevice and
    // deleteDevice. unlockDevice and closeSessionDevice take the id alone and are invoked
    // directly.
    void deviceCommand(const char* slot, uint id, const QByteArray& password)
    {
        m_client.events.clear();
        QVERIFY(QMetaObject::invokeMethod(client(), slot, Qt::QueuedConnection, Q_ARG(uint, id),
                                          Q_ARG(char*, ClientHarness::secretCopy(password)),
                                          Q_ARG(int, password.size())));
    }

    // The flag is the reverse of the server's field: disallow = true ends with new_devices_allowed
    // = false.
    void lockNewDevices(bool disallow, const QByteArray& password)
    {
        m_client.events.clear();
        QVERIFY(QMetaObject::invokeMethod(client(), "lockNewDevices", Qt::QueuedConnection, Q_ARG(bool, disallow),
                                          Q_ARG(char*, ClientHarness::secretCopy(password)),
                                          Q_ARG(int, password.size())));
    }

    // XOR with the same mask undoes the masking. The result is plain text that the caller has to
    // wipe.
    static QByteArray unmask(const QByteArray& masked)
    {
        QByteArray plain(masked.size(), '\0');
        for (int i = 0; i < masked.size(); ++i)
            plain[i] = char(static_cast<unsigned char>(masked.at(i)) ^ MemoryScan::kMask);
        return plain;
    }

    // The new password is given masked and made plain only in the buffer the client takes over.
    void changePassword(const QByteArray& oldPassword, const QByteArray& maskedNew)
    {
        m_client.events.clear();
        // Exactly as long as the password, with no closing zero, so the length argument is what
        // bounds it.
        char* fresh = new char[std::size_t(maskedNew.size())];
        for (int i = 0; i < maskedNew.size(); ++i)
            fresh[i] = char(static_cast<unsigned char>(maskedNew.at(i)) ^ MemoryScan::kMask);
        QVERIFY(QMetaObject::invokeMethod(client(), "changePassword", Qt::QueuedConnection,
                                          Q_ARG(char*, ClientHarness::secretCopy(oldPassword)),
                                          Q_ARG(int, oldPassword.size()), Q_ARG(char*, fresh),
                                          Q_ARG(int, maskedNew.size())));
    }

    // Reads a static getter of User on the worker thread, where the client changes the account
    // data. It needs a running client: with the worker stopped, the answer is false whatever the
    // account holds.
    bool flag(bool (*read)())
    {
        bool value = false;
        m_client.onWorker([&] { value = read(); });
        return value;
    }

private slots:
    void initTestCase()
    {
        // Installed before anything else, so that the log covers the sign-up too.
        s_previousHandler = qInstallMessageHandler(captureLog);
        QVERIFY2(m_pki.createCa("ca") && m_pki.createServerCertificate("server", "ca", {"127.0.0.1"}),
                 qPrintable(m_pki.lastError()));
        // The client has to know the test CA before it connects, or it would have no ground to
        // accept the server's certificate.
        Deployment::overrideCaForTesting(m_pki.certificatePem("ca"));
        m_server = std::make_unique<VarnoServer>();
        QVERIFY2(m_server->start(m_pki, "server"), qPrintable(m_server->errorOutput()));
        for (auto& dir : m_dirs)
            dir = std::make_unique<TempAppDir>();
        appDir = m_dirs[0]->path();
        m_client.start(m_server->port(), kGuids[0]);
        // The empty folder holds no session, so the first login result is a failure. Waiting for
        // it makes sure the client is connected and idle before the sign-up.
        QVERIFY(m_client.waitForLogin(false));
        QVERIFY(m_client.signUp(kLogin, kPassword));
        QVERIFY2(m_client.waitForLogin(true, TestWait::kEvent), qPrintable(m_client.answers.join(" | ")));
    }

    void cleanupTestCase()
    {
        // The client closes while the server is still there to talk to, and the message handler is
        // put back last, so the shutdown is logged as well.
        m_client.stop();
        m_server.reset();
        qInstallMessageHandler(s_previousHandler);
    }

    // Two functions work with the second device newDevicesRefusedThenAllowed
    // signs in: without it they are skipped, and its failure says why.
    void init()
    {
        const QByteArray function = QTest::currentTestFunction();
        // The device is looked up last, so this costs the other functions nothing.
        if ((function == "lockedDeviceCannotSignIn" || function == "deviceLoggedOutAndDeleted") && deviceId(1) == 0)
            QSKIP("the server knows no second device (see newDevicesRefusedThenAllowed)");
    }

    // A device left locked by a failed function would fail every later one:
    // the functions after it start signed in on an unlocked device 0.
    void cleanup()
    {
        if (!QTest::currentTestFailed() || qstrcmp(QTest::currentTestFunction(), "lockedDeviceCannotSignIn") != 0)
            return;
        // The lock is lifted on the server itself, before the restart, because the stored session
        // of a locked device is refused.
        QVERIFY(m_server->setAccount(kLogin, {{"device_locked", false}}));
        startDevice(0);
        QVERIFY(m_client.waitForLogin(true));
    }

    void userListByName()
    {
        QHash<quint32, QWeakPointer<User>> users;
        bool replied = false;
        connect(client(), &NetworkManager::replyUserList, this, [&](QHash<quint32, QWeakPointer<User>> list) {
            users = list;
            replied = true;
        }, Qt::QueuedConnection);
        QVERIFY(QMetaObject::invokeMethod(client(), "getUserListAsync", Qt::QueuedConnection));
        QVERIFY(TestNet::waitUntil([&] { return replied; }));
        // The handler refers to local variables while its context object outlives this function,
        // so the connection must not stay.
        disconnect(client(), &NetworkManager::replyUserList, this, nullptr);
    }

    void pinCodes()
    {
        // One request with the state expected after it. The text is what follows the result in the
        // pinCodeChanged event.
        struct Step
        {
            Code code;
            bool enable;
            QByteArray password;
            QByteArray value;
            QString text;   // empty: success
            bool pinSet;
            bool destructionPinSet;
        };
        const QString same = QStringLiteral("PIN-code can not be same as destructive PIN-code");
        // The steps build on each other. The fourth leaves both codes set (1 + 2 = 3), the fifth
        // removes the destruction PIN alone (1), and the sixth sets it again so that the seventh
        // can show both going at once (0). The last step leaves no PIN behind for the functions
        // that follow.
        const QList<Step> steps{
            {Code::Pin, true, kPassword, "2468", "", true, false},
            {Code::DestructionPin, true, kPassword, "2468", same, true, false},
            {Code::DestructionPin, true, kWrongPassword, "1357", "Incorrect password", true, false},
            {Code::DestructionPin, true, kPassword, "1357", "", true, true},
            {Code::DestructionPin, false, kPassword, "", "", true, false},
            {Code::DestructionPin, true, kPassword, "1357", "", true, true},
            {Code::Pin, false, kPassword, "", "", false, false},   // the destruction PIN goes with it
            {Code::Pin, true, kPassword, "", "", true, false},     // an empty PIN is a PIN too
            {Code::Pin, false, kPassword, "", "", false, false},
        };
        // The flags as a window reads them on hearing of the reply: pin + 2 * destruction pin.
        std::atomic<int> flagsAtSignal{-1};
        // A direct connection runs the handler on the emitting thread at the moment of the signal,
        // hence the atomic. A queued one would read the flags later, when they might have changed
        // again. The starting value of -1 matches no real state, as those run from 0 to 3.
        connect(client()->pinCodes(), &PinCodes::pinSettingsUpdated, this, [&flagsAtSignal] {
            flagsAtSignal = int(User::isPinSet()) + 2 * int(User::isDestructionPinSet());
        }, Qt::DirectConnection);
        for (const Step& step : steps) {
            // For example "pinCodeChanged:1:" for a success and "pinCodeChanged:0:Incorrect
            // password" for the third step.
            const QString changed = QStringLiteral("pinCodeChanged:%1:%2").arg(int(step.text.isEmpty())).arg(step.text);
            setCode(step.code, step.enable, step.password, step.value);
            QVERIFY2(m_client.waitForEvent(changed), qPrintable(m_client.events.join(" | ")));
            QVERIFY(m_client.waitForEvent("pinSettingsUpdated"));
            // The PIN reply updates the settings first, the destruction PIN reply last.
            const int settings = m_client.events.indexOf("pinSettingsUpdated");
            // Both events are in by now, so neither index is -1. A PIN reply gives settings 0 and
            // changed 1, a destruction PIN reply the other way round, refused ones included.
            QCOMPARE(settings < m_client.events.indexOf(changed), step.code == Code::Pin);
            QCOMPARE(flag(&User::isPinSet), step.pinSet);
            QCOMPARE(flag(&User::isDestructionPinSet), step.destructionPinSet);
            QCOMPARE(flagsAtSignal.load(), int(step.pinSet) + 2 * int(step.destructionPinSet));
            const QJsonObject account = m_server->account(kLogin);
            QCOMPARE(account.value("pin_set").toBool(), step.pinSet);
            QCOMPARE(account.value("destruction_pin_set").toBool(), step.destructionPinSet);
        }
        // The handler refers to the local atomic, so it has to go before the function returns.
        disconnect(client()->pinCodes(), &PinCodes::pinSettingsUpdated, this, nullptr);
        const QList<QJsonObject> sets = m_server->requests("set_pin");
        // The last set_pin came from the step with the empty PIN. The field must be sent as empty
        // text; a missing field would compare as undefined and fail.
        QCOMPARE(sets.last().value("pin"), QJsonValue(QString()));
        QVERIFY(!m_server->requests("delete_pin").last().contains("pin"));
        QCOMPARE(sets.last().value("passkey").toString(),
                 m_server->derive(kLogin, QString::fromUtf8(kPassword), false).passkey);
    }

    void pinScreenUnlocksTheSession()
    {
        setCode(Code::Pin, true, kPassword, "2468");
        QVERIFY(m_client.waitForEvent("pinCodeChanged:1:"));
        startDevice(0);
        QVERIFY(m_client.waitForAnswer("Please, entern PIN."));
        // The answer and the PIN signal are queued separately, so the second may still be on its
        // way when the first is seen.
        QTRY_VERIFY_WITH_TIMEOUT(m_client.needPin > 0, TestWait::kEvent);
        const auto sendPin = [this](const QByteArray& pin) {
            return QMetaObject::invokeMethod(client(), "sendPinCode", Qt::QueuedConnection,
                                             Q_ARG(char*, ClientHarness::secretCopy(pin)), Q_ARG(int, pin.size()));
        };
        QVERIFY(sendPin("1111"));
        // One wrong PIN leaves four attempts, so the right one that follows is still accepted.
        QVERIFY(m_client.waitForAnswer("Incorrect PIN. 4 attempts left"));
        QVERIFY(sendPin("2468"));
        QVERIFY2(m_client.waitForLogin(true), qPrintable(m_client.answers.join(" | ")));
        // With the PIN left set, later restarts of device 0 would stop at the PIN screen instead
        // of signing in.
        setCode(Code::Pin, false, kPassword, "");
        QVERIFY(m_client.waitForEvent("pinCodeChanged:1:"));
    }

    // The PIN screen's check sends nothing, signals nothing and wipes the PIN.
    void checkPinCodeSendsNothing()
    {
        const QByteArray maskedPin = QByteArray::fromHex("92969c979590949d97939195");
        // The plain PIN exists in this buffer alone, which the client takes over; the test itself
        // keeps the masked form.
        char* pin = new char[std::size_t(maskedPin.size())];
        for (int i = 0; i < maskedPin.size(); ++i)
            pin[i] = char(static_cast<unsigned char>(maskedPin.at(i)) ^ MemoryScan::kMask);
        m_client.events.clear();
        m_server->clearRecords();
        QVERIFY(QMetaObject::invokeMethod(client(), "checkPinCode", Qt::QueuedConnection, Q_ARG(char*, pin),
                                          Q_ARG(int, maskedPin.size())));
        // Queued behind the check on the same thread, so its reply shows that the check has been
        // handled. Nothing else may have been signalled or sent by then: one event, one request.
        QVERIFY(QMetaObject::invokeMethod(client(), "getDeviceList", Qt::QueuedConnection));
        QVERIFY(m_client.waitForEvent("devicesUpdated"));
        QCOMPARE(m_client.events, QStringList{"devicesUpdated"});
        QCOMPARE(m_server->requests().size(), 1);
        const QStringList found = MemoryScan::find({{"checked PIN", maskedPin}});
        QVERIFY2(found.isEmpty(), qPrintable(found.join(", ")));
    }

    void deviceList()
    {
        m_client.events.clear();
        QVERIFY(QMetaObject::invokeMethod(client(), "getDeviceList", Qt::QueuedConnection));
        QVERIFY(m_client.waitForEvent("devicesUpdated"));
        const uint own = deviceId(0);
        QSharedPointer<Device> device;
        // The device table is read on the worker thread; the shared pointer then keeps the device
        // alive for the checks here. An unknown id gives null.
        m_client.onWorker([&] { device = User::getMyDevices().value(own); });
        QVERIFY(device);
        // The name that ClientHarness::start() hands to the client as hardware info.
        QCOMPARE(device->getName(), QString("test-host"));
        QVERIFY(device->isOnline());
        QVERIFY(device->isLoggedIn());
        QVERIFY(!device->isLocked());
    }

    void newDevicesRefusedThenAllowed()
    {
        lockNewDevices(true, kWrongPassword);
        QVERIFY(m_client.waitForEvent("errorDeviceUpdated"));
        // The wrong password must leave the server's setting as it was.
        QVERIFY(m_server->account(kLogin).value("new_devices_allowed").toBool());

        lockNewDevices(true, kPassword);
        QVERIFY(m_client.waitForEvent("devicesUpdated"));
        QVERIFY(!flag(&User::isNewDevicesAllowed));
        QVERIFY(!m_server->account(kLogin).value("new_devices_allowed").toBool());

        startDevice(1);
        QVERIFY(m_client.waitForLogin(false));
        QVERIFY(m_client.signIn(kLogin, kPassword));
        QVERIFY(m_client.waitForAnswer("New device is not allowed."));
        // A refused sign-in must not leave a device record behind.
        QCOMPARE(deviceId(1), 0u);

        // The setting is lifted from device 0, which signs in again from its stored session
        // without a password.
        startDevice(0);
        QVERIFY(m_client.waitForLogin(true));
        lockNewDevices(false, kPassword);
        QVERIFY(m_client.waitForEvent("devicesUpdated"));
        QVERIFY(flag(&User::isNewDevicesAllowed));

        startDevice(1);
        QVERIFY(m_client.waitForLogin(false));
        signIn(kPassword);
        // Device 1 stays signed in and running; the next function starts from there.
        QVERIFY(deviceId(1) != 0);
    }

    void lockedDeviceCannotSignIn()
    {
        // Device 1 locks device 0; a wrong password changes nothing.
        deviceCommand("lockDevice", deviceId(0), kWrongPassword);
        QVERIFY(m_client.waitForEvent("errorDeviceUpdated"));
        deviceCommand("lockDevice", deviceId(0), kPassword);
        // The server's record is polled, since it is the record that decides the sign-in below.
        QVERIFY(TestNet::waitUntil([&] { return device(0).value("locked").toBool(); }));

        startDevice(0);
        QVERIFY(m_client.waitForAnswer("Error. Device is locked."));
        QVERIFY(!m_client.logins.contains(true));
        // Both refusals carry the same text. Without clearing, the second wait would be met by the
        // first answer.
        m_client.answers.clear();
        // The stored session was refused above; the right password must not get past the lock
        // either.
        QVERIFY(m_client.signIn(kLogin, kPassword));
        QVERIFY(m_client.waitForAnswer("Error. Device is locked."));
        QVERIFY(!m_client.logins.contains(true));

        startDevice(1);
        QVERIFY(m_client.waitForLogin(true));
        QVERIFY(QMetaObject::invokeMethod(client(), "unlockDevice", Qt::QueuedConnection, Q_ARG(uint, deviceId(0))));
        QVERIFY(TestNet::waitUntil([&] { return !device(0).value("locked").toBool(); }));
        startDevice(0);
        // Once unlocked, device 0 signs in by itself again, with no password sent.
        QVERIFY2(m_client.waitForLogin(true), qPrintable(m_client.answers.join(" | ")));
    }

    void deviceLoggedOutAndDeleted()
    {
        // Taken beforehand, as the id can no longer be looked up once the record is deleted.
        const uint second = deviceId(1);
        QVERIFY(QMetaObject::invokeMethod(client(), "closeSessionDevice", Qt::QueuedConnection, Q_ARG(uint, second)));
        // Closing the session empties the key but keeps the device record; the deletion below
        // removes the record itself.
        QVERIFY(TestNet::waitUntil([&] { return device(1).value("session_key").toString().isEmpty(); }));
        deviceCommand("deleteDevice", second, kPassword);
        QVERIFY(TestNet::waitUntil([&] { return deviceId(1) == 0; }));
        QVERIFY(deviceId(0) != 0);
    }

    // Last: after the log-out nothing of the account's secrets is left in
    // this process. The passwords below are kept masked (MemoryScan::kMask),
    // so that only what the client kept can be found.
    // A change whose reply is lost with its connection: the new password it
    // held is wiped all the same, and the account keeps its password.
    void droppedChangeWipesTheNewPassword()
    {
        const QByteArray maskedLost = QByteArray::fromHex("c9cad6d185cbc0d285d5c4d6d6d2cad7c1");
        QVERIFY(m_server->injectSilence("change_passkey"));
        m_server->clearRecords();
        changePassword(kPassword, maskedLost);
        // The connection may be dropped only once the request has reached the server, or no change
        // would be under way to lose.
        QVERIFY(!m_server->waitForRequest("change_passkey", 0, TestWait::kEvent).isEmpty());
        // Cleared before the drop, so that the login awaited below is the one made after
        // reconnecting.
        m_client.clearRecords();
        QVERIFY(m_server->dropConnections());
        QVERIFY2(m_client.waitForLogin(true), qPrintable(m_client.answers.join(" | ")));
        // The dialog waiting on the change hears that it failed.
        QVERIFY2(m_client.waitForEvent("passwordChanged:0", TestWait::kEvent), qPrintable(m_client.events.join(" | ")));
        QVERIFY(m_client.events.indexOf("eddsaGenerationFinished") < m_client.events.indexOf("passwordChanged:0"));
        // The account must still answer to the old password, which the next function uses again.
        QCOMPARE(m_server->account(kLogin).value("passkey").toString(),
                 m_server->derive(kLogin, QString::fromUtf8(kPassword), false).passkey);
        const QStringList found = MemoryScan::find({{"new password of the lost change", maskedLost}});
        QVERIFY2(found.isEmpty(), qPrintable(found.join(", ")));
    }

    void logOutLeavesNoSecret()
    {
        const QByteArray maskedCurrent = QByteArray::fromHex("d3c0c9d3c0d185cdc4d7c7cad0d7859197");
        const QByteArray maskedDropped = QByteArray::fromHex("d4d0ccc0d185c9c4cbd1c0d7cb859492");

        // A wrong old password changes nothing; the new password given with it is wiped.
        changePassword(kWrongPassword, maskedDropped);
        QVERIFY(m_client.waitForEvent("passwordChanged:0", TestWait::kEvent));
        QCOMPARE(m_server->account(kLogin).value("passkey").toString(),
                 m_server->derive(kLogin, QString::fromUtf8(kPassword), false).passkey);

        // Makes sure that the keys_accepted record read further down belongs to the change that
        // succeeds.
        m_server->clearRecords();
        changePassword(kPassword, maskedCurrent);
        QVERIFY2(m_client.waitForEvent("passwordChanged:1", TestWait::kEvent), qPrintable(m_client.events.join(" | ")));
        QVERIFY(m_client.events.indexOf("eddsaGenerationFinished") < m_client.events.indexOf("passwordChanged:1"));
        // The order counts, as entries are picked by index later: 0 password, 1 refused password,
        // 2 passkey, 3 signing key, and then 4 home key and 5 session key.
        QList<MemoryScan::Pattern> secrets{{"password", maskedCurrent}, {"refused new password", maskedDropped}};
        {
            QByteArray plain = unmask(maskedCurrent);
            const SecureBuffer passkey = PasswordKeys::hashPasskey(kLogin, plain.constData(), std::size_t(plain.size()));
            const SecureBuffer seed = PasswordKeys::signingSeed(kLogin, plain.constData(), std::size_t(plain.size()));
            // Wiped as soon as both keys are derived, or the scan would find the test's own copy.
            sodium_memzero(plain.data(), std::size_t(plain.size()));
            secrets.append({"passkey", MemoryScan::mask(passkey.data(), passkey.size())});
            secrets.append({"signing key", MemoryScan::mask(seed.data(), seed.size())});
        }
        // The server took the passkey and the signing key of the new password.
        QVERIFY(m_server->waitForRecord("keys_accepted").value("public_key_signature_verified").toBool());
        const QJsonObject account = m_server->account(kLogin);
        // The server's hex text is turned straight into masked bytes, so both sides are compared
        // without unmasking the passkey.
        QCOMPARE(MemoryScan::maskFromHex(account.value("passkey").toString()), secrets.at(2).second);
        {
            QByteArray seed = unmask(secrets.at(3).second);
            SecureBuffer secret(crypto_sign_SECRETKEYBYTES);
            unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
            // The same seed always gives the same key pair, so matching public keys show that the
            // server holds the key derived from the new password.
            crypto_sign_seed_keypair(publicKey, secret.bytes(), reinterpret_cast<const unsigned char*>(seed.constData()));
            sodium_memzero(seed.data(), std::size_t(seed.size()));
            QCOMPARE(account.value("signing_key").toString(),
                     QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(publicKey), sizeof publicKey).toHex()));
        }
        // Both keys are read while the account is still signed in, since closing a session empties
        // its key on the server.
        secrets.append({"home key", MemoryScan::maskFromHex(account.value("home_key").toString())});
        secrets.append({"session key", MemoryScan::maskFromHex(device(0).value("session_key").toString())});

        m_client.clearRecords();
        QVERIFY(m_client.logOut("signed out"));
        QVERIFY(m_client.waitForAnswer("signed out"));
        QVERIFY(m_client.waitForEvent("loggedout"));
        // The session file is overwritten with 32 zero bytes rather than removed.
        QCOMPARE(m_dirs[0]->readFile("session"), QByteArray(32, '\0'));
        // The client is logged out but not stopped. With the worker stopped, this and the next
        // check would pass without asking anything.
        QVERIFY(!m_client.databaseOpen());
        QVERIFY(!m_client.holdsPassword());
        const QStringList found = MemoryScan::find(secrets);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(", ")));
        // Taken out only after the memory scan. The later entries move up, leaving passkey, home
        // key and session key from index 2 on.
        const MemoryScan::Pattern signingKey = secrets.takeAt(3);

        // The debug log of the whole run (sign-up, PIN codes, devices,
        // password changes, log-out) holds no secret in any form.
        QList<MemoryScan::Pattern> logged{
            {"first password", MemoryScan::mask(kPassword.constData(), std::size_t(kPassword.size()))},
            {"new password", maskedCurrent},
            {"refused new password", maskedDropped}};
        // Gathers those three, and the signing key joins them below, which makes four keys.
        QList<MemoryScan::Pattern> keys = secrets.mid(2);
        keys.append(signingKey);
        // A key might be logged in more than one notation, so each is searched for in the forms
        // that MemoryScan gives. The passwords above are searched as plain bytes.
        for (const MemoryScan::Pattern& key : qAsConst(keys))
            logged += MemoryScan::forms(key.first, key.second);
        // The client is still running and may log at any time, so the buffer is held still while
        // it is searched.
        const QMutexLocker lock(&s_logMutex);
        const QStringList inLog = MemoryScan::findIn(s_maskedLog, logged);
        QVERIFY2(inLog.isEmpty(), qPrintable(inLog.join(", ")));
        // Shows that the search could have found something: an empty log, or one masked
        // differently, would pass the check above but fails here.
        QVERIFY(s_maskedLog.contains(MemoryScan::mask("Sent:", 5)));
    }
};

VARNO_REGISTER_TEST(TestAccountActions)
#include "tst_accountactions.moc"
