#pragma once

#include "tests/support/LoopbackServer.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include "tests/support/Waits.h"

class TestPki;

// The protocol server (tests/server/varno_server.py) with its own account
// state: sign-up, sign-in, session resumption and key publication, checked
// with its own crypto. Everything LoopbackServer offers (frames, pushes,
// dropped connections) works too. Faults replace the answer to the next
// requests of one action.
class VarnoServer : public LoopbackServer
{
    Q_OBJECT
public:
    explicit VarnoServer(QObject* parent = nullptr);

    // Before start: records carry secret values (passkeys, session and home
    // keys, PINs) masked, each byte XOR MemoryScan::kMask, as hex; account()
    // and derive() too. The test process then holds no copy of its own.
    void setSecretsMasked(bool on) { m_secretsMasked = on; }
    // Before start: off declines permessage-deflate.
    void setDeflate(bool on) { m_deflate = on; }
    // stateFile: accounts kept in that file across restarts (empty: memory only).
    bool start(const TestPki& pki, const QString& name, quint16 port = 0, const QString& stateFile = QString());

    // Requests received and replies sent, optionally of one action, in order
    // (the JSON objects as they went over the wire).
    QList<QJsonObject> requests(const QString& action = QString()) const;
    QList<QJsonObject> replies(const QString& action = QString()) const;
    // The index-th request (reply) of the action, waiting for it; empty on time-out.
    QJsonObject waitForRequest(const QString& action, int index = 0, int timeoutMs = TestWait::kEvent);
    QJsonObject waitForReply(const QString& action, int index = 0, int timeoutMs = TestWait::kEvent);

    // Faults: `skip` requests of the action pass untouched, the next `count` get
    // the fault.
    bool injectError(const QString& action, const QString& type, const QJsonObject& extra = {}, int skip = 0,
                     int count = 1);
    // The normal reply with `fields` merged in (e.g. a short "home_key").
    bool injectOverride(const QString& action, const QJsonObject& fields, int skip = 0, int count = 1);
    // This reply instead of the normal one ("request_id" is added).
    bool injectRaw(const QString& action, const QJsonObject& reply, int skip = 0, int count = 1);
    // A success reply whose members have the wrong JSON types.
    bool injectMalformed(const QString& action, int skip = 0, int count = 1);
    // No reply at all.
    bool injectSilence(const QString& action, int skip = 0, int count = 1);
    // No reply: the TCP connection is cut instead (no close frame), before
    // the request takes effect or, with processed, after it.
    bool injectCut(const QString& action, bool processed, int skip = 0, int count = 1);
    bool clearFaults();

    // The server's state of an account (empty object when unknown): login,
    // user_id, passkey, home_key, signing_key, devices {id: {guid, public_key,
    // public_key_signature, name, description, locale, session_key, locked}}, ...
    QJsonObject account(const QString& login);

    // Computed by the server from the protocol description, independently of
    // the client: 64 hex digits each (signingKey empty when not asked for).
    struct Derived
    {
        QString passkey;
        QString signingKey;
    };
    Derived derive(const QString& login, const QString& password, bool withSigningKey = true);

    // An account made from the password (passkey derived by the server);
    // userId 0: the next free id; guid (hex): one device already known.
    bool addAccount(const QString& login, const QString& password, quint32 userId = 0,
                    const QString& guid = QString(), bool newDevicesAllowed = true);
    // Changes "new_devices_allowed", "nickname", "pin_set", "destruction_pin_set"
    // or "device_locked" (every device).
    bool setAccount(const QString& login, const QJsonObject& fields);
    bool setNextUserId(quint32 id);

private:
    bool m_secretsMasked = false;
    bool m_deflate = true;
    QList<QJsonObject> members(const QString& event, const QString& action) const;
    QJsonObject waitForNth(const QString& event, const QString& action, int index, int timeoutMs);
    bool fault(const QString& action, const QString& kind, QJsonObject fields, int skip, int count);
};
