#include "transport/WebSocket.h"

#include "transport/ReconnectSchedule.h"
#include "transport/WebSocketHelper.h"
#include "transport/WebSocketWrapper.h"

#include <QDebug>
#include <QJsonDocument>
#include <QTimer>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>

#include <algorithm>
#include <exception>

#include <sodium.h>

namespace asio = boost::asio;

namespace {

// A reply may carry keys: once handled, its text is wiped unless someone
// else (a test's spy) still shares it.
void wipeIfSole(const QString& text)
{
    if (!text.isEmpty() && text.isDetached())
        sodium_memzero(const_cast<QChar*>(text.constData()), std::size_t(text.size()) * sizeof(QChar));
}

} // namespace

WebSocket::WebSocket(const QString& caCertificatePem, QObject* parent)
    : QObject(parent)
    , m_ioContext(std::make_unique<asio::io_context>(1))
    , m_pingTimer(new QTimer(this))
    , m_pongTimer(new QTimer(this))
    , m_tcpTimer(new QTimer(this))
    , m_lookupDeadlineMs(WebSocketWrapper::kLookupDeadlineMs)
    , m_connectDeadlineMs(WebSocketWrapper::kConnectDeadlineMs)
    , m_openDeadlineMs(WebSocketWrapper::kOpenDeadlineMs)
    , m_spoolLimit(qint64(WebSocketWrapper::kMaxSpoolBytes))
    , m_hardLimit(qint64(WebSocketWrapper::kMaxDiscardedBytes))
{
    qRegisterMetaType<QNetworkProxy>();   // setProxy is reached through queued connections
    try {
        m_sslContext = std::make_unique<asio::ssl::context>(asio::ssl::context::tlsv12_client);
    } catch (const std::exception&) {
        qFatal("context");
    }
    m_sslContext->set_options(asio::ssl::context::no_compression);
    // Replies carry keys: TLS keeps no copy of what it decrypted once it is read.
    SSL_CTX_set_options(m_sslContext->native_handle(), SSL_OP_CLEANSE_PLAINTEXT);
    const QByteArray pem = caCertificatePem.toUtf8();
    boost::system::error_code ec;
    m_sslContext->add_certificate_authority(asio::buffer(pem.constData(), std::size_t(pem.size())), ec);
    if (ec) // Nothing trusted: every TLS handshake fails with an "ssl" error.
        qCritical() << "add_certificate_authority:" << ec.message().c_str();

    m_pingTimer->setSingleShot(true);
    m_pongTimer->setSingleShot(true);
    setTimerIntervalsForTesting(30000, 10000, 10000);

    connect(m_pingTimer, &QTimer::timeout, this, &WebSocket::sendPing);
    // The cause is logged before the reconnection drops the connection.
    connect(m_pongTimer, &QTimer::timeout, this, &WebSocket::onPongLate);
    connect(m_tcpTimer, &QTimer::timeout, this, [this] { reconnectBecause(QStringLiteral("Tcp timeout")); });

    createWrapper();
}

WebSocket::~WebSocket()
{
    // A name lookup still running is left to end on its own.
    m_nameLookup.close();
    stopIoThread();
    m_wrapper.reset();
    // Handlers still queued on the context hold their connection objects;
    // destroying the context releases them before the TLS context goes.
    m_ioContext.reset();
}

void WebSocket::setTimerIntervalsForTesting(int pingMs, int pongMs, int tcpMs)
{
    m_pingTimer->setInterval(pingMs);
    m_pongTimer->setInterval(pongMs);
    m_liveness.setPongTime(pongMs);
    m_tcpTimer->setInterval(tcpMs);
}

void WebSocket::setAttemptDeadlinesForTesting(int connectMs, int openMs)
{
    m_connectDeadlineMs = connectMs;
    m_openDeadlineMs = openMs;
    m_wrapper->setDeadlines(connectMs, openMs);
}

void WebSocket::setLookupDeadlineForTesting(int ms)
{
    m_lookupDeadlineMs = ms;
    m_wrapper->setLookupDeadline(ms);
}

void WebSocket::setNameLookupForTesting(const NameLookup::Function& lookup)
{
    m_lookup = lookup;
    m_wrapper->setNameLookup(lookup);
}

void WebSocket::setSpoolLimitForTesting(qint64 bytes)
{
    m_spoolLimit = bytes;
    m_wrapper->setSpoolLimit(std::size_t(bytes));
}

void WebSocket::setOversizeKeys(const OversizeScanner::Keys& keys)
{
    m_oversizeKeys = keys;
    m_wrapper->setOversizeKeys(keys);
}

void WebSocket::setHardLimitForTesting(qint64 bytes)
{
    m_hardLimit = bytes;
    m_wrapper->setHardLimit(std::size_t(bytes));
}

qint64 WebSocket::queuedBytesForTesting() const
{
    return qint64(m_wrapper->queuedBytes());
}

bool WebSocket::isReadingPausedForTesting() const
{
    return m_wrapper->isReadingPaused();
}

void WebSocket::stopTimers()
{
    m_pingTimer->stop();
    m_pongTimer->stop();
    m_tcpTimer->stop();
}

void WebSocket::createWrapper()
{
    ProxySettings proxy;
    if (m_wrapper) {
        // The replacement keeps the user's proxy: it must never fall back to
        // a direct connection on its own. Nothing the old connection still
        // reports reaches this object or its timers.
        proxy = m_wrapper->proxy();
        WebSocketHelper* oldRelay = m_wrapper->relay();
        for (QObject* receiver : {static_cast<QObject*>(this), static_cast<QObject*>(m_pingTimer),
                                  static_cast<QObject*>(m_pongTimer), static_cast<QObject*>(m_tcpTimer)})
            QObject::disconnect(oldRelay, nullptr, receiver, nullptr);
        m_wrapper->shutdown();
    }
    m_wrapper = std::make_shared<WebSocketWrapper>(*m_ioContext, *m_sslContext, m_nameLookup);
    m_wrapper->setProxy(proxy);
    m_wrapper->setDeadlines(m_connectDeadlineMs, m_openDeadlineMs);
    m_wrapper->setLookupDeadline(m_lookupDeadlineMs);
    m_wrapper->setNameLookup(m_lookup);
    m_wrapper->setSpoolLimit(std::size_t(m_spoolLimit));
    m_wrapper->setHardLimit(std::size_t(m_hardLimit));
    m_wrapper->setOversizeKeys(m_oversizeKeys);

    // Queued even when the relay reports from this thread (a send while not
    // open), so that no handler ever runs inside a call into this object.
    const auto queued = Qt::QueuedConnection;
    WebSocketHelper* relay = m_wrapper->relay();
    connect(relay, &WebSocketHelper::disconnected, m_pingTimer, &QTimer::stop, queued);
    connect(relay, &WebSocketHelper::disconnected, m_pongTimer, &QTimer::stop, queued);
    connect(relay, &WebSocketHelper::error, this, &WebSocket::stopTimers, queued);
    connect(relay, &WebSocketHelper::textMessageReceived, m_pingTimer, qOverload<>(&QTimer::start), queued);
    connect(relay, &WebSocketHelper::tooLargeMessageReceived, m_pingTimer, qOverload<>(&QTimer::start), queued);
    connect(relay, &WebSocketHelper::pong, m_pingTimer, qOverload<>(&QTimer::start), queued);
    connect(relay, &WebSocketHelper::pong, m_pongTimer, &QTimer::stop, queued);
    // A pong waits behind the message the server is sending: while its
    // pieces keep coming the connection is alive, however slow the link. A
    // message that only trickles ends the connection.
    connect(relay, &WebSocketHelper::receiving, this, [this](qint64 received, qint64 announced) {
        if (m_liveness.receiving(received, announced))
            holdKeepAlive();
        dropTricklingMessage();
    }, queued);
    // Likewise the server reads a ping only behind the bytes of ours that
    // go out before it.
    connect(relay, &WebSocketHelper::sending, this, [this](qint64 done, qint64 unsent, quint64 first, quint64 last) {
        if (unsent > 0) {
            if (m_liveness.sending(done, unsent, first, last))
                holdKeepAlive();
            return;
        }
        m_liveness.sent(last);
        emit sent(first, last);
    }, queued);
    connect(relay, &WebSocketHelper::tcpConnected, m_tcpTimer, qOverload<>(&QTimer::start), queued);
    connect(relay, &WebSocketHelper::connected, m_tcpTimer, &QTimer::stop, queued);
    connect(relay, &WebSocketHelper::connected, m_pingTimer, qOverload<>(&QTimer::start), queued);
    connect(relay, &WebSocketHelper::connected, this, [this] {
        m_openedSinceAttempt = true;
        m_liveness.connectionChanged();
    }, queued);
    const auto forgetMoving = [this] { m_liveness.connectionChanged(); };
    connect(relay, &WebSocketHelper::disconnected, this, forgetMoving, queued);
    connect(relay, &WebSocketHelper::error, this, forgetMoving, queued);
    connect(relay, &WebSocketHelper::connected, this, &WebSocket::connected, queued);
    connect(relay, &WebSocketHelper::disconnected, this, &WebSocket::disconnected, queued);
    connect(relay, &WebSocketHelper::error, this, &WebSocket::error, queued);
    const std::weak_ptr<WebSocketWrapper> wrapper = m_wrapper;
    connect(relay, &WebSocketHelper::textMessageReceived, this,
            [this, wrapper](const QString& message, qint64 bytes) {
                m_liveness.received();
                emit textMessageReceived(message);
                wipeIfSole(message);
                if (const auto current = wrapper.lock())
                    current->messageHandled(std::size_t(bytes));
            },
            queued);
    connect(relay, &WebSocketHelper::tooLargeMessageReceived, this,
            [this](const QByteArray& summary) {
                m_liveness.received();
                emit messageTooLarge(QJsonDocument::fromJson(summary).object());
            },
            queued);
}

void WebSocket::startIoThread(const char* label)
{
    m_ioFinished = false;
    m_ioThread = std::make_unique<std::thread>([this, label] {
        // The loop runs until it is stopped, not until it runs out of work:
        // work posted from the worker thread must never find it just ended.
        const auto work = asio::make_work_guard(*m_ioContext);
        for (;;) {
            try {
                m_ioContext->run();
                break;
            } catch (const std::exception& e) {
                // A throwing handler must not take the process down: report
                // and keep serving the remaining work.
                const QString text = QStringLiteral("ioc: ") + QString::fromLocal8Bit(e.what());
                qWarning() << text;
                QMetaObject::invokeMethod(this, [this, text] { emit error(text); }, Qt::QueuedConnection);
            }
        }
        m_ioFinished = true;
        qDebug() << "ioc finished" << label;
    });
}

void WebSocket::stopIoThread()
{
    if (!m_ioThread)
        return;
    m_ioContext->stop();
    m_ioThread->join();
    m_ioThread.reset();
}

void WebSocket::open(const QString& host, const QString& port)
{
    qDebug() << Q_FUNC_INFO << host << port;
    m_host = host;
    m_port = port;
    stopTimers();
    m_wrapper->resetAttempts();
    startedAttempt();
    stopIoThread();
    m_ioContext->restart();
    m_wrapper->connect(host.toStdString(), port.toStdString());
    startIoThread("open lambda");
    qDebug() << "end of" << Q_FUNC_INFO;
}

void WebSocket::reconnect()
{
    qDebug() << Q_FUNC_INFO;
    stopTimers();
    startedAttempt();
    if (m_wrapper->attempts() >= kMaxAttempts) {
        qDebug() << "too many attempts, reseting ioc...";
        createWrapper();
        open(m_host, m_port);
    } else if (m_ioFinished) {
        if (m_ioThread) {
            m_ioThread->join();
            m_ioThread.reset();
        }
        m_ioContext->restart();
        m_wrapper->reconnect();
        startIoThread("reconnect labda");
    } else {
        m_wrapper->reconnect();
    }
    qDebug() << "end of" << Q_FUNC_INFO;
}

void WebSocket::reconnectBecause(const QString& cause)
{
    qInfo().noquote() << cause;
    m_wrapper->cutArriving();
    const QString cut = m_liveness.givenUp();
    if (!cut.isEmpty())
        qInfo().noquote() << cut;
    m_liveness.connectionChanged();
    reconnect();
}

quint64 WebSocket::sendTextMessage(const QByteArray& message, bool compress, quint64 resendKey)
{
    const quint64 frame = ++m_lastFrame;
    m_liveness.queued(frame, resendKey);
    m_wrapper->send(message.toStdString(), compress, frame);
    return frame;
}

bool WebSocket::isOpen() const
{
    return m_wrapper->isOpen();
}

void WebSocket::startedAttempt()
{
    m_sinceAttempt.start();
    m_openedSinceAttempt = false;
}

int WebSocket::reconnectDelayMs() const
{
    return ReconnectSchedule::delayMs(m_sinceAttempt.isValid() ? m_sinceAttempt.elapsed() : -1, m_openedSinceAttempt);
}

bool WebSocket::holdsDeadlineOf(quint64 frame) const
{
    return m_liveness.holdsDeadlineOf(frame, qint64(m_wrapper->queuedBytes()));
}

void WebSocket::holdKeepAlive()
{
    m_pingTimer->start();
    if (m_pongTimer->isActive())
        m_pongTimer->start();
}

void WebSocket::onPongLate()
{
    const qint64 heard = qint64(m_wrapper->msSinceHeard());
    if (m_liveness.pongLate(heard, qint64(m_wrapper->queuedBytes())) == ConnectionLiveness::Pong::Wait) {
        m_pongTimer->start();
        return;
    }
    reconnectBecause(QStringLiteral("Pong timeout"));
}

bool WebSocket::dropTricklingMessage()
{
    const QString trickling = m_liveness.tricklingMessage();
    if (trickling.isEmpty())
        return false;
    reconnectBecause(trickling);
    return true;
}

ProxySettings WebSocket::proxySettings() const
{
    return m_wrapper->proxy();
}

void WebSocket::disconnectFromServer()
{
    m_wrapper->close();
}

void WebSocket::setProxy(const QNetworkProxy& proxy, bool restart)
{
    m_wrapper->setProxy(ProxySettings::fromNetworkProxy(proxy));
    if (restart) {
        qInfo() << "Reconnecting: the proxy setting changed";
        stopTimers();
        startedAttempt();
        m_wrapper->reconnect();
    }
}

void WebSocket::setProxy(const QNetworkProxy& proxy)
{
    setProxy(proxy, false);
}

void WebSocket::sendPing()
{
    // A message that only trickles may come with every ping answered.
    if (dropTricklingMessage())
        return;
    m_liveness.pingSent();
    qDebug() << "Ping";
    m_wrapper->ping();
    m_pongTimer->start();
}
