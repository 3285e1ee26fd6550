/*
 * Sets or deletes either of two codes on the server and mirrors in User whether each is set.
 * change builds and sends the request, and its reply goes to onSetPin or onSetDestructionPin; the
 * pushes update the same flags through registerPushes. Whenever a flag may have changed,
 * pinSettingsUpdated follows, while pinCodeChanged only answers a call to change.
 */
#include "protocol/account/PinCodes.h"

#include "model/User.h"
#include "protocol/PasswordKeys.h"
#include "protocol/PushRouter.h"
#include "protocol/RequestChannel.h"
#include "protocol/SecretFields.h"
#include "protocol/ServerError.h"
#include "protocol/account/HexKey.h"

PinCodes::PinCodes(RequestChannel& channel, QObject* parent)
    : QObject(parent)
    , m_channel(channel)
{
}

void PinCodes::registerPushes(PushRouter& router)
{
    // The arrival of the push is the whole message; its body is not read.
    router.add(PushEvent::PinSet, [this](const QJsonObject&) {
        User::setPinSet(true);
        emit pinSettingsUpdated();
    });
    router.add(PushEvent::DestructionPinSet, [this](const QJsonObject&) {
        User::setDestructionPinSet(true);
        emit pinSettingsUpdated();
    });
    router.add(PushEvent::DestructionPinDeleted, [this](const QJsonObject&) {
        User::setDestructionPinSet(false);
        emit pinSettingsUpdated();
    });
    // Without the PIN there is no destruction PIN either.
    router.add(PushEvent::PinDeleted, [this](const QJsonObject&) {
        User::setPinSet(false);
        User::setDestructionPinSet(false);
        emit pinSettingsUpdated();
    });
}

void PinCodes::change(Kind kind, bool enable, SecureBuffer password, SecureBuffer code)
{
    const SecureBuffer passkey = PasswordKeys::hashPasskey(User::getMyLogin(), password.data(), password.size());
    password.clear();
    // Without a passkey nothing is sent and no flag changes, so only pinCodeChanged reports the
    // end.
    if (passkey.isEmpty()) {
        emit pinCodeChanged(false, tr("Not enough memory to derive the keys from the password."));
        return;
    }
    const bool pin = kind == Kind::Pin;
    // The word serves twice, as the name of the secret field and as the tail of the action.
    // Setting a destruction PIN sends "set_destruction_pin" with the code in "destruction_pin";
    // removing the PIN sends "delete_pin" with the passkey and no code.
    QString action = pin ? QStringLiteral("pin") : QStringLiteral("destruction_pin");
    SecretFields secrets;
    secrets.addHex(QStringLiteral("passkey"), passkey);
    if (enable)
        secrets.addText(action, code.data(), code.size());
    code.clear();
    QJsonObject request{
        {QStringLiteral("action"), (enable ? QStringLiteral("set_") : QStringLiteral("delete_")) + action}};
    if (pin)
        m_channel.send(request, secrets, [this, enable](const QJsonObject& reply) { onSetPin(reply, enable); });
    else
        m_channel.send(request, secrets,
                       [this, enable](const QJsonObject& reply) { onSetDestructionPin(reply, enable); });
}

QString PinCodes::errorText(const QJsonObject& reply)
{
    return ServerError::isError(reply) ? ServerError::classify(ServerError::Operation::PinCode, reply).text
                                       : QString();
}

void PinCodes::onSetPin(const QJsonObject& reply, bool enable)
{
    // The windows read the flags when they hear of the reply: they are set first.
    const bool ok = !ServerError::isError(reply);
    if (ok) {
        User::setPinSet(enable);
        // Deleting the PIN takes the destruction PIN with it, as in the PinDeleted push. Setting
        // the PIN leaves the other flag alone.
        if (!enable)
            User::setDestructionPinSet(false);
    }
    emit pinSettingsUpdated();
    emit pinCodeChanged(ok, errorText(reply));
}

void PinCodes::onSetDestructionPin(const QJsonObject& reply, bool enable)
{
    // A refusal keeps the flag as it was. pinSettingsUpdated follows in both cases, after
    // pinCodeChanged, whereas onSetPin emits it first; in both methods the flags are settled
    // before either signal.
    if (ServerError::isError(reply)) {
        emit pinCodeChanged(false, errorText(reply));
    } else {
        User::setDestructionPinSet(enable);
        emit pinCodeChanged(true, QString());
    }
    emit pinSettingsUpdated();
}
