#include "protocol/connection/ConnectionLifecycle.h"

#include "core/Deployment.h"
#include "protocol/MessagingService.h"
#include "protocol/RequestChannel.h"
#include "protocol/account/AccountSession.h"
#include "protocol/history/HistoryService.h"
#include "protocol/messaging/PushBatch.h"
#include "storage/database/Database.h"
#include "transport/ReconnectSchedule.h"
#include "transport/WebSocket.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>

#include <algorithm>

namespace {
// The texts the user is shown keep the front's translation context.
QString lostConnectionText()
{
    return QCoreApplication::translate("NetworkManager", "disconnected \n will reconnect in 5 sec");
}
} // namespace

ConnectionLifecycle::ConnectionLifecycle(RequestChannel& channel, QObject* parent)
    : QObject(parent)
    , m_channel(channel)
{
    m_reconnectTimer = new QTimer(this);
    m_reconnectTimer->setInterval(ReconnectSchedule::kSpacingMs);
    m_reconnectTimer->setSingleShot(true);

    m_deadlineTimer = new QTimer(this);
    m_deadlineTimer->setInterval(RequestChannel::kReplyDeadlineMs / 4);

    m_webSocket = new WebSocket(QString::fromLatin1(Deployment::caCertificatePem()), this);
    m_webSocket->setReplyDeadline(RequestChannel::kReplyDeadlineMs);
    connect(m_webSocket, &WebSocket::connected, this, &ConnectionLifecycle::onConnected);
    connect(m_webSocket, &WebSocket::error, this, &ConnectionLifecycle::onSocketError);
    connect(m_webSocket, &WebSocket::disconnected, this, &ConnectionLifecycle::onDisconnected);
    connect(m_reconnectTimer, &QTimer::timeout, this, &ConnectionLifecycle::onReconnectTimer);
    connect(m_deadlineTimer, &QTimer::timeout, this, &ConnectionLifecycle::checkReplyDeadlines);
}

void ConnectionLifecycle::open(const QUrl& url)
{
    m_endpoint = url;
    if (m_webSocket)
        m_webSocket->open(url.host(QUrl::FullyDecoded), QString::number(endpointPort(url)));
}

int ConnectionLifecycle::endpointPort(const QUrl& url)
{
    // A secure websocket address without a port means the standard port.
    return url.port(url.scheme() == QLatin1String("wss") ? 443 : -1);
}

void ConnectionLifecycle::connectToServer()
{
    m_manualDisconnect = false;
    if (m_webSocket && !m_webSocket->isOpen())
        m_webSocket->reconnect();
}

void ConnectionLifecycle::reconnectToServer()
{
    m_manualDisconnect = false;
    if (m_webSocket)
        m_webSocket->reconnect();
}

void ConnectionLifecycle::reconnectAfterLogOut()
{
    if (m_webSocket && !m_webSocket->isOpen()) {
        qInfo() << "Reconnecting after the log-out";
        reconnectToServer();
    }
}

void ConnectionLifecycle::disconnectFromServer()
{
    if (m_reconnectTimer)
        m_reconnectTimer->stop();
    m_manualDisconnect = true;
    if (m_webSocket)
        m_webSocket->disconnectFromServer();
    emit disconnected();
}

// The server refused a request of an unauthorised connection: reconnecting
// at once would repeat it in a tight loop.
void ConnectionLifecycle::retryLater(const QString& cause)
{
    m_manualDisconnect = false;
    if (m_reconnectTimer) {
        m_reconnectCause = cause;
        m_reconnectTimer->start(ReconnectSchedule::kSpacingMs);
        emit reconnecting();
    }
}

// The timer may outlive its cause: a request refused on a connection that
// has signed in (or up) since must not cost that connection, least of all
// while a sign-up's keys are on their way.
void ConnectionLifecycle::onReconnectTimer()
{
    if (!m_webSocket)
        return;
    if (m_webSocket->isOpen() && (m_parts.session->isAuthorised() || m_parts.session->holdsPassword())) {
        qInfo().noquote() << "Reconnect timer: the open connection is kept, it signed in since:" << m_reconnectCause;
        return;
    }
    m_webSocket->reconnectBecause(QStringLiteral("Reconnect timer: ") + m_reconnectCause);
}

void ConnectionLifecycle::setReplyDeadlineForTesting(int ms)
{
    m_channel.setReplyDeadline(ms);
    if (m_webSocket)
        m_webSocket->setReplyDeadline(ms);
    if (m_deadlineTimer)
        m_deadlineTimer->setInterval(std::max(1, ms / 4));
}

// A server that answers pings but not a sign-in, a sent message or a page a
// catch-up waits on keeps the session from going on: the connection ends and
// the session is resumed on a new one, which sends again what is unsent and
// asks again what was not answered. A reply still arriving, or waiting to be
// handled, is the server talking, and a request of ours still going out is
// not at the server yet: their turn comes first, for as long as the message
// moving holds the deadline (WebSocket::holdsDeadlineOf). A request that was
// at the server before an upload of ours began is not held by it.
void ConnectionLifecycle::checkReplyDeadlines()
{
    if (m_closing || !m_webSocket)
        return;
    const QString late = m_channel.overdue([this](quint64 frame) { return m_webSocket->holdsDeadlineOf(frame); });
    if (late.isEmpty())
        return;
    if (m_deadlineTimer)
        m_deadlineTimer->stop();
    m_webSocket->reconnectBecause(
        QStringLiteral("No answer to \"%1\" within %2 s").arg(late).arg(m_channel.replyDeadline() / 1000));
}

// The texts the user is shown keep the front's translation context.
void ConnectionLifecycle::onConnected()
{
    m_parts.session->setAuthorised(false);
    // A message sent before this connection (none was up) is answered on none.
    m_parts.messaging->connectionChanged();
    if (m_deadlineTimer)
        m_deadlineTimer->start();
    emit connected();
    if (m_reconnectTimer)
        m_reconnectTimer->stop();
    emit serverAnswer(QCoreApplication::translate("NetworkManager", "Connected to server"), true, false);
    m_parts.session->resume();
}

void ConnectionLifecycle::onDisconnected()
{
    onConnectionLost(QStringLiteral("the connection closed"));
}

void ConnectionLifecycle::onConnectionLost(const QString& cause)
{
    m_parts.batch->commit();
    if (m_deadlineTimer)
        m_deadlineTimer->stop();
    if (m_closing) {
        finishClose();
        return;
    }
    emit disconnected();
    emit serverAnswer(lostConnectionText(), false, false);
    if (!m_manualDisconnect && m_reconnectTimer) {
        m_reconnectCause = cause;
        // An attempt that hung until its deadline is followed at once: the
        // network may be back.
        m_reconnectTimer->start(m_webSocket->reconnectDelayMs());
        emit reconnecting();
    }
    forgetConnection();
}

void ConnectionLifecycle::forgetConnection()
{
    AccountSession* session = m_parts.session;
    session->setAuthorised(false);
    m_parts.messaging->connectionLost();
    m_parts.history->connectionLost();
    session->clearSessionData(AccountSession::Downloads::Suspend);
    // Replies to requests of the lost connection will never come, and the
    // password held for one of them is of no further use.
    m_channel.dropPending();
    session->dropPassword();
}

void ConnectionLifecycle::onSocketError(const QString& message)
{
    qInfo().noquote() << "Socket error:" << message;
    if (message.endsWith(QLatin1String("websocket is not open")) && m_reconnectTimer
        && m_reconnectTimer->isActive()) {
        // A request made while the lost connection waits for the next one: no
        // second loss, but what it asked for goes again after the next sign-in.
        // A sign-in or sign-up went nowhere: the form waiting for its answer
        // is told, as when the connection goes under it.
        if (m_parts.session->holdsPassword())
            emit serverAnswer(lostConnectionText(), false, false);
        forgetConnection();
        return;
    }
    // The transport's own error text, shown as it is: the composed line stays untranslated.
    emit serverAnswer(message + QStringLiteral("\n will reconnect in 5 sec"), false, false);
    onConnectionLost(QStringLiteral("error ") + message);
}

void ConnectionLifecycle::close()
{
    if (m_closing)
        return;
    m_closing = true;
    // The timers belong to this thread; the object itself is deleted on another.
    delete m_reconnectTimer;
    m_reconnectTimer = nullptr;
    delete m_deadlineTimer;
    m_deadlineTimer = nullptr;
    if (m_webSocket)
        m_webSocket->disconnectFromServer();
    m_parts.batch->commit();
    if (m_database)
        m_database->close();
    if (m_webSocket && m_webSocket->isOpen()) {
        // Wait for the server to see the close, but not forever: a dead
        // server must not keep the program from quitting.
        m_closeTimer = new QTimer(this);
        m_closeTimer->setSingleShot(true);
        connect(m_closeTimer, &QTimer::timeout, this, &ConnectionLifecycle::finishClose);
        m_closeTimer->start(m_closeTimeoutMs);
        return;
    }
    finishClose();
}

void ConnectionLifecycle::finishClose()
{
    if (m_closedEmitted)
        return;
    m_closedEmitted = true;
    delete m_closeTimer;
    m_closeTimer = nullptr;
    delete m_webSocket;
    m_webSocket = nullptr;
    m_channel.dropPending();
    emit closed();
}
