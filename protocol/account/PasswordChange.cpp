/*
 * Carries a password change from the two passkeys to a new signing key. change parks the new
 * password in a shared PendingChange and sends the request. A reply leads to onReply, which on
 * success has AccountKeys derive and sign; a callback destroyed unanswered leads to reportDropped.
 * Either way eddsaGenerationFinished and then passwordChanged close what eddsaGenerationStart
 * opened.
 */
#include "protocol/account/PasswordChange.h"

#include "model/User.h"
#include "protocol/PasswordKeys.h"
#include "protocol/RequestChannel.h"
#include "protocol/SecretFields.h"
#include "protocol/ServerError.h"
#include "protocol/account/AccountKeys.h"
#include "protocol/account/HexKey.h"

#include <QMetaObject>
#include <QPointer>

#include <memory>

namespace {

// The new password waiting for the server's answer. Dropped unanswered (the
// connection went down with the request), it still tells the dialog waiting
// on the change that it failed, and the password is wiped with it.
struct PendingChange
{
    SecureBuffer password;
    // Turns null when the PasswordChange is destroyed, so a pending change may outlive it.
    QPointer<PasswordChange> owner;
    bool answered = false;

    ~PendingChange()
    {
        if (answered || !owner)
            return;
        // The destructor runs wherever the last copy of the callback is destroyed, so the signals
        // are left to the owner's event loop. The lambda has its own QPointer because this struct
        // is gone by then.
        QMetaObject::invokeMethod(
            owner.data(),
            [owner = owner] {
                if (owner)
                    owner->reportDropped();
            },
            Qt::QueuedConnection);
    }
};

} // namespace

PasswordChange::PasswordChange(RequestChannel& channel, AccountKeys& keys, QObject* parent)
    : QObject(parent)
    , m_channel(channel)
    , m_keys(keys)
{
}

void PasswordChange::reportDropped()
{
    emit eddsaGenerationFinished();
    emit passwordChanged(false);
}

void PasswordChange::change(SecureBuffer oldPassword, SecureBuffer newPassword)
{
    emit eddsaGenerationStart();
    // The login of the account, never a name typed in a dialog.
    const QString login = User::getMyLogin();
    const SecureBuffer oldPasskey = PasswordKeys::hashPasskey(login, oldPassword.data(), oldPassword.size());
    oldPassword.clear();
    const SecureBuffer newPasskey = PasswordKeys::hashPasskey(login, newPassword.data(), newPassword.size());
    if (oldPasskey.isEmpty() || newPasskey.isEmpty()) {
        emit eddsaGenerationFinished();
        emit passwordChanged(false);
        return;
    }
    QJsonObject request{{QStringLiteral("action"), QStringLiteral("change_passkey")}};
    SecretFields secrets;
    secrets.addHex(QStringLiteral("old_passkey"), oldPasskey);
    secrets.addHex(QStringLiteral("new_passkey"), newPasskey);
    // Copies of the callback share this one object, so its destructor runs once, when the last
    // copy goes.
    auto held = std::make_shared<PendingChange>();
    held->password = std::move(newPassword);
    held->owner = this;
    m_channel.send(request, secrets, [this, held](const QJsonObject& reply) {
        // Set before the reply is handled, so the destructor does not report a second, failed end.
        held->answered = true;
        onReply(reply, held->password);
    });
}

void PasswordChange::onReply(const QJsonObject& reply, SecureBuffer& newPassword)
{
    const bool ok = !ServerError::isError(reply);
    if (ok) {
        emit passwordReplaced();
        // The order matters: the key is derived while the password is still there, signPublicKey
        // then signs with the key just made, and signingKeyChanged comes last because its
        // receivers publish both.
        m_keys.makeSigningKey(User::getMyLogin(), newPassword);
        newPassword.clear();
        m_keys.signPublicKey();
        emit signingKeyChanged();
    }
    // Wipes the password of a refused change; after a success the buffer is already empty.
    newPassword.clear();
    emit eddsaGenerationFinished();
    emit passwordChanged(ok);
}
