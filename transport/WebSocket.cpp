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
    connect(m_pingTimer, &QTimer::timeout, m_pongTimer, qOverload<>(&QTimer::start));
    // The cause is logged before the reconnection drops the connection.
    connect(m_pongTimer, &QTimer::timeout, this, [this] {
        // The pong may wait behind a large message still arriving, or the
        // ping behind one of ours still going out (within its hold), or this
        // thread was busy with one while the pong came: a server heard from
        // within the pong's time is alive. The pieces of a message past its
        // hold say nothing of the pong.
        const int pongMs = m_pongTimer->interval();
        if (isTransferring()
            || (m_wrapper && !m_arriving.isMoving(pongMs) && m_wrapper->msSinceHeard() < pongMs)) {
            m_pongTimer->start();
            return;
        }
        // A ping that followed a large message of ours closely may wait
        // behind its last bytes on the way and behind the server's reading
        // of it: its pong gets one pong time more, once.
        if (m_pingAfterUpload) {
            m_pingAfterUpload = false;
            m_pongTimer->start();
            return;
        }
        reconnectBecause(QStringLiteral("Pong timeout"));
    });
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
    // pieces arrive the connection is alive, however slow the link, as long
    // as the message holds. Past its hold the pings go out again, and a
    // server that cannot answer them for the message it trickles is dropped.
    connect(relay, &WebSocketHelper::receiving, this, [this](qint64 received, qint64 announced) {
        m_arriving.piece(received, announced);
        holdKeepAlive(m_arriving, m_holdLimitMs);
    }, queued);
    // Likewise the server reads a ping only behind the bytes of ours that
    // go out before it.
    connect(relay, &WebSocketHelper::sending, this, [this](qint64 done, qint64 unsent) {
        if (unsent > 0) {
            m_leaving.piece(done, unsent);
            holdKeepAlive(m_leaving, uploadHoldLimit());
            return;
        }
        if (done >= m_cutBytes) {
            m_uploadCuts = 0;
            m_cutBytes = 0;
        }
        if (m_leaving.isActive())
            m_sinceUpload.start();
        m_leaving.reset();
        emit sent();
    }, queued);
    connect(relay, &WebSocketHelper::tcpConnected, m_tcpTimer, qOverload<>(&QTimer::start), queued);
    connect(relay, &WebSocketHelper::connected, m_tcpTimer, &QTimer::stop, queued);
    connect(relay, &WebSocketHelper::connected, m_pingTimer, qOverload<>(&QTimer::start), queued);
    const auto forgetMoving = [this] {
        m_arriving.reset();
        m_leaving.reset();
        m_sinceUpload.invalidate();
        m_pingAfterUpload = false;
    };
    connect(relay, &WebSocketHelper::connected, this, [this, forgetMoving] {
        m_openedSinceAttempt = true;
        forgetMoving();
    }, queued);
    connect(relay, &WebSocketHelper::disconnected, this, forgetMoving, queued);
    connect(relay, &WebSocketHelper::error, this, forgetMoving, queued);
    connect(relay, &WebSocketHelper::connected, this, &WebSocket::connected, queued);
    connect(relay, &WebSocketHelper::disconnected, this, &WebSocket::disconnected, queued);
    connect(relay, &WebSocketHelper::error, this, &WebSocket::error, queued);
    const std::weak_ptr<WebSocketWrapper> wrapper = m_wrapper;
    connect(relay, &WebSocketHelper::textMessageReceived, this,
            [this, wrapper](const QString& message, qint64 bytes) {
                m_arriving.reset();
                emit textMessageReceived(message);
                wipeIfSole(message);
                if (const auto current = wrapper.lock())
                    current->messageHandled(std::size_t(bytes));
            },
            queued);
    connect(relay, &WebSocketHelper::tooLargeMessageReceived, this,
            [this](const QByteArray& summary) {
                m_arriving.reset();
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
    if (m_leaving.isActive()) {
        // Given up while bytes of ours still went out: the next ones get longer.
        m_cutBytes = std::max(m_cutBytes, m_leaving.size());
        m_uploadCuts = std::min(m_uploadCuts + 1, kMaxUploadCuts);
        qInfo() << "The connection was given up while" << m_leaving.size()
                << "bytes of ours went out; the next may take" << uploadHoldLimit() / 1000 << "s";
        m_leaving.reset();
    }
    reconnect();
}

void WebSocket::sendTextMessage(const QByteArray& message, bool compress)
{
    m_wrapper->send(message.toStdString(), compress);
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

bool WebSocket::isTransferring() const
{
    if (m_wrapper->queuedBytes() > 0)
        return true;
    const int pongMs = m_pongTimer->interval();
    return m_arriving.holds(pongMs, m_holdLimitMs) || m_leaving.holds(pongMs, uploadHoldLimit());
}

void WebSocket::holdKeepAlive(const MovingMessage& message, int limitMs)
{
    if (!message.holds(m_pongTimer->interval(), limitMs))
        return;
    m_pingTimer->start();
    if (m_pongTimer->isActive())
        m_pongTimer->start();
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
    m_pingAfterUpload = m_sinceUpload.isValid() && m_sinceUpload.elapsed() < m_pongTimer->interval();
    m_sinceUpload.invalidate();
    qDebug() << "Ping";
    m_wrapper->ping();
}
