/*
 * Feeds hand-built JSON records to a ParticipantReader and checks which device keys, signing key
 * and trust end up in the User and in the contact table. The two entry points, readContact for the
 * contact list and readChatParticipant for chats, are run on the same records where they must
 * agree. Accounts are made once and shared by the tests, so a test changes only its own copy of a
 * record. The tests that look at storage make a new TestStorage, and the reader works on that
 * table through a pointer.
 */
#include "model/User.h"
#include "protocol/messaging/ParticipantReader.h"
#include "protocol/Signatures.h"
#include "storage/contacts/ContactTable.h"
#include "tests/protocol/messaging/MessagingFixtures.h"
#include "tests/support/TestRegistry.h"

#include <QSignalSpy>
#include <QtTest>

class TestParticipantReader : public QObject
{
    Q_OBJECT
private:
    // User 1000 on device 10. Trust signatures count only when this account made them.
    TestAccount m_me;
    // User 2000 on device 9, the owner of the records that are read. Its signature is what makes a
    // device key of user 2000 acceptable.
    TestAccount m_peer;
    TestAccount m_peerSecond;   // the peer's second device

    // The signature covers the raw bytes of the signing key, not its hex text, so the hex is
    // decoded before it is signed.
    QString trustSignature(const QString& signingKeyHex) const
    {
        return m_me.sign(Signatures::fromHex(signingKeyHex));
    }

private slots:
    void initTestCase()
    {
        m_me = TestAccount::make(1000, 10);
        m_peer = TestAccount::make(2000, 9);
        m_peerSecond = TestAccount::make(2000, 20);
    }
    // Qt Test runs this before each test function and each data row, so no test depends on which
    // account an earlier one left as the own one.
    void init() { m_me.becomeMe(); }

    void deviceKeysNeedTheOwnersSignature_data()
    {
        QTest::addColumn<QString>("signature");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("valid") << m_peer.pemSignature << true;
        QTest::newRow("by someone else") << m_me.sign(m_peer.pem.toUtf8()) << false;
        // A real signature by the right account, but over CRLF text. The PEM in the record has
        // other bytes, so it is refused: line endings are not evened out before the check.
        QTest::newRow("over other line endings")
            << m_peer.sign(QString(m_peer.pem).replace("\n", "\r\n").toUtf8()) << false;
        // Decoded, cut to its first 63 bytes and encoded again. The text is still valid Base64 and
        // only the length is wrong.
        QTest::newRow("63 bytes")
            << QString::fromLatin1(Signatures::fromBase64(m_peer.pemSignature).left(63).toBase64()) << false;
        QTest::newRow("not Base64") << QStringLiteral("!!!") << false;
    }
    void deviceKeysNeedTheOwnersSignature()
    {
        QFETCH(QString, signature);
        QFETCH(bool, accepted);
        for (bool contactList : {true, false}) {
            // A new store for each pass: a key saved by the contact list pass could otherwise hide
            // a refusal in the chat pass.
            TestStorage store;
            ParticipantReader reader(&store.contacts());
            User user;
            user.setId(m_peer.userId);
            QJsonObject record = m_peer.record();
            // Signatures are matched to keys by device id, so the name must be 9, the device of
            // m_peer.
            record["public_key_signatures"] = QJsonObject{{"9", signature}};
            if (contactList)
                reader.readContact(record, user);
            else
                reader.readChatParticipant(record, user);
            QCOMPARE(user.getKeys().contains(9), accepted);
            // The contact reader also saves what it accepts. A refused key must be missing from
            // the table as well as from the user.
            if (contactList)
                QCOMPARE(store.contacts().deviceKeys(m_peer.userId).contains(9), accepted);
        }
    }

    void hashInputInNumericOrderWithSignatures()
    {
        TestStorage store;
        ParticipantReader reader(&store.contacts());
        User user;
        user.setId(m_peer.userId);
        QJsonObject record = m_peer.record();
        // QJsonObject sorts its names as text, which gives 10, 11, 9. The hash input needs the
        // numeric order 9, 10, 11, so the reader cannot just walk the object.
        record["public_keys"] = QJsonObject{{"10", m_peerSecond.pem}, {"9", m_peer.pem}, {"11", "unsigned"}};
        record["public_key_signatures"]
            = QJsonObject{{"10", m_peer.sign(m_peerSecond.pem.toUtf8())}, {"9", "bm90IGEgc2lnbmF0dXJl"}};
        reader.readContact(record, user);
        // For each device the input is its id, its PEM text and its decoded signature, with
        // nothing between them. Device 9 counts with a signature that fails the check, and device
        // 11 counts without one: the input covers what was received, not what was accepted.
        const QByteArray expected = "9" + m_peer.pem.toUtf8() + QByteArray("not a signature") + "10"
            + m_peerSecond.pem.toUtf8() + Signatures::fromBase64(m_peer.sign(m_peerSecond.pem.toUtf8()))
            + "11" + QByteArray("unsigned");
        QCOMPARE(reader.lastHashInput(), expected);
        // Of the three keys only device 10 has a valid signature by the owner.
        QCOMPARE(user.getKeys().keys(), QList<quint32>{10});
    }

    void emptyKeysComeFromStorage()
    {
        TestStorage store;
        store.contacts().setDeviceKeys(m_peer.userId, {{9, m_peer.pem}}, {});
        ParticipantReader reader(&store.contacts());
        User user;
        user.setId(m_peer.userId);
        QJsonObject record = m_peer.record();
        // With no keys in the record the reader falls back to the stored ones. It has nothing to
        // hash then, and the stored key of device 9 must survive the read.
        record.remove("public_keys");
        reader.readContact(record, user);
        QCOMPARE(user.getKeys().value(9), m_peer.pem);
        QVERIFY(reader.lastHashInput().isEmpty());
        QCOMPARE(store.contacts().deviceKeys(m_peer.userId).keys(), QList<quint32>{9});
    }

    void ownDeviceIsAlwaysAmongTheOwnKeys()
    {
        TestStorage store;
        ParticipantReader reader(&store.contacts());
        User me;
        me.setId(m_me.userId);
        QJsonObject record = m_me.record();
        // The record names only device 11, without a signature. That key is dropped, while device
        // 10, on which the account runs, is added although the record does not list it.
        record["public_keys"] = QJsonObject{{"11", "other device"}};
        record["public_key_signatures"] = QJsonObject();
        reader.readContact(record, me);
        QCOMPARE(me.getKeys().keys(), QList<quint32>{m_me.deviceId});
    }

    void trustFollowsTheSignedKey()
    {
        TestStorage store;
        store.contacts().saveKeyHashes({{m_peer.userId, "h"}});   // a known contact has its row
        ParticipantReader reader(&store.contacts());
        User user;
        user.setId(m_peer.userId);
        QJsonObject record = m_peer.record();
        record["trust_signature"] = m_peer.sign(Signatures::fromHex(m_peer.signingKey));   // not by me
        reader.readContact(record, user);
        QVERIFY(!user.isTrusted());
        record["trust_signature"] = trustSignature(m_peer.signingKey);
        reader.readContact(record, user);
        QVERIFY(user.isTrusted());
        // The table keeps the trusted signing key as raw bytes, while the record and the user hold
        // it as hex.
        QCOMPARE(store.contacts().signingKeys().value(m_peer.userId).first, Signatures::fromHex(m_peer.signingKey));
        // Without a trust signature the same key stays trusted.
        record.remove("trust_signature");
        reader.readContact(record, user);
        QVERIFY(user.isTrusted());
        // A new signing key without a valid trust signature ends the trust...
        QSignalSpy changed(&user, &User::dataChanged);
        // The own signing key serves only as a different, well-formed key. The trust signature
        // still covers the old key, so it does not fit the new one.
        record["signing_key"] = m_me.signingKey;
        record["trust_signature"] = trustSignature(m_peer.signingKey);
        reader.readChatParticipant(record, user);
        QVERIFY(!user.isTrusted());
        QVERIFY(changed.count() >= 1);
        // Lost trust also reaches the table, even through the chat reader: the stored signing key
        // becomes empty.
        QVERIFY(store.contacts().signingKeys().value(m_peer.userId).first.isEmpty());
        // ...and a valid one for the new key gives it back.
        record["trust_signature"] = trustSignature(m_me.signingKey);
        reader.readContact(record, user);
        QVERIFY(user.isTrusted());
    }

    void builtInAccount_data()
    {
        QTest::addColumn<quint32>("id");
        QTest::addColumn<bool>("withTrust");
        // The expected return value of both readers. It is true only for user id 1 holding the
        // built-in key without a valid trust signature.
        QTest::addColumn<bool>("asks");
        QTest::newRow("account 1") << 1u << false << true;
        QTest::newRow("account 1 already trusted") << 1u << true << false;
        QTest::newRow("another id") << 5u << false << false;
    }
    void builtInAccount()
    {
        QFETCH(quint32, id);
        QFETCH(bool, withTrust);
        QFETCH(bool, asks);
        ParticipantReader reader;
        reader.setBuiltInKey(m_peer.signingKey);
        QJsonObject record = m_peer.record();
        if (withTrust)
            record["trust_signature"] = trustSignature(m_peer.signingKey);
        // The id that counts is the one set on the User, since the rows change nothing else about
        // the account. Each read gets its own User, so trust set by one read cannot change the
        // next.
        User a;
        a.setId(id);
        QCOMPARE(reader.readContact(record, a), asks);
        User b;
        b.setId(id);
        QCOMPARE(reader.readChatParticipant(record, b), asks);
        // Compared as text, exactly.
        reader.setBuiltInKey(m_peer.signingKey.toUpper());
        User c;
        c.setId(id);
        QVERIFY(!reader.readContact(record, c));
    }

    void chatReaderKeepsKnownKeysAndIgnoresEmptyRecords()
    {
        ParticipantReader reader;
        User user;
        user.setId(m_peer.userId);
        // Device 20 is known before the read and the record brings device 9. The chat reader
        // merges them, which makes the two keys counted at the end.
        user.setKeys({{20, m_peerSecond.pem}});
        user.setSigningKey(m_peer.signingKey);
        QVERIFY(!reader.readChatParticipant(QJsonObject(), user));
        QCOMPARE(user.getKeys().size(), 1);
        QJsonObject record = m_peer.record();
        // An empty signing key in a record must not wipe the one the user already has.
        record["signing_key"] = "";
        reader.readChatParticipant(record, user);
        QCOMPARE(user.getSigningKey(), m_peer.signingKey);
        QCOMPARE(user.getKeys().keys().size(), 2);
    }
};

VARNO_REGISTER_TEST(TestParticipantReader)
#include "tst_participantreader.moc"
