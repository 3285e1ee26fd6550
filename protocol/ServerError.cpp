/*
 * Turns an error reply into the text to show and the reaction to take. A caller asks isError
 * first, since classify reads the type without looking at the event. Within one operation the
 * tests run from top to bottom and the first match decides, so their order matters. An unknown
 * type still gets the operation's closing answer.
 */
#include "protocol/ServerError.h"

#include "protocol/JsonNumbers.h"

#include <QDateTime>

namespace {

// Matches the code anywhere in the type: "login.invalid" is also found in
// "malformed_request.login.invalid". A missing type reads as empty text and matches none of the
// codes.
bool has(const QString& type, const char* code)
{
    return type.contains(QLatin1String(code));
}

ServerError make(const QString& text, ServerError::Reaction reaction = ServerError::Reaction::ShowText,
                 bool informative = false)
{
    ServerError e;
    e.text = text;
    e.reaction = reaction;
    e.informative = informative;
    return e;
}

} // namespace

bool ServerError::isError(const QJsonObject& reply)
{
    return reply.value(QLatin1String("event")).toString() == QLatin1String("error");
}

ServerError ServerError::classify(Operation operation, const QJsonObject& reply)
{
    const QString type = reply.value(QLatin1String("type")).toString();
    switch (operation) {
    case Operation::SignIn:
        if (has(type, "irrelevant_request"))
            return make(QString(), Reaction::IrrelevantRequest);
        if (has(type, "passkey.invalid") || has(type, "passkey.malformed") || has(type, "login.invalid"))
            return make(tr("Incorrect password."));
        if (has(type, "too_many_requests.sign_in_blocked")) {
            // Seconds since the epoch, shown in local time. The way through QVariant also accepts
            // a number sent as text.
            const qint64 at = reply.value(QLatin1String("unblocked_at")).toVariant().toLongLong();
            const QString when = QDateTime::fromSecsSinceEpoch(at).toLocalTime().toString(QStringLiteral("dd-MM-yyyy hh:mm"));
            return make(tr("Error. Too many request. Try at %0").arg(when));
        }
        if (has(type, "invalid.device_locked"))
            return make(tr("Error. Device is locked."));
        return make(tr("Unknown error."));
    case Operation::SignUp:
        if (has(type, "irrelevant_request"))
            return make(QString(), Reaction::IrrelevantRequest);
        // Compared as a whole, unlike the other tests: a type with anything before or after this
        // code gives the unknown error.
        if (type == QLatin1String("malformed_request.login.invalid"))
            return make(tr("User already exist"));
        return make(tr("Unknown error."));
    case Operation::Authorize: {
        if (has(type, "irrelevant_request"))
            return make(tr("Authorization error. Session invalid"), Reaction::IrrelevantRequest);
        // The count is looked at before the PIN and device codes, so a reply with attempts left is
        // a wrong PIN whichever of those it carries. A count of zero falls through to them.
        const qint64 attemptsLeft = JsonNumbers::count(reply, "attempts_left");
        if (attemptsLeft > 0)
            return make(tr("Incorrect PIN. %0 attempts left").arg(attemptsLeft), Reaction::WrongPin);
        if (has(type, "malformed_request.pin.missing"))
            return make(tr("Please, entern PIN."), Reaction::NeedPin, true);
        if (has(type, "invalid.device_locked"))
            return make(tr("Error. Device is locked."), Reaction::NeedPin);
        return make(tr("Please, enter your password."), Reaction::ShowText, true);
    }
    case Operation::PinCode:
        if (has(type, "pin.invalid"))
            return make(tr("PIN-code can not be same as destructive PIN-code"));
        if (has(type, "passkey.invalid"))
            return make(tr("Incorrect password"));
        return make(tr("Unknown error"));
    case Operation::UpdateKeys:
        return make(tr("failed to save local db key"));
    }
    // Reached only with a value outside the enumerators, as each case above returns.
    return make(tr("Unknown error."));
}
