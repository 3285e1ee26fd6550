/*
 * Compares the passkey that PasswordKeys derives with the one the test server works out from the
 * same login and password, and checks that the login's exact spelling changes the result. One
 * server is started for the whole class, and both sides are compared as hex text.
 */
#include "protocol/PasswordKeys.h"
#include "tests/support/TestRegistry.h"
#include "tests/support/TestSupport.h"

#include <QtTest>

#include <memory>

// The passkey against an independent implementation (the test server's
// PyNaCl Argon2i and hashlib), for logins and passwords that stress the
// details: letter case, an empty password, text beyond ASCII.
class TestPasswordKeys : public QObject
{
    Q_OBJECT
    TestPki m_pki;
    std::unique_ptr<VarnoServer> m_server;

    // Turns the raw key into hex, the form in which the server reports its own. The password is
    // passed as bytes with a length, so callers choose the encoding.
    static QString passkeyHex(const QString& login, const QByteArray& password)
    {
        const SecureBuffer key = PasswordKeys::hashPasskey(login, password.constData(), std::size_t(password.size()));
        return QString::fromLatin1(QByteArray(key.data(), int(key.size())).toHex());
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_pki.createCa("ca") && m_pki.createServerCertificate("server", "ca", {"127.0.0.1"}),
                 qPrintable(m_pki.lastError()));
        m_server = std::make_unique<VarnoServer>();
        QVERIFY2(m_server->start(m_pki, "server"), qPrintable(m_server->errorOutput()));
    }

    void cleanupTestCase() { m_server.reset(); }

    void passkeyMatchesIndependentDerivation_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::newRow("plain") << "alice" << "correct horse";
        QTest::newRow("case of one letter") << "Alice" << "correct horse";
        QTest::newRow("empty password") << "alice" << "";
        QTest::newRow("beyond ASCII") << QStringLiteral("žofie 名前") << QStringLiteral("pässwörd ✓");
    }

    void passkeyMatchesIndependentDerivation()
    {
        QFETCH(QString, login);
        QFETCH(QString, password);
        // The password is hashed as its UTF-8 bytes, which matters for the row beyond ASCII.
        const QString mine = passkeyHex(login, password.toUtf8());
        // 64 hex digits stand for a key of 32 bytes.
        QCOMPARE(mine.size(), 64);
        QCOMPARE(mine, m_server->derive(login, password, false).passkey);
    }

    void loginEntersSaltAndHash()
    {
        const QByteArray password("same password");
        const QString lower = passkeyHex("bob", password);
        QVERIFY(lower != passkeyHex("Bob", password));
        // A trailing blank counts too: the login is not trimmed before it is used.
        QVERIFY(lower != passkeyHex("bob ", password));
        // The same input must give the same key again, so no random salt may enter.
        QCOMPARE(lower, passkeyHex("bob", password));
        QCOMPARE(PasswordKeys::loginSalt("bob").size(), PasswordKeys::kSaltSize);
    }
};

VARNO_REGISTER_TEST(TestPasswordKeys)
#include "tst_passwordkeys.moc"
