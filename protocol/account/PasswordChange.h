#pragma once

#include "core/SecureBuffer.h"

#include <QJsonObject>
#include <QObject>

class AccountKeys;
class RequestChannel;

// Replaces the account password: the server swaps the passkey
// ("change_passkey"), then the signing key is derived anew from the new
// password and the device key signed with it; signingKeyChanged asks for
// the new key and its signatures to be published. The new password is held
// only until the reply is handled, and is wiped also when the reply never
// comes (the callback that holds it is dropped with its connection); such
// a dropped change is reported as failed.
class PasswordChange : public QObject
{
    Q_OBJECT
public:
    PasswordChange(RequestChannel& channel, AccountKeys& keys, QObject* parent = nullptr);

    void change(SecureBuffer oldPassword, SecureBuffer newPassword);
    // A change whose reply never came ends as failed: the key derivation's
    // end and passwordChanged(false).
    void reportDropped();

signals:
    void eddsaGenerationStart();
    void eddsaGenerationFinished();
    // The server took the new password: a password held for another purpose is void.
    void passwordReplaced();
    void signingKeyChanged();
    void passwordChanged(bool ok);

private:
    void onReply(const QJsonObject& reply, SecureBuffer& newPassword);

    RequestChannel& m_channel;
    AccountKeys& m_keys;
};
