/*
 * Takes one six-byte secret through SecureBuffer's construction, move, release and adoption,
 * checking that each handover empties its source and that equals() notices one changed letter.
 */
#include "core/SecureBuffer.h"

#include "tests/support/TestRegistry.h"

#include <QtTest>

class TestSecureBuffer : public QObject
{
    Q_OBJECT
private slots:
    void ownsAndMoves()
    {
        SecureBuffer a("secret", 6);
        QCOMPARE(a.size(), std::size_t(6));
        SecureBuffer b = std::move(a);
        QVERIFY(a.isEmpty());
        QCOMPARE(QByteArray(b.data(), int(b.size())), QByteArray("secret"));
        char* raw = b.release();
        QVERIFY(b.isEmpty());
        // A raw pointer carries no length, so the size is given again.
        SecureBuffer c = SecureBuffer::adopt(raw, 6);
        QVERIFY(c.equals(SecureBuffer("secret", 6)));
        QVERIFY(!c.equals(SecureBuffer("secreT", 6)));
    }
};

VARNO_REGISTER_TEST(TestSecureBuffer)
#include "tst_securebuffer.moc"
