#pragma once

#include "core/SecureBuffer.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

class PushRouter;
class RequestChannel;

// The account's PIN and destruction PIN: setting and removing them (each
// confirmed with the account password) and the flags that say whether they
// are set, from the replies and from the server's pushes.
class PinCodes : public QObject
{
    Q_OBJECT
public:
    enum class Kind { Pin, DestructionPin };

    explicit PinCodes(RequestChannel& channel, QObject* parent = nullptr);

    void registerPushes(PushRouter& router);

    // enable sends the code (also an empty one), otherwise the code is
    // removed. The password only makes the passkey; both buffers are wiped
    // when the request has been built.
    void change(Kind kind, bool enable, SecureBuffer password, SecureBuffer code);

signals:
    void pinCodeChanged(bool ok, QString errorString);
    void pinSettingsUpdated();

private:
    void onSetPin(const QJsonObject& reply, bool enable);
    void onSetDestructionPin(const QJsonObject& reply, bool enable);
    // The text an error reply shows; empty for a success.
    static QString errorText(const QJsonObject& reply);

    RequestChannel& m_channel;
};
