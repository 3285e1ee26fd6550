/*
 * Checks how an error reply from the server becomes a text, an informative flag and a reaction,
 * which depend on the operation under way as well as on the error type. The data function builds
 * one row per case and Qt Test runs the matching test once for each row, so a new case needs only
 * a new row. A separate test holds that replies without an error event are not taken for errors.
 */
#include "protocol/ServerError.h"
#include "tests/support/TestRegistry.h"

#include <QDateTime>
#include <QtTest>

// The data table keeps its cells as QVariant, so both enums have to be declared as metatypes
// before they can be column types.
Q_DECLARE_METATYPE(ServerError::Operation)
Q_DECLARE_METATYPE(ServerError::Reaction)

class TestServerError : public QObject
{
    Q_OBJECT
private slots:
    void classify_data()
    {
        using Op = ServerError::Operation;
        using R = ServerError::Reaction;
        // Names, types and order here must agree with the QFETCH lines and with the values
        // streamed into each row; a mismatch shows up only when the test runs.
        QTest::addColumn<Op>("operation");
        QTest::addColumn<QJsonObject>("reply");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("informative");
        QTest::addColumn<R>("reaction");
        auto error = [](const char* type) { return QJsonObject{{"event", "error"}, {"type", type}}; };
        const qint64 at = 1767225600; // 2026-01-01 00:00 UTC
        // The expected time goes through the local time zone like the text under test, so the row
        // passes in whatever zone the tests run.
        const QString when = QDateTime::fromSecsSinceEpoch(at).toLocalTime().toString("dd-MM-yyyy hh:mm");
        QJsonObject blocked = error("too_many_requests.sign_in_blocked");
        blocked.insert("unblocked_at", at);
        QJsonObject pin = error("invalid.pin");
        pin.insert("attempts_left", 2);
        QJsonObject noAttempts = error("invalid.pin");
        noAttempts.insert("attempts_left", 0);

        QTest::newRow("sign_in irrelevant") << Op::SignIn << error("irrelevant_request") << "" << false << R::IrrelevantRequest;
        QTest::newRow("sign_in passkey") << Op::SignIn << error("invalid.passkey.invalid") << "Incorrect password." << false << R::ShowText;
        QTest::newRow("sign_in malformed passkey") << Op::SignIn << error("malformed_request.passkey.malformed") << "Incorrect password." << false << R::ShowText;
        QTest::newRow("sign_in login") << Op::SignIn << error("invalid.login.invalid") << "Incorrect password." << false << R::ShowText;
        QTest::newRow("sign_in blocked") << Op::SignIn << blocked << "Error. Too many request. Try at " + when << false << R::ShowText;
        QTest::newRow("sign_in locked") << Op::SignIn << error("invalid.device_locked") << "Error. Device is locked." << false << R::ShowText;
        QTest::newRow("sign_in other") << Op::SignIn << error("something.new") << "Unknown error." << false << R::ShowText;
        QTest::newRow("sign_up irrelevant") << Op::SignUp << error("irrelevant_request") << "" << false << R::IrrelevantRequest;
        QTest::newRow("sign_up taken") << Op::SignUp << error("malformed_request.login.invalid") << "User already exist" << false << R::ShowText;
        // The type has to match as a whole: with "x." in front, the same words fall through to the
        // unknown error.
        QTest::newRow("sign_up taken, not exact") << Op::SignUp << error("x.malformed_request.login.invalid") << "Unknown error." << false << R::ShowText;
        // The same type gives an empty text for sign-in and sign-up, but authorization has a text
        // of its own.
        QTest::newRow("authorize irrelevant") << Op::Authorize << error("irrelevant_request") << "Authorization error. Session invalid" << false << R::IrrelevantRequest;
        QTest::newRow("authorize wrong pin") << Op::Authorize << pin << "Incorrect PIN. 2 attempts left" << false << R::WrongPin;
        QTest::newRow("authorize pin missing") << Op::Authorize << error("malformed_request.pin.missing") << "Please, entern PIN." << true << R::NeedPin;
        QTest::newRow("authorize locked") << Op::Authorize << error("invalid.device_locked") << "Error. Device is locked." << false << R::NeedPin;
        // With the same type, 2 attempts left gives WrongPin and the number in the text, while 0
        // asks for the password with ShowText.
        QTest::newRow("authorize no attempts") << Op::Authorize << noAttempts << "Please, enter your password." << true << R::ShowText;
        QTest::newRow("pin same as destructive") << Op::PinCode << error("invalid.pin.invalid") << "PIN-code can not be same as destructive PIN-code" << false << R::ShowText;
        // Sign-in ends this text with a full stop and the PIN operation does not, so the two
        // cannot share one string.
        QTest::newRow("pin passkey") << Op::PinCode << error("invalid.passkey.invalid") << "Incorrect password" << false << R::ShowText;
        QTest::newRow("pin other") << Op::PinCode << error("x") << "Unknown error" << false << R::ShowText;
        QTest::newRow("update_keys") << Op::UpdateKeys << error("anything") << "failed to save local db key" << false << R::ShowText;
    }
    void classify()
    {
        QFETCH(ServerError::Operation, operation);
        QFETCH(QJsonObject, reply);
        QFETCH(QString, text);
        QFETCH(bool, informative);
        QFETCH(ServerError::Reaction, reaction);
        // Checked first, so that a row whose reply is no error at all fails here and not with a
        // puzzling text.
        QVERIFY(ServerError::isError(reply));
        const ServerError e = ServerError::classify(operation, reply);
        QCOMPARE(e.text, text);
        QCOMPARE(e.informative, informative);
        QCOMPARE(e.reaction, reaction);
    }

    void successIsNotAnError()
    {
        QVERIFY(!ServerError::isError(QJsonObject{{"user_id", 1}}));
        QVERIFY(!ServerError::isError(QJsonObject{{"event", "message_sent"}}));
    }
};

VARNO_REGISTER_TEST(TestServerError)
#include "tst_servererror.moc"
