/*
 * Matches requests with their replies by number. Sending files the callback, the resend key and,
 * for some actions, a deadline under the new number; dispatch removes them again when the reply
 * comes, then runs the callback. Replies arrive as text through receive or as a summary through
 * receiveTooLarge, and both end in dispatch, so the bookkeeping is the same. Secrets taken from a
 * reply's text are available only while that reply is being dispatched.
 */
#include "protocol/RequestChannel.h"

#include "protocol/JsonNumbers.h"
#include "protocol/OversizeReply.h"
#include "protocol/SecretFields.h"

#include <QDebug>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSet>

#include <sodium.h>

namespace {

// Keys whose values the log hides; the match is exact and case-sensitive.
const QSet<QString>& maskedKeys()
{
    static const QSet<QString> keys = {
        QStringLiteral("home_key"), QStringLiteral("session_key"), QStringLiteral("pin"),
        QStringLiteral("destruction_pin"), QStringLiteral("guid"), QStringLiteral("new_guid"), QStringLiteral("passkey"),
        QStringLiteral("old_passkey"), QStringLiteral("new_passkey"), QStringLiteral("login"),
        QStringLiteral("nickname"), QStringLiteral("chat_name"), QStringLiteral("name")};
    return keys;
}

} // namespace

RequestChannel::RequestChannel(Transmit transmit, ReplyCallback unhandled)
    : m_transmit(std::move(transmit))
    , m_unhandled(std::move(unhandled))
{
}

quint64 RequestChannel::send(QJsonObject& request, ReplyCallback callback)
{
    return send(request, SecretFields(), std::move(callback));
}

quint64 RequestChannel::send(QJsonObject& request, const SecretFields& secrets, ReplyCallback callback)
{
    const quint64 id = ++m_lastId;
    secrets.mark(request);
    request.insert(QStringLiteral("request_id"), qint64(id));
    // Filed before transmitting, so the number is already known when the transport runs. A missing
    // callback is replaced here by the unhandled handler, not at reply time.
    m_callbacks.insert(id, callback ? std::move(callback) : m_unhandled);
    const QString action = request.value(QLatin1String("action")).toString();
    const quint64 key = resendKey(request);
    if (key != 0)
        m_resendKeys.insert(id, key);
    quint64 frame = 0;
    if (m_transmit) {
        const QByteArray serialised = QJsonDocument(request).toJson(QJsonDocument::Indented);
        if (secrets.isEmpty()) {
            frame = m_transmit(serialised, false, key);
        } else {
            // The frame handed over below only points into this buffer, so the buffer has to
            // outlive the transmit call. If the secrets could not be placed nothing is
            // transmitted, yet the request stays registered with frame 0.
            const SecureBuffer text = secrets.splice(serialised);
            if (text.isEmpty())
                qWarning() << "RequestChannel: the secret values of a request could not be placed";
            else
                frame = m_transmit(QByteArray::fromRawData(text.data(), int(text.size())), true, key);
        }
    }
    // The deadline starts once the frame has been handed to the transport, and the frame number
    // lets overdue and uploadEnded find the request by the frame it went in.
    if (awaitsAnswerInTime(action))
        m_awaited.insert(id, {action, QDeadlineTimer(m_deadlineMs), frame});
    secureLog(request, QStringLiteral("Sent:"));
    return id;
}

void RequestChannel::receive(const QString& text)
{
    QByteArray json = text.toUtf8();
    // Values left from an earlier reply would otherwise be found first by replySecret.
    m_replySecrets.clear();
    m_replySecrets.takeFrom(json);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    // The parsed document no longer needs the text, so it is wiped before anything else happens,
    // on the failure path too.
    sodium_memzero(json.data(), std::size_t(json.size()));
    if (!doc.isObject()) {
        // Valid JSON that is an array, for instance, gives no parse error, so it needs a reason of
        // its own.
        const QString reason = error.error == QJsonParseError::NoError
            ? QStringLiteral("not a JSON object") : error.errorString();
        qInfo().noquote() << "Json parse error:" << reason << error.offset;
        m_replySecrets.clear();
        return;
    }
    dispatch(doc.object());
    // Handlers must read or copy their secrets during dispatch; a pointer kept for later dangles
    // from here on.
    m_replySecrets.clear();
}

void RequestChannel::dispatch(const QJsonObject& reply)
{
    secureLog(reply, QStringLiteral("Received:"));
    if (!reply.contains(QLatin1String("request_id"))) {
        if (m_unhandled)
            m_unhandled(reply);
        return;
    }
    const quint64 id = JsonNumbers::id(reply, "request_id");
    // The deadline and resend key are settled before the callback is looked up, so they are
    // released even when no callback is found.
    m_awaited.remove(id);
    const quint64 key = m_resendKeys.take(id);
    if (key != 0 && m_settled)
        m_settled(key);
    const auto it = m_callbacks.find(id);
    // A number answered before, or forgotten by dropPending, ends here and does not reach the
    // unhandled handler.
    if (it == m_callbacks.end())
        return;
    // Moved out and erased before it runs: a callback may send another request or drop the pending
    // ones, which changes the table under the iterator.
    const ReplyCallback callback = std::move(it.value());
    m_callbacks.erase(it);
    // Removing the number both tests for it and uses it up, so joinBurst holds for one reply.
    if (m_beforeReply && !m_joiningBurst.remove(id))
        m_beforeReply();
    if (callback)
        callback(reply);
}

// An action added to this list gets a deadline on every later send and can be reported by overdue.
bool RequestChannel::awaitsAnswerInTime(const QString& action)
{
    static const QSet<QString> actions = {QStringLiteral("sign_up"), QStringLiteral("sign_in"),
                                          QStringLiteral("authorize"), QStringLiteral("update_keys"),
                                          QStringLiteral("get_contacts"), QStringLiteral("send_message"),
                                          QStringLiteral("get_history"), QStringLiteral("get_message_events"),
                                          QStringLiteral("get_messages_stats")};
    return actions.contains(action);
}

QString RequestChannel::overdue(const std::function<bool(quint64 frame)>& held) const
{
    for (auto it = m_awaited.cbegin(); it != m_awaited.cend(); ++it) {
        // The table is unordered, so with several requests overdue any of them may be named. The
        // held callback is asked only about expired ones.
        if (it->deadline.hasExpired() && !(held && held(it->frame)))
            return it->action;
    }
    return QString();
}

void RequestChannel::uploadEnded(quint64 first, quint64 last)
{
    for (Awaited& awaited : m_awaited) {
        // Both ends count: for frames 5 to 7, a request in frame 7 starts its deadline afresh
        // while one in frame 4 keeps its old one.
        if (awaited.frame >= first && awaited.frame <= last)
            awaited.deadline = QDeadlineTimer(m_deadlineMs);
    }
}

quint64 RequestChannel::resendKey(const QJsonObject& request)
{
    return JsonNumbers::id(request, "client_message_id");
}

bool RequestChannel::receiveTooLarge(const QJsonObject& summary)
{
    const quint64 id = JsonNumbers::id(summary, "request_id");
    // Number 0 means the summary named no request; the caller then has to treat the message as
    // something else.
    if (id == 0 || !m_callbacks.contains(id))
        return false;
    qWarning() << "The reply to request" << id << "had" << summary.value(QLatin1String("bytes")).toVariant().toLongLong()
               << "bytes, more than the connection carries";
    // No text was parsed for this reply, so replySecret must find nothing while it is handled.
    m_replySecrets.clear();
    dispatch(OversizeReply::make(id, summary));
    return true;
}

// Every frame passes here: one compact line, and nothing built when debug
// output is off.
void RequestChannel::secureLog(const QJsonObject& object, const QString& prefix)
{
    if (!QLoggingCategory::defaultCategory()->isDebugEnabled())
        return;
    // Masking works on a copy; the object being sent or dispatched keeps its values.
    QJsonObject copy = object;
    hideString(copy);
    qDebug().noquote() << prefix << QString::fromUtf8(QJsonDocument(copy).toJson(QJsonDocument::Compact));
}

void RequestChannel::hideString(QJsonObject& object)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (maskedKeys().contains(it.key())) {
            // A masked key hides its whole value, including an object or array, without descending
            // into it.
            it.value() = QStringLiteral("<hidden>");
        } else if (it.value().isObject()) {
            // toObject returns a separate object, so the masked version has to be stored back to
            // take effect.
            QJsonObject inner = it.value().toObject();
            hideString(inner);
            it.value() = inner;
        } else if (it.value().isArray()) {
            QJsonArray inner = it.value().toArray();
            hideString(inner);
            it.value() = inner;
        }
    }
}

// Array elements have no key, so plain values stay as they are; the two overloads call each other
// to reach objects nested at any depth.
void RequestChannel::hideString(QJsonArray& array)
{
    for (auto it = array.begin(); it != array.end(); ++it) {
        if ((*it).isObject()) {
            QJsonObject inner = (*it).toObject();
            hideString(inner);
            *it = inner;
        } else if ((*it).isArray()) {
            QJsonArray inner = (*it).toArray();
            hideString(inner);
            *it = inner;
        }
    }
}
