/*
 * Checks both directions in which secret values bypass ordinary JSON objects. For requests,
 * SecretFields holds the values, RequestChannel puts them into the outgoing text, and the test
 * parses the captured frame to see what a server would read. For replies, ReplySecrets takes the
 * keys out of the raw text first, and what is left must still parse with the same top-level keys.
 */
#include "protocol/RequestChannel.h"
#include "protocol/ReplySecrets.h"
#include "protocol/SecretFields.h"
#include "tests/support/TestRegistry.h"

#include <QJsonDocument>
#include <QtTest>

// Secret values spliced into requests as text and taken out of replies
// before parsing: what goes over the wire and what the handler gets.
class TestSecretFields : public QObject
{
    Q_OBJECT
private slots:
    // The request that leaves parses as the object with the secret values in it.
    void requestsCarryTheValues_data()
    {
        QTest::addColumn<QByteArray>("pin");
        QTest::newRow("digits") << QByteArray("4821");
        // Quotes, backslashes and control characters have to be escaped when spliced in. Left as
        // they are, they would break the frame or change the value once parsed.
        QTest::newRow("quote and backslash") << QByteArray("a\"b\\c");
        QTest::newRow("control character") << QByteArray("x\ny\x01");
        QTest::newRow("placeholder text") << QByteArray("@secret-0@");
        QTest::newRow("empty") << QByteArray();
    }

    void requestsCarryTheValues()
    {
        QFETCH(QByteArray, pin);
        QByteArray sent;
        bool sentAsSecret = false;
        RequestChannel channel(
            [&](const QByteArray& frame, bool carriesSecrets, quint64) -> quint64 {
                // Copies the bytes instead of sharing the frame's buffer, so the captured text
                // does not depend on what the channel does with that buffer after the call.
                sent = QByteArray(frame.constData(), frame.size());
                sentAsSecret = carriesSecrets;
                return 0;
            },
            {});
        // The key starts with a zero byte, so its length is given explicitly; the hex on the wire
        // must still begin with 00.
        const SecureBuffer passkey(QByteArray::fromHex("00ff10ab").constData(), 4);
        SecretFields secrets;
        secrets.addHex(QStringLiteral("passkey"), passkey);
        secrets.addText(QStringLiteral("pin"), pin.constData(), std::size_t(pin.size()));
        // Login and note contain text shaped like a placeholder. Only the fields added through
        // secrets may be filled in, so both must arrive unchanged.
        QJsonObject request{{"action", "set_pin"}, {"login", "@secret-0@"}, {"note", "@secret-1@ in a value stays"}};
        channel.send(request, secrets);
        QVERIFY(sentAsSecret);
        const QJsonObject wire = QJsonDocument::fromJson(sent).object();
        QCOMPARE(wire.value("passkey").toString(), QStringLiteral("00ff10ab"));
        QCOMPARE(wire.value("pin").toString().toUtf8(), pin);
        QCOMPARE(wire.value("action").toString(), QStringLiteral("set_pin"));
        QCOMPARE(wire.value("note").toString(), QStringLiteral("@secret-1@ in a value stays"));
        QCOMPARE(wire.value("login").toString(), QStringLiteral("@secret-0@"));
        QCOMPARE(wire.value("request_id").toInt(), 2);
        // The caller's object must not end up holding the passkey, although the frame does.
        QVERIFY(!request.value("passkey").toString().contains("00ff10ab"));
        QJsonObject plain{{"action", "get_time"}};
        channel.send(plain);
        // The flag is set anew on each send, so a request without secrets must be reported as such
        // even after one that had them.
        QVERIFY(!sentAsSecret);
    }

    // What a reply's text keeps of a secret key, and what the handler reads.
    void repliesLoseTheirKeys_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("sessionKey");   // what the handler reads; "-": nothing taken
        QTest::addColumn<QByteArray>("homeKey");
        QTest::newRow("both") << QByteArray("{\"session_key\": \"ab12\", \"home_key\":\"cd34\", \"x\": 1}")
                              << QByteArray("ab12") << QByteArray("cd34");
        QTest::newRow("blanks around the colon") << QByteArray("{\"session_key\" \n:\t \"ab12\"}") << QByteArray("ab12")
                                                 << QByteArray("-");
        // An empty string counts as taken and is read as empty, which is not the same as \"-\" for
        // a key that was not taken.
        QTest::newRow("empty value") << QByteArray("{\"home_key\": \"\"}") << QByteArray("-") << QByteArray("");
        QTest::newRow("number") << QByteArray("{\"session_key\": 12}") << QByteArray("-") << QByteArray("-");
        // Parsed, this value would be ab, but its raw text differs from that, so it is expected to
        // be left in place.
        QTest::newRow("escapes in the value") << QByteArray("{\"session_key\": \"a\\u0062\"}") << QByteArray("-")
                                              << QByteArray("-");
        // The key name and its quotes are part of a longer string here, so searching for the name
        // alone would wrongly take cd34.
        QTest::newRow("inside a string") << QByteArray("{\"text\": \"say \\\"home_key\\\": \\\"cd34\\\" now\"}")
                                         << QByteArray("-") << QByteArray("-");
        QTest::newRow("nested") << QByteArray("{\"a\": {\"home_key\": \"cd34\"}}") << QByteArray("-")
                                << QByteArray("cd34");
    }

    void repliesLoseTheirKeys()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, sessionKey);
        QFETCH(QByteArray, homeKey);
        const QJsonObject before = QJsonDocument::fromJson(text).object();
        ReplySecrets secrets;
        QByteArray json = text;
        secrets.takeFrom(json);
        // The length must not change: a taken value is overwritten in place, not cut out.
        QCOMPARE(json.size(), text.size());
        QJsonParseError error;
        const QJsonObject after = QJsonDocument::fromJson(json, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        // value() gives null for a key that was not taken; mapping that to \"-\" keeps it apart
        // from a key taken with an empty value.
        const auto read = [&](const char* key) {
            const SecureBuffer* value = secrets.value(key);
            return value ? QByteArray(value->data(), int(value->size())) : QByteArray("-");
        };
        QCOMPARE(read("session_key"), sessionKey);
        QCOMPARE(read("home_key"), homeKey);
        // Empty values are skipped because contains() is true for an empty needle in whatever
        // text.
        for (const QByteArray& taken : {sessionKey, homeKey})
            if (taken != "-" && !taken.isEmpty())
                QVERIFY(!json.contains(taken));
        QCOMPARE(after.keys(), before.keys());
    }
};

VARNO_REGISTER_TEST(TestSecretFields)
#include "tst_secretfields.moc"
