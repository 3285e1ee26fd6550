/*
 * Runs the network client and the storage service on a worker thread and steers them from the
 * test's thread. start() wires their signals to plain record lists, moves both services to the
 * worker and queues the connect. The request methods then post calls by slot name, and the wait
 * methods watch the lists until the awaited record turns up. The signals come through queued
 * connections, so the lists are written on the harness's own thread and need no lock. stop() has
 * to run before the next start().
 */
#include "ClientHarness.h"

#include "app/MetaTypes.h"
#include "app/ModelBinding.h"
#include "model/User.h"
#include "protocol/NetworkManager.h"
#include "protocol/account/AccountSession.h"
#include "protocol/account/Devices.h"
#include "protocol/account/PasswordChange.h"
#include "protocol/account/PinCodes.h"
#include "storage/SQLiteManager.h"
#include "tests/support/TestKeys.h"
#include "tests/support/TestNet.h"

#include <QCoreApplication>
#include <QUrl>

#include <cstring>

namespace {
char* newBuffer(const QByteArray& bytes)
{
    // An empty input still gets a one-byte buffer. The extra byte is not set, so the length has to
    // travel with the pointer.
    char* buffer = new char[std::size_t(bytes.size()) + 1];
    std::memcpy(buffer, bytes.constData(), std::size_t(bytes.size()));
    return buffer;
}
}

char* ClientHarness::secretCopy(const QByteArray& bytes)
{
    return newBuffer(bytes);
}

ClientHarness::ClientHarness()
{
    MetaTypes::registerAll();
    TestKeys::useForSignUps();
    m_worker.setObjectName(QStringLiteral("worker"));
    // Gives onWorker() a receiver that belongs to the worker thread, so functions posted to it run
    // there.
    m_workerContext.moveToThread(&m_worker);
}

ClientHarness::~ClientHarness()
{
    // A QThread must not be destroyed while it runs, so a harness that is still started is shut
    // down here.
    stop();
}

void ClientHarness::start(quint16 port, const QByteArray& guid, const QByteArray& oldGuid)
{
    // A new process knows nothing of the previous account.
    User::clearMyData();
    User::setMySigningKey(QString());
    User::setMyPublicKey(QString());
    User::setMyPublicKeySignature(QString());
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.2.126"));

    // These plain calls have to come before moveToThread and m_worker.start(), while no other
    // thread works on the client.
    m_nm = NetworkManager::instance();
    m_nm->setGuid(guid);
    m_nm->setOldGuid(oldGuid);
    m_nm->setHardwareDeviceInfo(QStringLiteral("test-host"), QStringLiteral("Test device"));
    m_nm->setCloseTimeoutForTesting(500);
    const auto Q = Qt::QueuedConnection;
    connect(m_nm, &NetworkManager::serverAnswer, this, [this](const QString& text) { answers << text; }, Q);
    connect(m_nm, &NetworkManager::loginComplete, this, [this](bool ok) { logins << ok; }, Q);
    connect(m_nm->session(), &AccountSession::loginAvailable, this, [this](bool ok) { availability << ok; }, Q);
    connect(m_nm->session(), &AccountSession::loggedin, this, [this](const QString& login) { loggedIn << login; }, Q);
    connect(m_nm, &NetworkManager::reconnecting, this, [this] { ++reconnecting; }, Q);
    connect(m_nm->session(), &AccountSession::needPinCode, this, [this] { ++needPin; }, Q);
    connect(m_nm, &NetworkManager::eddsaGenerationStart, this, [this] { ++keyGenerations; }, Q);
    connect(m_nm, &NetworkManager::closed, this, [this] { ++closed; }, Q);
    // Builds a handler with its own copy of the event name, for signals that are recorded by name
    // alone.
    const auto record = [this](const QString& event) { return [this, event] { events << event; }; };
    connect(m_nm->pinCodes(), &PinCodes::pinSettingsUpdated, this, record("pinSettingsUpdated"), Q);
    connect(m_nm, &NetworkManager::devicesUpdated, this, record("devicesUpdated"), Q);
    connect(m_nm->devices(), &Devices::errorDeviceUpdated, this, record("errorDeviceUpdated"), Q);
    connect(m_nm, &NetworkManager::eddsaGenerationFinished, this, record("eddsaGenerationFinished"), Q);
    connect(m_nm->session(), &AccountSession::loggedout, this, record("loggedout"), Q);
    // A success without text becomes "pinCodeChanged:1:", closing colon included; waiting tests
    // must spell it that way.
    connect(m_nm->pinCodes(), &PinCodes::pinCodeChanged, this,
            [this](bool ok, const QString& text) { events << QStringLiteral("pinCodeChanged:%1:%2").arg(int(ok)).arg(text); }, Q);
    connect(m_nm->passwordChange(), &PasswordChange::passwordChanged, this,
            [this](bool ok) { events << QStringLiteral("passwordChanged:%1").arg(int(ok)); }, Q);

    SQLiteManager* db = SQLiteManager::instance();
    m_nm->setStorage(db);
    ModelBinding::bind(m_nm, db);
    m_nm->moveToThread(&m_worker);
    db->moveToThread(&m_worker);
    // Posted before the thread runs, these calls wait in its event queue. init, setGuid and open
    // are handled in that order, so the storage is set up before the client connects.
    QMetaObject::invokeMethod(db, "init", Q);
    QMetaObject::invokeMethod(db, "setGuid", Q, Q_ARG(QByteArray, guid));
    m_worker.start();
    QMetaObject::invokeMethod(m_nm, "open", Q,
                              Q_ARG(QUrl, QUrl(QStringLiteral("wss://127.0.0.1:%1").arg(port))));
}

void ClientHarness::stop()
{
    // Makes a second stop(), or one before the first start(), do nothing.
    if (!m_nm)
        return;
    // The count is compared with its earlier value because it grows over the harness's whole life:
    // after two stops it may be 2, and the third waits for 3.
    const int before = closed;
    QMetaObject::invokeMethod(m_nm, "close", Qt::QueuedConnection);
    TestNet::waitUntil([&] { return closed > before; });
    ModelBinding::unbind();
    // The services live on the worker thread, so they are torn down there, while its event loop
    // still runs.
    onWorker([] {
        NetworkManager::resetForTesting();
        SQLiteManager::resetForTesting();
    });
    m_worker.quit();
    m_worker.wait();
    m_nm = nullptr;
}

bool ClientHarness::signUp(const QString& login, const QByteArray& password)
{
    // True means that the call was queued, not that the sign-up worked; the outcome arrives later
    // as a login record. The slot is found by its name and argument types, so both must match its
    // declaration.
    return QMetaObject::invokeMethod(m_nm, "signUp", Qt::QueuedConnection, Q_ARG(QString, login),
                                     Q_ARG(char*, newBuffer(password)), Q_ARG(size_t, std::size_t(password.size())));
}

bool ClientHarness::signIn(const QString& login, const QByteArray& password)
{
    return QMetaObject::invokeMethod(m_nm, "signIn", Qt::QueuedConnection, Q_ARG(QString, login),
                                     Q_ARG(char*, newBuffer(password)), Q_ARG(size_t, std::size_t(password.size())));
}

bool ClientHarness::logOut(const QString& message)
{
    return QMetaObject::invokeMethod(m_nm, "logOut", Qt::QueuedConnection, Q_ARG(QString, message),
                                     Q_ARG(bool, true));
}

bool ClientHarness::invoke(const char* slot)
{
    return QMetaObject::invokeMethod(m_nm, slot, Qt::QueuedConnection);
}

bool ClientHarness::checkLogin(const QString& login)
{
    return QMetaObject::invokeMethod(m_nm, "checkloginAvailability", Qt::QueuedConnection,
                                     Q_ARG(QString, login));
}

void ClientHarness::onWorker(const std::function<void()>& f)
{
    // A blocking call to a stopped thread would never return, so f is skipped then. Calling this
    // from the worker itself would deadlock.
    if (m_worker.isRunning())
        QMetaObject::invokeMethod(&m_workerContext, f, Qt::BlockingQueuedConnection);
}

bool ClientHarness::databaseOpen()
{
    // Stays false when the worker is not running, since f is skipped then.
    bool open = false;
    onWorker([&] { open = SQLiteManager::instance()->isDatabaseOpen(); });
    return open;
}

bool ClientHarness::holdsPassword()
{
    bool held = false;
    onWorker([&] { held = NetworkManager::instance()->holdsPassword(); });
    return held;
}

// Records from before the call count too: with logins already holding false and true, a wait for
// either result can end at once. Call clearRecords() first when only a new login should count.
bool ClientHarness::waitForLogin(bool result, int timeoutMs)
{
    // A sign-in says it is complete just before it names the login, each
    // queued on its own: a success is waited for until both came.
    return TestNet::waitUntil([&] { return logins.contains(result) && (!result || !loggedIn.isEmpty()); },
                              timeoutMs);
}

bool ClientHarness::waitForAnswer(const QString& text, int timeoutMs)
{
    return TestNet::waitUntil([&] { return answers.contains(text); }, timeoutMs);
}

bool ClientHarness::waitForEvent(const QString& event, int timeoutMs)
{
    return TestNet::waitUntil([&] { return events.contains(event); }, timeoutMs);
}

void ClientHarness::clearRecords()
{
    events.clear();
    answers.clear();
    logins.clear();
    availability.clear();
    loggedIn.clear();
    // The closed count is left alone, as stop() measures against it.
    reconnecting = needPin = keyGenerations = 0;
}
