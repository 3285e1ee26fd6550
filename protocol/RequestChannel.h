#pragma once

#include "protocol/ReplySecrets.h"
#include "transport/ConnectionLiveness.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QSet>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <functional>

class SecretFields;

// The request side of the protocol: numbers every request (from 2 upwards,
// never reset while the client lives), keeps the handler of its reply by
// that number and writes the traffic to the log with secret values masked.
// A reply that nobody waits for, and a push, go to the unhandled handler.
// The requests a session cannot go on without (signing up or in, resuming
// it, publishing the device's keys, the contact list, a sent message) and
// those a chat's catch-up waits on (pages of history and events, the
// statistics) are to be answered within a reply deadline; the owner asks
// which one is overdue.
class RequestChannel
{
public:
    // How long a request is given for its answer (ConnectionLiveness: a
    // large message moving holds it).
    static constexpr int kReplyDeadlineMs = ConnectionLiveness::kReplyDeadlineMs;

    using ReplyCallback = std::function<void(const QJsonObject&)>;
    // A serialised request; carriesSecrets: it holds secret values, and the
    // transport keeps no copy of it (it is not compressed); resendKey names
    // the message it carries across its resends (0: none). Returns the
    // number the transport gave the frame (0: none), which an upload that
    // ended names (uploadEnded).
    using Transmit = std::function<quint64(const QByteArray& frame, bool carriesSecrets, quint64 resendKey)>;

    RequestChannel(Transmit transmit, ReplyCallback unhandled);

    // Adds "request_id", keeps the callback under it and transmits the
    // request. Without a callback the reply goes to the unhandled handler.
    quint64 send(QJsonObject& request, ReplyCallback callback = {});
    // The same with secret values: they never enter the request object, and
    // the text that carries them is wiped once transmitted.
    quint64 send(QJsonObject& request, const SecretFields& secrets, ReplyCallback callback = {});
    // A text frame from the server: parsed, logged and dispatched.
    void receive(const QString& text);
    void dispatch(const QJsonObject& reply);
    // A message too large for the connection was dropped (`summary`: what
    // its own bytes said it was). The reply to a request waiting here is
    // handed to that request's callback as an OversizeReply error; false
    // for anything else (a push, or a reply nobody waits for).
    bool receiveTooLarge(const QJsonObject& summary);
    // A secret value of the reply being handled (its text, as it came), taken
    // out before parsing; null when the reply had none or came as an object.
    const SecureBuffer* replySecret(const char* key) const { return m_replySecrets.value(key); }
    // Runs before each reply is handed to its callback, except the replies of
    // the requests that join the burst.
    void setBeforeReply(std::function<void()> hook) { m_beforeReply = std::move(hook); }
    // The reply to this request is handled inside the burst of writes already
    // open: the hook does not run before it.
    void joinBurst(quint64 requestId) { m_joiningBurst.insert(requestId); }
    // Replies of a lost connection will never come.
    void dropPending()
    {
        m_callbacks.clear();
        m_joiningBurst.clear();
        m_awaited.clear();
        m_resendKeys.clear();
    }
    int pending() const { return m_callbacks.size(); }
    // Another reply deadline for the requests sent from now on (tests).
    void setReplyDeadline(int ms) { m_deadlineMs = ms; }
    int replyDeadline() const { return m_deadlineMs; }
    // The action of a request whose answer is past its deadline, unless
    // `held` says its deadline is held (by the frame it went in); empty
    // when none is.
    QString overdue(const std::function<bool(quint64 frame)>& held = {}) const;
    // The frames numbered `first` to `last` went out in one upload over a
    // slow link (or waited behind it) and have all left: the deadlines of
    // the requests they carried run from now, so that the upload does not
    // count against them. A request that was at the server before keeps its own.
    void uploadEnded(quint64 first, quint64 last);
    // Called with the resend key of a request that was answered (its
    // message accepted or refused: it is not sent again as it was).
    void setSettled(std::function<void(quint64 resendKey)> settled) { m_settled = std::move(settled); }
    // Whether a request of this action must be answered within the deadline.
    static bool awaitsAnswerInTime(const QString& action);

    // Replaces the values of secret keys by "<hidden>" at any depth.
    static void hideString(QJsonObject& object);
    static void hideString(QJsonArray& array);
    static void secureLog(const QJsonObject& object, const QString& prefix);

private:
    struct Awaited
    {
        QString action;
        QDeadlineTimer deadline;
        quint64 frame = 0;   // as numbered by the transport
    };

    // The key that names the message a request carries across its resends
    // (its client message id; 0: none).
    static quint64 resendKey(const QJsonObject& request);

    Transmit m_transmit;
    ReplyCallback m_unhandled;
    QHash<quint64, ReplyCallback> m_callbacks;
    std::function<void()> m_beforeReply;
    QSet<quint64> m_joiningBurst;
    QHash<quint64, Awaited> m_awaited;
    QHash<quint64, quint64> m_resendKeys;   // request id -> resend key
    std::function<void(quint64)> m_settled;
    int m_deadlineMs = kReplyDeadlineMs;
    quint64 m_lastId = 1;
    ReplySecrets m_replySecrets;
};
