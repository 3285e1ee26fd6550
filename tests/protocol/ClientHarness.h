#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QThread>

#include <functional>
#include "tests/support/Waits.h"

class NetworkManager;

// The protocol client as the program runs it: NetworkManager and the storage
// service on a worker thread, driven through queued calls by slot name, its
// signals recorded on the test's thread. stop() is a program quit: the
// services are destroyed and the next start() builds them afresh, reading
// the session file of the current program folder. Sign-ups take device keys
// made earlier in the test run (TestKeys).
class ClientHarness : public QObject
{
    Q_OBJECT
public:
    ClientHarness();
    ~ClientHarness() override;

    // Connects to wss://127.0.0.1:port as the device `guid` (32 bytes).
    void start(quint16 port, const QByteArray& guid, const QByteArray& oldGuid = QByteArray());
    void stop();
    bool isRunning() const { return m_nm != nullptr; }

    // Queued calls, as the windows make them; the password buffer passes over.
    bool signUp(const QString& login, const QByteArray& password);
    bool signIn(const QString& login, const QByteArray& password);
    bool logOut(const QString& message);
    bool invoke(const char* slot);
    // A copy of the bytes as a new[] buffer, as the windows hand secrets over.
    static char* secretCopy(const QByteArray& bytes);
    bool checkLogin(const QString& login);
    // Runs f on the worker thread and waits for it.
    void onWorker(const std::function<void()>& f);
    bool databaseOpen();
    bool holdsPassword();

    bool waitForLogin(bool result, int timeoutMs = TestWait::kEvent);
    bool waitForAnswer(const QString& text, int timeoutMs = TestWait::kEvent);
    bool waitForEvent(const QString& event, int timeoutMs = TestWait::kEvent);
    void clearRecords();

    QStringList answers;
    QList<bool> logins;        // loginComplete results
    QList<bool> availability;  // loginAvailable results
    QStringList loggedIn;
    int reconnecting = 0;
    int needPin = 0;
    int keyGenerations = 0;    // eddsaGenerationStart
    int closed = 0;
    // Account signals in arrival order: "pinSettingsUpdated",
    // "pinCodeChanged:<1|0>:<text>", "devicesUpdated", "errorDeviceUpdated",
    // "passwordChanged:<1|0>", "eddsaGenerationFinished", "loggedout".
    QStringList events;

private:
    QThread m_worker;
    QObject m_workerContext;   // lives on the worker thread
    NetworkManager* m_nm = nullptr;
};
