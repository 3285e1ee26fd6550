/*
 * Runs two client processes, Alice and Bob, against a scripted server process and follows
 * messages, files, edits and group chats from one end to the other. Commands go to the clients as
 * lines of text, and each step is checked against the JSON records that clients and server report
 * back. The test functions share state and depend on their order: initTestCase() signs both users
 * up, addEachOther() makes the chat and hands over Bob's device key, and the functions after it up
 * to passwordChangeKeepsMessagesVerified() work in that chat. The group functions that follow make
 * their own groups and bring in a third client. Hostile cases start from a message built in
 * craftedMessage() and go out through the server with pushToAll().
 */
#include "core/Crypto.h"
#include "protocol/MessageCipher.h"
#include "protocol/Signatures.h"
#include "tests/protocol/messaging/PeerProcess.h"
#include "tests/support/ScriptProcess.h"
#include "tests/support/TestNet.h"
#include "tests/support/TestPki.h"
#include "tests/support/TestRegistry.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QSet>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <sodium.h>
#include "tests/support/Waits.h"

using Peer = PeerProcess;

// Both clients live as long as the whole class, so their records pile up from function to
// function. A new function has to tell its own records from older ones, by an id, by a unique text
// or by a count taken beforehand.
class TestEndToEnd : public QObject
{
    Q_OBJECT
private:
    // Members are destroyed in reverse order, so the clients go first, then the server, and the
    // certificates they were started with last.
    TestPki m_pki;
    std::unique_ptr<ScriptProcess> m_server;
    Peer m_alice;
    Peer m_bob;
    qint64 m_aliceId = 0;
    qint64 m_bobId = 0;
    // Stays 0 until addEachOther() has Bob's exported key; init() reads 0 as "not set up".
    qint64 m_bobDevice = 0;
    qint64 m_chat = 0;
    // Path of the PEM file Bob exports in addEachOther(). The server is given the same path, and
    // craftedMessage() reads the file again for each message it builds.
    QString m_bobKeyFile;

    // Starts a third client that signs up as `login`: its user id, 0 when it did not get ready.
    qint64 startThird(Peer& peer, const QString& login)
    {
        if (!peer.start(login, m_server->port(), m_pki.certificatePath("ca")))
            return 0;
        // Twice the usual wait, because a client is ready only after sign-up with its slow key
        // derivation.
        const QJsonObject ready = peer.waitFor("ready", {}, 2 * TestWait::kEvent);
        if (ready.isEmpty())
            qWarning().noquote() << peer.errors();
        // A timeout leaves an empty record, whose missing "user_id" converts to 0, the failure
        // value promised to the caller.
        return ready["user_id"].toVariant().toLongLong();
    }

    // Matches a group chat of Alice's other than those she has so far: groups
    // made before have left their records.
    Peer::Match newGroupOfAlice() const
    {
        // Has to be called before the "group" command is sent, otherwise the new group could land
        // in this set and never match.
        QSet<qint64> earlier;
        // count() serves here only to visit the records: the predicate collects ids and returns
        // false, and the resulting number is ignored.
        m_alice.count("chat", [&earlier](const QJsonObject& r) {
            if (r["is_group"].toBool())
                earlier.insert(r["chat_id"].toVariant().toLongLong());
            return false;
        });
        // The set is captured by value, so the matcher keeps its snapshot after this function has
        // returned.
        return [earlier](const QJsonObject& r) {
            return r["is_group"].toBool() && !earlier.contains(r["chat_id"].toVariant().toLongLong());
        };
    }

    // Sends a text from one peer and follows it: Sent and Delivered on the
    // sender, decrypted and verified on the receiver.
    void exchange(Peer& from, Peer& to, const QString& text)
    {
        // A failed check in here returns from exchange() alone: Qt marks the test as failed, but
        // the calling function carries on with its next line.
        from.send(QStringLiteral("send %1 %2").arg(m_chat).arg(text).toUtf8());
        const QJsonObject sent = from.waitFor("sent", [](const QJsonObject& r) { return r["local_id"].toInt() > 0; });
        QVERIFY2(!sent.isEmpty(), qPrintable(from.errors()));
        QCOMPARE(sent["status"].toString(), QStringLiteral("sending"));
        // The sender's local id finds the status record, and that record brings the server's id.
        // From here on the server id is used, since it is the one the receiver and the server
        // report too.
        const QJsonObject accepted = from.waitFor("status", field("local_id", sent["local_id"]));
        QCOMPARE(accepted["status"].toString(), QStringLiteral("sent"));
        const QJsonValue serverId = accepted["server_id"];
        const QJsonObject received = to.waitFor("received", field("server_id", serverId));
        QVERIFY2(!received.isEmpty(), qPrintable(to.errors()));
        QCOMPARE(received["text"].toString(), text);
        QVERIFY(received["verified"].toBool());
        // The status text is compared as well as the id, because the "sent" record above carries
        // the same server id.
        const QJsonObject delivered = from.waitFor("status", [serverId](const QJsonObject& r) {
            return r["server_id"] == serverId && r["status"].toString() == QLatin1String("delivered");
        });
        QVERIFY(!delivered.isEmpty());
        // The record is looked up twice so that a failure tells the two cases apart: here no
        // record came at all, on the next line the server found the signature invalid.
        QVERIFY(!m_server->waitForRecord("message_checked", TestWait::kEvent, field("id", serverId)).isEmpty());
        QVERIFY(m_server->waitForRecord("message_checked", TestWait::kEvent, field("id", serverId))["signature_valid"].toBool());
    }

    // A message push made here, as a server (or an attacker in its place) could.
    QJsonObject craftedMessage(qint64 serverId, const QByteArray& plain)
    {
        // Needs the key file from addEachOther(). Without it the result is an empty object, which
        // a caller can test for before pushing.
        QFile file(m_bobKeyFile);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray privatePem = file.readAll();
        // The exported file holds the private key; the public half is derived from it because
        // wrapKey() takes public keys in PEM form, listed by device id.
        RsaKey key = rsaPrivateKeyFromPem(privatePem.constData(), privatePem.size());
        const QString pem = QString::fromLatin1(rsaPublicKeyPem(key.get()));
        // A new chat key for each call. It travels in the push wrapped for Bob's device alone, so
        // Bob can decrypt the text without having seen this key before.
        const SecureBuffer chatKey = MessageCipher::newChatKey();
        const QString text = MessageCipher::encryptText(plain, chatKey);
        SecureBuffer secret(crypto_sign_SECRETKEYBYTES);
        unsigned char pk[crypto_sign_PUBLICKEYBYTES];
        // The signing pair is random and new, while "from_id" below names Alice. The signature is
        // therefore well formed but does not belong to her key, which is why Bob must report such
        // a message as not verified.
        crypto_sign_keypair(pk, secret.bytes());
        // The signature covers the decoded ciphertext bytes, not their base64 form.
        // forgedEditAndUnsignedDeviceKey() reuses this object as an edit by replacing its event
        // and id.
        return {{"event", "message_sent"}, {"chat_id", m_chat}, {"from_id", m_aliceId}, {"id", serverId},
                {"text", text}, {"signature", Signatures::sign(QByteArray::fromBase64(text.toLatin1()), secret)},
                {"key", MessageCipher::wrapKey(chatKey, {{quint32(m_bobDevice), pem}}, 1).value(quint32(m_bobDevice))},
                {"time", qint64(1700000000000)}, {"lifetime", 0}};
    }

    void pushToAll(const QJsonObject& object)
    {
        // The object is serialized and put into the command as a string, so its own fields,
        // "event" for example, cannot mix with those of the command.
        QVERIFY(m_server->command({{"cmd", "push"},
                                   {"text", QString::fromUtf8(QJsonDocument(object).toJson())}}));
    }

private slots:
    // When a check fails here, Qt runs none of the test functions, so they can rely on both
    // clients being signed up and on the two user ids.
    void initTestCase()
    {
        m_server = std::make_unique<ScriptProcess>();
        const QString error = startPeerServer(m_pki, *m_server);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Both clients are started before either is waited for, so their key derivations overlap
        // instead of adding up.
        QVERIFY(m_alice.start("alice", m_server->port(), m_pki.certificatePath("ca")));
        QVERIFY(m_bob.start("bob", m_server->port(), m_pki.certificatePath("ca")));
        // Sign-up derives the keys with Argon2 (seconds each).
        const QJsonObject alice = m_alice.waitFor("ready", {}, 2 * TestWait::kEvent);
        const QJsonObject bob = m_bob.waitFor("ready", {}, 2 * TestWait::kEvent);
        QVERIFY2(!alice.isEmpty(), qPrintable(m_alice.errors()));
        QVERIFY2(!bob.isEmpty(), qPrintable(m_bob.errors()));
        m_aliceId = alice["user_id"].toVariant().toLongLong();
        m_bobId = bob["user_id"].toVariant().toLongLong();
        QVERIFY(m_aliceId != m_bobId);
        // Each folder has its own database and session.
        QVERIFY(!QDir(m_alice.folder() + "/db").entryList(QDir::Files).isEmpty());
        QVERIFY(!QDir(m_bob.folder() + "/db").entryList(QDir::Files).isEmpty());
        QVERIFY(QFile::exists(m_alice.folder() + "/session"));
        QVERIFY(QFile::exists(m_bob.folder() + "/session"));
    }

    // The functions from textBothWays to passwordChangeKeepsMessagesVerified
    // work in the chat addEachOther makes, with Bob's device key it hands
    // the server: without them they are skipped, and its failure says why.
    void init()
    {
        // Skips only when something is missing and the current function lies after addEachOther()
        // and not after passwordChangeKeepsMessagesVerified(). If addEachOther() stopped at its
        // first wait, m_chat is 0: textBothWays() is skipped, while
        // groupOfThreeCreatedRenamedLeft() still runs because it makes its own chat. Qt calls
        // init() for each data row too.
        if ((m_chat == 0 || m_bobDevice == 0) && TestRegistry::runningAfter(*this, "addEachOther")
            && !TestRegistry::runningAfter(*this, "passwordChangeKeepsMessagesVerified"))
            QSKIP("Alice and Bob have no chat or the server lacks Bob's key (see addEachOther)");
    }

    // These rows have to run before addEachOther(): once Bob is a contact the search leaves him
    // out, and the rows that expect him would fail.
    void searchFindsTheOther_data()
    {
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<bool>("findsBob");
        QTest::newRow("part of the login") << QByteArray("bo") << true;
        QTest::newRow("other letter case") << QByteArray("BOB") << true;
        QTest::newRow("one letter") << QByteArray("b") << false;
        QTest::newRow("own login") << QByteArray("alice") << false;
    }

    void searchFindsTheOther()
    {
        QFETCH(QByteArray, query);
        QFETCH(bool, findsBob);
        m_alice.send("search " + query);
        const QJsonObject found = m_alice.waitFor("found");
        QVERIFY2(!found.isEmpty(), qPrintable(m_alice.errors()));
        const QJsonArray users = found["users"].toArray();
        // The exact size matters: for "alice" a hit on the searcher herself would give 1 instead
        // of 0. It also guarantees that at(0) below has an element to read.
        QCOMPARE(users.size(), findsBob ? 1 : 0);
        if (findsBob) {
            QCOMPARE(users.at(0)["id"].toVariant().toLongLong(), m_bobId);
            QCOMPARE(users.at(0)["login"].toString(), QStringLiteral("bob"));
            QCOMPARE(users.at(0)["online"].toBool(), true);
        }
    }

    void addEachOther()
    {
        m_alice.send("add " + QByteArray::number(m_bobId));
        const QJsonObject chat = m_alice.waitFor("chat");
        QVERIFY2(!chat.isEmpty(), qPrintable(m_alice.errors()));
        // The chat id is taken from Alice's record, and Bob's record must carry the same one,
        // since both clients address the chat by this id in later commands.
        m_chat = chat["chat_id"].toVariant().toLongLong();
        QVERIFY(!m_bob.waitFor("chat", field("chat_id", m_chat)).isEmpty());
        m_bob.send("add " + QByteArray::number(m_aliceId));   // the same chat
        QTest::qWait(0);
        // Bob's device key goes to the server for its independent check.
        m_bobKeyFile = QDir(m_bob.folder()).filePath("exported-device-key.pem");
        m_bob.send("export_key " + m_bobKeyFile.toLocal8Bit());
        const QJsonObject exported = m_bob.waitFor("exported");
        // Also fails when no record came, because a missing "ok" reads as false.
        QVERIFY(exported["ok"].toBool());
        m_bobDevice = exported["device_id"].toVariant().toLongLong();
        // Only the path is sent, so the server process reads the file itself. Without this step it
        // could not produce the "server_decrypted" record textBothWays() waits for.
        QVERIFY(m_server->command({{"cmd", "device_private_key"}, {"device_id", m_bobDevice},
                                   {"pem_file", m_bobKeyFile}}));
        // A contact is found no more.
        m_alice.send("search bob");
        const QJsonObject found = m_alice.waitFor("found");
        // Has to come before the size check: a timeout would also show as an array of size 0 and
        // pass for "nobody found".
        QVERIFY2(!found.isEmpty(), qPrintable(m_alice.errors()));
        QCOMPARE(found["users"].toArray().size(), 0);
    }

    void textBothWays()
    {
        // forgedEditAndUnsignedDeviceKey() looks this message up by its exact text, so the wording
        // has to change in both places.
        exchange(m_alice, m_bob, QStringLiteral("Hello Bob, this is Alice"));
        // The server unwrapped Bob's copy of the chat key and read the text itself.
        const QJsonObject decrypted = m_server->waitForRecord("server_decrypted", TestWait::kEvent);
        QCOMPARE(decrypted["text"].toString(), QStringLiteral("Hello Bob, this is Alice"));
        QCOMPARE(decrypted["device_id"].toVariant().toLongLong(), m_bobDevice);
        // The Cyrillic word takes characters outside Latin-1 through the command line, the
        // encryption and the record.
        exchange(m_bob, m_alice, QStringLiteral("Hi Alice! Привет"));
        exchange(m_alice, m_bob, QStringLiteral("second message, same key"));
    }

    // The debug flood tool sends long random texts through the normal road;
    // each one arrives, and none after it stopped.
    void floodToolMessagesArrive()
    {
        // Counts a record only if its text is exactly 65535 lower-case letters and digits and its
        // signature was verified, so the ordinary messages of other functions do not enter the
        // count.
        const auto isFlood = [](const QJsonObject& r) {
            static const QRegularExpression flood(QStringLiteral("^[a-z0-9]{65535}$"));
            return flood.match(r["text"].toString()).hasMatch() && r["verified"].toBool();
        };
        m_alice.send(QStringLiteral("flood %1 100").arg(m_chat).toUtf8());
        QVERIFY2(TestNet::waitUntil([&] { return m_bob.count("received", isFlood) >= 3; }),
                 qPrintable(m_bob.errors()));
        m_alice.send("stop_flood");
        // A missing record gives 0 ticks, which the next check rejects.
        const int ticks = m_alice.waitFor("flood_stopped")["ticks"].toInt();
        QVERIFY(ticks >= 3);
        // Besides showing that the chat still works, this message marks the end of the flood: the
        // count is compared only after Bob has received it. With 5 ticks reported, exactly 5 flood
        // messages must be there, neither fewer nor more.
        exchange(m_alice, m_bob, QStringLiteral("after the flood"));
        QCOMPARE(m_bob.count("received", isFlood), ticks);
    }

    // A file goes up encrypted, its description goes in a message, and the
    // other client fetches and decrypts it into its download folder.
    void fileMessage()
    {
        // The space in the name is part of the test: the name has to come through the command, the
        // file description and the download path unchanged.
        const QString path = QDir(m_alice.folder()).filePath(QStringLiteral("holiday plan.pdf"));
        QFile plain(path);
        QVERIFY(plain.open(QIODevice::WriteOnly));
        QByteArray content(300007, Qt::Uninitialized);
        randombytes_buf(content.data(), std::size_t(content.size()));
        plain.write(content);
        // Closing writes out what QFile still buffers, so the client process finds the whole
        // content when it opens the file.
        plain.close();

        m_alice.send(QStringLiteral("send_file %1 %2").arg(m_chat).arg(path).toUtf8());
        const QJsonObject uploaded = m_alice.waitFor("uploaded", {}, TestWait::kEvent);
        QVERIFY2(!uploaded.isEmpty(), qPrintable(m_alice.errors()));
        QCOMPARE(uploaded["error"].toString(), QString());
        const QJsonObject accepted = m_alice.waitFor("status", field("status", "sent"));
        QVERIFY(!accepted.isEmpty());

        const QJsonObject received = m_bob.waitFor("received", field("server_id", accepted["server_id"]));
        QVERIFY2(!received.isEmpty(), qPrintable(m_bob.errors()));
        QVERIFY(received["file"].toBool());
        QCOMPARE(received["file_name"].toString(), QStringLiteral("holiday plan.pdf"));
        // The download is addressed by Bob's own local id from his "received" record, not by the
        // one Alice's client gave the message.
        m_bob.send(QStringLiteral("download %1 %2").arg(m_chat).arg(received["local_id"].toInt()).toUtf8());
        const QJsonObject downloaded = m_bob.waitFor("downloaded", {}, TestWait::kEvent);
        QCOMPARE(downloaded["error"].toString(), QString());
        QCOMPARE(downloaded["path"].toString(), m_bob.folder() + QStringLiteral("/downloads/holiday plan.pdf"));
        QFile arrived(downloaded["path"].toString());
        QVERIFY(arrived.open(QIODevice::ReadOnly));
        QVERIFY(arrived.readAll() == content);
    }

    void signedEdit()
    {
        m_alice.send(QStringLiteral("send %1 a typo hree").arg(m_chat).toUtf8());
        const QJsonObject sent = m_alice.waitFor("sent");
        const QJsonObject accepted = m_alice.waitFor("status", field("local_id", sent["local_id"]));
        QVERIFY(!m_bob.waitFor("received", field("server_id", accepted["server_id"])).isEmpty());
        // Alice names the message by her local id, but the records of the edit are matched on the
        // server id, which both clients know.
        m_alice.send(QStringLiteral("edit %1 %2 a typo here").arg(m_chat).arg(sent["local_id"].toInt()).toUtf8());
        const QJsonObject edited = m_bob.waitFor("edited", field("server_id", accepted["server_id"]));
        QCOMPARE(edited["text"].toString(), QStringLiteral("a typo here"));
        QVERIFY(!m_alice.waitFor("edited", field("server_id", accepted["server_id"])).isEmpty());
    }

    void hostileInputKeepsTheClientRunning_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("expectedText");
        QTest::addColumn<bool>("verified");
        // This row changes nothing in the crafted push, as it takes neither branch in the test:
        // the foreign signature is already there. The text decrypts and is shown, but unverified.
        QTest::newRow("forged signature") << "signature" << "forged text" << false;
        QTest::newRow("truncated ciphertext") << "truncated" << "[Decryption error. Msg id: %1]" << false;
        QTest::newRow("wrapped key of the wrong size") << "keysize" << "[Decryption error. Msg id: %1]" << false;
    }
    void hostileInputKeepsTheClientRunning()
    {
        QFETCH(QString, fault);
        QFETCH(QString, expectedText);
        QFETCH(bool, verified);
        // Static, so that each data row gets an id of its own: 900001, 900002, 900003. With a
        // repeated id, a row could not tell its "received" record from an earlier one.
        static qint64 nextId = 900000;
        const qint64 id = ++nextId;
        QJsonObject push = craftedMessage(id, "forged text");
        QVERIFY(!push.isEmpty());
        const QByteArray decoded = QByteArray::fromBase64(push["text"].toString().toLatin1());
        // Both faults are applied to the decoded bytes, which are then encoded again. The base64
        // stays valid, so the client gets past decoding and fails at the decryption itself.
        if (fault == "truncated")
            push["text"] = QString::fromLatin1(decoded.left(decoded.size() - 3).toBase64());
        else if (fault == "keysize")
            push["key"] = QString::fromLatin1(
                QByteArray::fromBase64(push["key"].toString().toLatin1()).left(300).toBase64());
        pushToAll(push);
        const QJsonObject received = m_bob.waitFor("received", field("server_id", id));
        QVERIFY2(!received.isEmpty(), qPrintable(m_bob.errors()));
        // The error texts hold a %1 that becomes the id, so the first row reads "forged text" and
        // the second "[Decryption error. Msg id: 900002]" when all rows run.
        QCOMPARE(received["text"].toString(), expectedText.arg(id));
        QCOMPARE(received["verified"].toBool(), verified);
        QVERIFY(m_bob.isRunning());
        QVERIFY(m_alice.isRunning());
    }

    void forgedEditAndUnsignedDeviceKey()
    {
        // An edit of Alice's first message, signed by someone else.
        QJsonObject edit = craftedMessage(0, "edited by a forger");
        // find() looks among the records Bob already has, for the first message from
        // textBothWays().
        const QJsonObject first = m_bob.find("received", [](const QJsonObject& r) {
            return r["text"].toString() == QLatin1String("Hello Bob, this is Alice");
        });
        edit["event"] = "message_edited";
        edit["id"] = first["server_id"];
        edit["message_event_id"] = 5;
        pushToAll(edit);
        // A device key for Alice that she never signed.
        pushToAll({{"event", "device_updated"}, {"user_id", m_aliceId}, {"device_id", 4242},
                   {"public_key", "-----BEGIN RSA PUBLIC KEY-----\nAAAA\n-----END RSA PUBLIC KEY-----\n"},
                   {"public_key_signature", QString::fromLatin1(QByteArray(64, 'x').toBase64())}});
        // Life goes on: the next message travels normally, the forged edit was not applied.
        exchange(m_alice, m_bob, QStringLiteral("still talking"));
        // This wait is meant to run out. It comes after the exchange, when Bob has already handled
        // a message sent later than the forged edit, so a short time is enough.
        QVERIFY(m_bob.waitFor("edited", field("server_id", first["server_id"]), 500).isEmpty());
        // Bob's next message still goes to Alice's real device only: the unsigned key was refused.
        m_server->clearRecords();
        // The records were cleared just before, so the "send_message" request found next is this
        // one and not an earlier message's.
        m_bob.send(QStringLiteral("send %1 after the forged key").arg(m_chat).toUtf8());
        const QJsonObject request = m_server->waitForRecord("request", TestWait::kEvent, field("action", "send_message"));
        QVERIFY(!request.isEmpty());
        // The request lists the wrapped keys in an object whose names are device ids, hence the
        // search for 4242 as a string.
        QVERIFY(!request["request"].toObject()["keys"].toObject().contains("4242"));
        QVERIFY(m_alice.waitFor("received", [](const QJsonObject& r) {
            return r["text"].toString() == QLatin1String("after the forged key");
        }).value("verified").toBool());
    }

    void passwordChangeKeepsMessagesVerified()
    {
        // Old pushes are dropped, so the one found below belongs to this password change.
        m_server->clearRecords();
        m_alice.send("change_password alice-password alice-second-password");
        const QJsonObject changed = m_alice.waitFor("password_changed", {}, TestWait::kEvent);
        QVERIFY2(changed["ok"].toBool(), qPrintable(m_alice.errors()));
        // Bob is told of Alice's new signing key, and her next message verifies with it.
        const QJsonObject told = m_server->waitForRecord("push", TestWait::kEvent, [](const QJsonObject& r) {
            return r["push"].toObject()["event"].toString() == QLatin1String("signing_key_updated");
        });
        QVERIFY(!told.isEmpty());
        QCOMPARE(told["push"].toObject()["user_id"].toVariant().toLongLong(), m_aliceId);
        // Sent only after the server has recorded the push with the new signing key, so the key is
        // on its way before the message that needs it.
        m_alice.send(QStringLiteral("send %1 signed with the new key").arg(m_chat).toUtf8());
        const QJsonObject received = m_bob.waitFor("received", [](const QJsonObject& r) {
            return r["text"].toString() == QLatin1String("signed with the new key");
        });
        QVERIFY2(!received.isEmpty(), qPrintable(m_bob.errors()));
        QVERIFY(received["verified"].toBool());
    }

    void groupOfThreeCreatedRenamedLeft()
    {
        Peer carol;
        const qint64 carolId = startThird(carol, QStringLiteral("carol"));
        QVERIFY(carolId != 0);
        // Taking the first group record is enough here, because no earlier function makes a group.
        // Later functions need newGroupOfAlice() instead.
        const auto isGroup = [](const QJsonObject& r) { return r["is_group"].toBool(); };

        m_alice.send(QStringLiteral("group Trio %1 %2").arg(m_bobId).arg(carolId).toUtf8());
        const QJsonObject created = m_alice.waitFor("chat", isGroup);
        QVERIFY2(!created.isEmpty(), qPrintable(m_alice.errors()));
        const qint64 group = created["chat_id"].toVariant().toLongLong();
        QCOMPARE(m_bob.waitFor("chat", isGroup)["chat_id"].toVariant().toLongLong(), group);
        QCOMPARE(carol.waitFor("chat", isGroup)["chat_id"].toVariant().toLongLong(), group);

        m_alice.send(QStringLiteral("rename %1 Friends").arg(group).toUtf8());
        QVERIFY(!m_alice.waitFor("chat", field("name", "Friends")).isEmpty());

        carol.send(QStringLiteral("leave %1").arg(group).toUtf8());
        // Those who stay learn of the departure through a message in the group, whose sender is
        // the member who left.
        for (Peer* stays : {&m_alice, &m_bob}) {
            const QJsonObject left = stays->waitFor("received", [group](const QJsonObject& r) {
                return r["chat_id"].toVariant().toLongLong() == group
                    && r["text"].toString().contains(QLatin1String("participants_left"));
            });
            QVERIFY2(!left.isEmpty(), qPrintable(stays->errors()));
            QCOMPARE(left["from_id"].toVariant().toLongLong(), carolId);
        }
        // Carol's own copy of the chat is gone (not in the list).
        QVERIFY(!carol.waitFor("chat", field("status", 6)).isEmpty());
    }

    // A member the creator removes from a group gets none of its later
    // messages, which the server takes as before.
    void removedMemberGetsNoMoreMessages()
    {
        Peer dave;
        const qint64 daveId = startThird(dave, QStringLiteral("dave"));
        QVERIFY(daveId != 0);
        // Built before the "group" command, so that the group from the previous function is
        // already excluded.
        const Peer::Match isNewGroup = newGroupOfAlice();
        m_alice.send(QStringLiteral("group Pair %1 %2").arg(m_bobId).arg(daveId).toUtf8());
        const qint64 group = m_alice.waitFor("chat", isNewGroup)["chat_id"].toVariant().toLongLong();
        QVERIFY2(group != 0, qPrintable(m_alice.errors()));
        QVERIFY(!m_bob.waitFor("chat", field("chat_id", group)).isEmpty());
        const auto inGroup = [group](const QJsonValue& serverId) {
            return [group, serverId](const QJsonObject& r) {
                return r["chat_id"].toVariant().toLongLong() == group && r["server_id"] == serverId;
            };
        };
        // Sends a text to the group; the id the server gave it, from its record of the check.
        const auto send = [&](const QString& text) {
            // The count before sending is also the index of the record to come: with 4 records so
            // far, it waits for 5 and reads at(4). This holds only while no other message is
            // checked in between.
            const int checked = m_server->count("message_checked");
            m_alice.send(QStringLiteral("send %1 %2").arg(group).arg(text).toUtf8());
            if (!m_server->waitForCount("message_checked", checked + 1, TestWait::kEvent))
                return QJsonValue();
            return m_server->records("message_checked").at(checked)["id"];
        };
        const QJsonValue first = send(QStringLiteral("before"));
        // Shows that Bob does receive from this group, without which the zero at the end would
        // prove nothing.
        QVERIFY2(!m_bob.waitFor("received", inGroup(first)).isEmpty(), qPrintable(m_bob.errors()));

        m_alice.send(QStringLiteral("remove %1 %2").arg(group).arg(m_bobId).toUtf8());
        // The second text must not leave before the server has answered the removal, or Bob could
        // still rightly receive it.
        QVERIFY(!m_server->waitForRecord("reply", TestWait::kEvent, field("action", "remove_participants_from_group_chat"))
                     .isEmpty());
        const QJsonValue second = send(QStringLiteral("after"));
        // Null means that the check never came and undefined that its record had no id. Either
        // would make the final count zero for the wrong reason.
        QVERIFY(!second.isUndefined() && !second.isNull() && second != first);
        // The server relays before it replies: whatever it pushed to Bob has
        // arrived when the answer to his next request has.
        const auto any = [](const QJsonObject&) { return true; };
        const int stats = m_bob.count("stats", any);
        m_bob.send("stats");
        QTRY_VERIFY_WITH_TIMEOUT(m_bob.count("stats", any) > stats, TestWait::kEvent);
        QCOMPARE(m_bob.count("received", inGroup(second)), 0);
    }

    // Someone who is none of the sender's contacts reads the group's messages,
    // whether in the group from its start or added after a message went out
    // under the group's key.
    void memberWhoIsNoContactDecrypts_data()
    {
        QTest::addColumn<bool>("addedLater");
        QTest::newRow("from the start") << false;
        QTest::newRow("added later") << true;
    }

    void memberWhoIsNoContactDecrypts()
    {
        QFETCH(bool, addedLater);
        // Each row signs up a user of its own, newcomer1 and then newcomer2, since the server
        // keeps running and already knows the login of the row before.
        static int round = 0;
        Peer newcomer;
        const qint64 newcomerId = startThird(newcomer, QStringLiteral("newcomer%1").arg(++round));
        QVERIFY(newcomerId != 0);
        const Peer::Match isNewGroup = newGroupOfAlice();
        // For "added later" the group starts with Bob alone and the newcomer joins further down;
        // otherwise both are named at once.
        const QString members = addedLater ? QString::number(m_bobId)
                                           : QStringLiteral("%1 %2").arg(m_bobId).arg(newcomerId);
        m_alice.send(QStringLiteral("group Open %1").arg(members).toUtf8());
        const qint64 group = m_alice.waitFor("chat", isNewGroup)["chat_id"].toVariant().toLongLong();
        QVERIFY2(group != 0, qPrintable(m_alice.errors()));
        QVERIFY(!m_bob.waitFor("chat", field("chat_id", group)).isEmpty());
        const auto received = [group](const QString& text) {
            return [group, text](const QJsonObject& r) {
                return r["chat_id"].toVariant().toLongLong() == group && r["text"].toString() == text;
            };
        };
        if (addedLater) {
            // The group's key reaches Alice's and Bob's devices with this one.
            m_alice.send(QStringLiteral("send %1 before").arg(group).toUtf8());
            QVERIFY2(!m_bob.waitFor("received", received(QStringLiteral("before"))).isEmpty(), qPrintable(m_bob.errors()));
            m_alice.send(QStringLiteral("join %1 %2").arg(group).arg(newcomerId).toUtf8());
            // Waits for the server's answer, so that "welcome" is sent to a group that already
            // includes the newcomer.
            QVERIFY(!m_server->waitForRecord("reply", TestWait::kEvent, field("action", "add_participants_to_group_chat"))
                         .isEmpty());
        }
        QVERIFY(!newcomer.waitFor("chat", field("chat_id", group)).isEmpty());
        const int checked = m_server->count("message_checked");
        m_alice.send(QStringLiteral("send %1 welcome").arg(group).toUtf8());
        QVERIFY(m_server->waitForCount("message_checked", checked + 1, TestWait::kEvent));
        const QJsonValue serverId = m_server->records("message_checked").at(checked)["id"];
        for (Peer* member : {&m_bob, &newcomer}) {
            const QJsonObject got = member->waitFor("received", received(QStringLiteral("welcome")));
            QVERIFY2(!got.isEmpty(), qPrintable(member->errors()));
            QCOMPARE(got["server_id"], serverId);
            // For the newcomer this also shows that the sender's signing key is known, although
            // the two are no contacts.
            QVERIFY(got["verified"].toBool());
        }
    }

    // A message sent while the devices of a member who is none of the
    // sender's contacts are still on their way waits for them: the member
    // reads it and stores it, though the fetch was lost with a connection.
    void messageBeforeAMembersDevicesReachesThem()
    {
        Peer newcomer;
        const qint64 newcomerId = startThird(newcomer, QStringLiteral("latecomer"));
        QVERIFY(newcomerId != 0);
        // The group reply names the members without their devices, and the
        // fetch of the newcomer's goes unanswered.
        QVERIFY(m_server->command({{"cmd", "fault"}, {"action", "create_group_chat"}, {"kind", "override"},
                                   {"fields", QJsonObject{{"chat_participants", QJsonObject()}}}}));
        QVERIFY(m_server->command({{"cmd", "fault"}, {"action", "get_contacts"}, {"kind", "silent"}}));
        const auto fetches = [this] {
            QList<QJsonObject> found;
            for (const QJsonObject& r : m_server->records("request"))
                if (r["action"].toString() == QLatin1String("get_contacts"))
                    found.append(r);
            return found;
        };
        const int fetchesBefore = fetches().size();
        const Peer::Match isNewGroup = newGroupOfAlice();
        m_alice.send(QStringLiteral("group Late %1 %2").arg(m_bobId).arg(newcomerId).toUtf8());
        const qint64 group = m_alice.waitFor("chat", isNewGroup)["chat_id"].toVariant().toLongLong();
        QVERIFY2(group != 0, qPrintable(m_alice.errors()));
        QTRY_VERIFY(fetches().size() > fetchesBefore);
        // The newest fetch is the one the group caused, so its "conn" tells which of the server's
        // connections is Alice's.
        const QJsonValue aliceConnection = fetches().last()["conn"];
        const auto any = [](const QJsonObject&) { return true; };
        const int sentBefore = m_alice.count("sent", any);
        m_alice.send(QStringLiteral("send %1 early").arg(group).toUtf8());
        QTRY_VERIFY(m_alice.count("sent", any) > sentBefore);
        // Picks the "sent" record at index sentBefore: with 7 records before, the predicate passes
        // over numbers 0 to 6 and takes the eighth. The id is needed because the status arrives
        // only after the reconnect.
        int seen = 0;
        const QJsonValue localId
            = m_alice.find("sent", [&](const QJsonObject&) { return seen++ == sentBefore; })["local_id"];
        QVERIFY(localId.toInt() > 0);
        // Cuts Alice's connection only, and the unanswered fetch is lost with it. The message can
        // go out only after she has connected again and asked once more.
        QVERIFY(m_server->command({{"cmd", "drop"}, {"conn", aliceConnection}}));
        const QJsonObject accepted = m_alice.waitFor("status", [localId](const QJsonObject& r) {
            return r["local_id"] == localId && r["status"].toString() == QLatin1String("sent");
        }, TestWait::kEvent);
        QVERIFY2(!accepted.isEmpty(), qPrintable(m_alice.errors()));
        const QJsonValue serverId = accepted["server_id"];
        for (Peer* member : {&m_bob, &newcomer}) {
            const QJsonObject got = member->waitFor("received", field("server_id", serverId), TestWait::kEvent);
            QVERIFY2(!got.isEmpty(), qPrintable(member->errors()));
            QCOMPARE(got["text"].toString(), QStringLiteral("early"));
            QVERIFY(got["verified"].toBool());
        }
        // Asks for what the newcomer's client has stored, since a "received" record alone does not
        // show that the message was kept.
        newcomer.send(QStringLiteral("stored %1").arg(group).toUtf8());
        const QJsonArray rows = newcomer.waitFor("stored", field("chat_id", group))["messages"].toArray();
        const auto row = std::find_if(rows.begin(), rows.end(),
                                      [&](const QJsonValue& v) { return v["server_id"] == serverId; });
        // Must come before the row is read: end() points at no element.
        QVERIFY(row != rows.end());
        QCOMPARE((*row)["text"].toString(), QStringLiteral("early"));
    }
};

// Makes the class known to the shared test runner. The moc output is included after it because a
// Q_OBJECT class declared in a .cpp file needs its generated code in the same unit.
VARNO_REGISTER_TEST(TestEndToEnd)
#include "tst_endtoend.moc"
