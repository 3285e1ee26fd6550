#pragma once

#include <QCoreApplication>
#include <QJsonObject>
#include <QString>

// What the client makes of an error reply ("event": "error" with a dotted
// "type" code) to one of its account operations.
struct ServerError
{
    Q_DECLARE_TR_FUNCTIONS(ServerError)

public:
    enum class Operation { SignIn, SignUp, Authorize, PinCode, UpdateKeys };
    enum class Reaction {
        ShowText,           // show the text on the login or PIN screen
        IrrelevantRequest,  // log out when authorised, otherwise reconnect
        NeedPin,            // show the text and ask for the PIN
        WrongPin,           // wipe the stored PIN, show the text, ask for the PIN
    };

    QString text;            // translated; empty when nothing is shown
    bool informative = false; // false: an error text
    Reaction reaction = Reaction::ShowText;

    static bool isError(const QJsonObject& reply);
    static ServerError classify(Operation operation, const QJsonObject& reply);
};
