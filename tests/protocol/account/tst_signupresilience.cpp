#include "tests/protocol/ClientHarness.h"

#include "core/Deployment.h"
#include "tests/support/TempAppDir.h"
#include "tests/support/TestKeys.h"
#include "tests/support/TestRegistry.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>

#include <sched.h>
#include "tests/support/Waits.h"

namespace {
const QByteArray kPassword("s3cret pass");
const QByteArray kGuid(32, '\x44');
const QString kRelogin = QStringLiteral("Please authorize with your password to generate signing-key");

// Keeps the core this test runs on busy while it lives: the test process
// (client threads included) is confined to one core of those it may use, and
// a spinning process shares that core with it, one spinner per core as on a
// machine whose every core is taken. The other cores stay free: the suite's
// other tests running beside this one are not slowed by it.
class BusyMachine
{
public:
    BusyMachine()
    {
        m_pinned = sched_getaffinity(0, sizeof m_previous, &m_previous) == 0;
        int core = 0;
        while (m_pinned && core < CPU_SETSIZE && !CPU_ISSET(core, &m_previous))
            ++core;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(core, &one);
        // Every thread of the process: the client's worker and I/O threads run already.
        m_pinned = m_pinned && core < CPU_SETSIZE && pinAllThreads(one);
        // Started from a pinned thread, the spinner inherits the one core.
        auto spinner = std::make_unique<QProcess>();
        spinner->start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("while True: pass")});
        m_spinners.push_back(std::move(spinner));
    }
    BusyMachine(const BusyMachine&) = delete;
    BusyMachine& operator=(const BusyMachine&) = delete;
    ~BusyMachine()
    {
        for (const auto& spinner : m_spinners) {
            spinner->kill();
            spinner->waitForFinished(TestWait::kEvent);
        }
        if (m_pinned)
            pinAllThreads(m_previous);
    }
    bool isRunning() const
    {
        for (const auto& spinner : m_spinners)
            if (!spinner->waitForStarted(TestWait::kEvent))
                return false;
        return m_pinned && !m_spinners.empty();
    }

private:
    static bool pinAllThreads(const cpu_set_t& cores)
    {
        const QDir tasks(QStringLiteral("/proc/self/task"));
        bool ok = true;
        for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            ok = sched_setaffinity(pid_t(task.toInt()), sizeof cores, &cores) == 0 && ok;
        return ok;
    }

    cpu_set_t m_previous;
    bool m_pinned = false;
    std::vector<std::unique_ptr<QProcess>> m_spinners;
};

// Info lines logged from any thread (the client logs why it reconnects).
QMutex s_linesMutex;
QStringList s_infoLines;
QtMessageHandler s_previousHandler = nullptr;

void collectInfo(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtInfoMsg) {
        const QMutexLocker lock(&s_linesMutex);
        s_infoLines << message;
    }
    if (s_previousHandler)
        s_previousHandler(type, context, message);
}

int infoLinesStartingWith(const QString& prefix)
{
    const QMutexLocker lock(&s_linesMutex);
    return int(std::count_if(s_infoLines.cbegin(), s_infoLines.cend(),
                             [&prefix](const QString& line) { return line.startsWith(prefix); }));
}

// The keys of the account as the server holds them, and of its one device.
struct ServerKeys
{
    QString homeKey;
    QString signingKey;
    QString publicKey;
};

ServerKeys serverKeys(VarnoServer& server, const QString& login)
{
    const QJsonObject account = server.account(login);
    const QJsonObject devices = account.value("devices").toObject();
    return {account.value("home_key").toString(), account.value("signing_key").toString(),
            devices.value(devices.keys().value(0)).toObject().value("public_key").toString()};
}
}

// A sign-up completes however its connection fares: on a machine so busy
// that the keys take long, and with the connection cut after the keys went
// out. The keys made once are the ones the server ends up with.
class TestSignUpResilience : public QObject
{
    Q_OBJECT
    TestPki m_pki;
    std::unique_ptr<VarnoServer> m_server;
    std::unique_ptr<TempAppDir> m_dir;
    ClientHarness m_client;
    int m_accounts = 0;

    // A fresh program folder, connected, on the login page.
    void startClient()
    {
        m_client.stop();
        m_client.clearRecords();
        m_dir.reset();   // the folder it set goes before the next one is set
        m_dir = std::make_unique<TempAppDir>();
        m_server->clearRecords();
        m_client.start(m_server->port(), kGuid);
        QVERIFY(m_client.waitForLogin(false));
    }

public:
    TestSignUpResilience()
    {
        // Many sign-ups on a busy machine take many minutes in one function.
        if (qEnvironmentVariableIsEmpty("QTEST_FUNCTION_TIMEOUT"))
            qputenv("QTEST_FUNCTION_TIMEOUT", "1700000");
    }

private slots:
    void initTestCase()
    {
        s_previousHandler = qInstallMessageHandler(collectInfo);
        QVERIFY2(m_pki.createCa("ca") && m_pki.createServerCertificate("server", "ca", {"127.0.0.1"}),
                 qPrintable(m_pki.lastError()));
        Deployment::overrideCaForTesting(m_pki.certificatePem("ca"));
        m_server = std::make_unique<VarnoServer>();
        QVERIFY2(m_server->start(m_pki, "server"), qPrintable(m_server->errorOutput()));
    }

    void cleanupTestCase()
    {
        m_client.stop();
        m_server.reset();
        qInstallMessageHandler(s_previousHandler);
    }

    // The connection is cut right after "update_keys": before the server
    // took the keys, or after (only its reply is lost). The client signs in
    // with its session on the next connection and publishes the same keys.
    void cutAfterTheKeysStillSignsUp_data()
    {
        QTest::addColumn<bool>("processed");
        QTest::newRow("keys never arrived") << false;
        QTest::newRow("reply lost") << true;
    }

    void cutAfterTheKeysStillSignsUp()
    {
        QFETCH(bool, processed);
        startClient();
        const QString login = QStringLiteral("cut%1").arg(++m_accounts);
        QVERIFY(m_server->injectCut("update_keys", processed));
        QVERIFY(m_client.signUp(login, kPassword));
        QVERIFY(!m_server->waitForRecord("cut", TestWait::kEvent).isEmpty());
        QVERIFY2(m_client.waitForLogin(true, TestWait::kEvent), qPrintable(m_client.answers.join(" | ")));

        QCOMPARE(m_client.keyGenerations, 1);
        QVERIFY(!m_client.answers.contains(kRelogin));
        QVERIFY(m_server->requests("log_out").isEmpty());
        QVERIFY(!m_server->requests("authorize").isEmpty());
        QTRY_COMPARE(m_server->requests("update_keys").size(), 2);
        const QJsonObject first = m_server->requests("update_keys").first();
        const QJsonObject second = m_server->requests("update_keys").last();
        for (const char* key : {"home_key", "signing_key", "public_key", "public_key_signature"})
            QCOMPARE(second.value(key).toString(), first.value(key).toString());
        const ServerKeys held = serverKeys(*m_server, login);
        QCOMPARE(held.homeKey, first.value("home_key").toString());
        QCOMPARE(held.signingKey, first.value("signing_key").toString());
        QCOMPARE(held.publicKey, first.value("public_key").toString());
        QVERIFY(m_server->waitForRecord("keys_accepted").value("public_key_signature_verified").toBool());
        QVERIFY(m_client.databaseOpen());
        QVERIFY(!m_client.holdsPassword());
    }

    // A request refused on the open connection starts the reconnect timer
    // (the retry of an unauthorised connection); a sign-up made on that
    // connection before the timer fires keeps it.
    void staleRetryTimerKeepsTheSignUp()
    {
        startClient();
        const QString login = QStringLiteral("stale%1").arg(++m_accounts);
        QVERIFY(m_server->injectError("sign_in", "irrelevant_request"));
        QVERIFY(m_client.signIn(login, kPassword));
        QTRY_VERIFY_WITH_TIMEOUT(m_client.reconnecting > 0, TestWait::kEvent);   // the retry is under way
        const int firings = infoLinesStartingWith(QStringLiteral("Reconnect timer:"));
        QVERIFY(m_client.signUp(login, kPassword));
        QVERIFY2(m_client.waitForLogin(true, TestWait::kEvent), qPrintable(m_client.answers.join(" | ")));
        QTRY_VERIFY_WITH_TIMEOUT(infoLinesStartingWith(QStringLiteral("Reconnect timer:")) > firings, TestWait::kEvent);
        // Whether it fired during the sign-up or after it: one connection throughout.
        QVERIFY(m_client.checkLogin(login));
        QTRY_VERIFY(!m_client.availability.isEmpty());
        QCOMPARE(m_server->count(QStringLiteral("connected")), 1);
        QCOMPARE(m_server->requests("update_keys").size(), 1);
        QVERIFY(m_server->requests("authorize").isEmpty());
        QVERIFY(m_client.databaseOpen());
    }

    // Sign-ups in a row while the client's core is kept busy: each one ends
    // signed in, none is sent back to the login page. The suite makes a few
    // rounds; the full proof is VARNO_BUSY_SIGNUPS=50 (about an hour on a
    // loaded machine).
    void signUpsInARowOnABusyMachine()
    {
        // The keys are made here, as the program makes them.
        TestKeys::generateForSignUps();
        const auto pooled = qScopeGuard([] { TestKeys::useForSignUps(); });
        startClient();
        BusyMachine busy;
        QVERIFY(busy.isRunning());
        const int rounds = qEnvironmentVariableIntValue("VARNO_BUSY_SIGNUPS") > 0
            ? qEnvironmentVariableIntValue("VARNO_BUSY_SIGNUPS") : 5;
        int completed = 0;
        for (int i = 0; i < rounds; ++i) {
            const QString login = QStringLiteral("busy%1").arg(i);
            m_client.clearRecords();
            m_server->clearRecords();
            QVERIFY(m_client.signUp(login, kPassword));
            QVERIFY2(m_client.waitForLogin(true, 300000 * TestWait::timeFactor()),
                     qPrintable(QStringLiteral("sign-up %1: ").arg(i) + m_client.answers.join(" | ")));
            QVERIFY2(!m_client.answers.contains(kRelogin), qPrintable(QString::number(i)));
            QVERIFY2(!serverKeys(*m_server, login).homeKey.isEmpty(), qPrintable(QString::number(i)));
            QVERIFY2(m_server->requests("log_out").isEmpty(), qPrintable(QString::number(i)));
            // The client kept its connection: nothing was sent twice.
            QVERIFY2(m_client.reconnecting == 0, qPrintable(QString::number(i)));
            QCOMPARE(m_server->requests("update_keys").size(), 1);
            ++completed;
            QVERIFY(m_client.logOut(QStringLiteral("next round")));
            QVERIFY(m_client.waitForAnswer(QStringLiteral("next round")));
        }
        QCOMPARE(completed, rounds);
    }
};

VARNO_REGISTER_TEST(TestSignUpResilience)
#include "tst_signupresilience.moc"
