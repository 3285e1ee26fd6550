#include "core/Deployment.h"
#include "tests/protocol/ClientHarness.h"
#include "tests/support/MemoryScan.h"
#include "tests/support/TempAppDir.h"
#include "tests/support/TestRegistry.h"
#include "tests/support/TestSupport.h"

#include <QtTest>

#include <memory>

namespace {
const QString kLogin = QStringLiteral("forgetful");
const QByteArray kGuid(32, '\x44');

QByteArray maskedValue(const QJsonObject& record, const char* key)
{
    return QByteArray::fromHex(record.value(QLatin1String(key)).toString().toLatin1());
}
} // namespace

// What the connection carried at sign-up leaves no trace in the process: the
// passkey sent, the session key and the home key received are found in no
// text form (hex, HEX, Base64), the passkey not even as bytes (the home key
// is held, wiped buffers only, while signed in). The server hands its records
// over masked, so that the test holds no copy of its own. The connection is
// compressed; messages that carry secrets go uncompressed both ways, so
// that neither compression window keeps them.
class TestSecretsInMemory : public QObject
{
    Q_OBJECT
    TestPki m_pki;
    std::unique_ptr<VarnoServer> m_server;
    std::unique_ptr<TempAppDir> m_dir;
    ClientHarness m_client;

private slots:
    void initTestCase()
    {
        QVERIFY2(m_pki.createCa("ca") && m_pki.createServerCertificate("server", "ca", {"127.0.0.1"}),
                 qPrintable(m_pki.lastError()));
        Deployment::overrideCaForTesting(m_pki.certificatePem("ca"));
        m_server = std::make_unique<VarnoServer>();
        m_server->setSecretsMasked(true);
        QVERIFY2(m_server->start(m_pki, "server"), qPrintable(m_server->errorOutput()));
        m_dir = std::make_unique<TempAppDir>();
        m_client.start(m_server->port(), kGuid);
        QVERIFY(m_client.waitForLogin(false));
    }

    void cleanupTestCase()
    {
        m_client.stop();
        m_server.reset();
        m_dir.reset();
    }

    void signUpLeavesNoKeyText()
    {
        QVERIFY(m_client.signUp(kLogin, "forgetful pass phrase"));
        QVERIFY2(m_client.waitForLogin(true, TestWait::kEvent), qPrintable(m_client.answers.join(" | ")));
        QVERIFY(!m_server->waitForReply(QStringLiteral("update_keys")).isEmpty());
        const QJsonObject account = m_server->account(kLogin);
        const QJsonObject devices = account.value("devices").toObject();
        QCOMPARE(devices.size(), 1);
        QList<MemoryScan::Pattern> secrets = MemoryScan::forms(QStringLiteral("passkey"), maskedValue(account, "passkey"));
        secrets += MemoryScan::forms(QStringLiteral("home key"), maskedValue(account, "home_key")).mid(1);
        secrets += MemoryScan::forms(QStringLiteral("session key"),
                                     maskedValue(devices.begin().value().toObject(), "session_key"))
                       .mid(1);
        for (const MemoryScan::Pattern& p : secrets)
            QCOMPARE(p.second.isEmpty(), false);
        const QStringList found = MemoryScan::find(secrets);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(", ")));
    }
};

VARNO_REGISTER_TEST(TestSecretsInMemory)
#include "tst_secretsinmemory.moc"
