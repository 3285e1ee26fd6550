#pragma once

#include "transport/ConnectionLiveness.h"
#include "transport/NameLookup.h"
#include "transport/OversizeScanner.h"
#include "transport/ProxySettings.h"

#include <QByteArray>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <thread>

class QTimer;
class WebSocketWrapper;

namespace boost::asio {
class io_context;
namespace ssl {
class context;
}
}

// The server connection as the rest of the program sees it. Lives in the
// worker thread; one I/O thread runs the asynchronous network work of the
// current WebSocketWrapper, whose results arrive here as queued signals.
// Keeps the connection alive with pings and replaces the connection object
// after too many failed attempts.
class WebSocket : public QObject
{
    Q_OBJECT
public:
    // Attempts without a completed handshake before the connection object is
    // replaced.
    static constexpr int kMaxAttempts = 6;

    // caCertificatePem: the only certificate authority the connection trusts.
    explicit WebSocket(const QString& caCertificatePem, QObject* parent = nullptr);
    ~WebSocket() override;

    void open(const QString& host, const QString& port);
    // compress false: sent uncompressed (a message carrying secrets, which
    // would otherwise stay in the compressor's window). resendKey names the
    // message across its resends (0: none): one whose upload was cut gets a
    // longer hold when it goes again (ConnectionLiveness). Returns the
    // message's number, which sent() names.
    quint64 sendTextMessage(const QByteArray& message, bool compress = true, quint64 resendKey = 0);
    // The message named `resendKey` was accepted or withdrawn: its longer hold ends.
    void messageSettled(quint64 resendKey) { m_liveness.settled(resendKey); }
    bool isOpen() const;
    // How long to wait before the next attempt after a failed one or a lost
    // connection (ReconnectSchedule, from the start of the last attempt).
    int reconnectDelayMs() const;
    // Bytes are moving either way, and the reply to the request sent as
    // message number `frame` may wait behind them: it is not overdue yet
    // (ConnectionLiveness::holdsDeadlineOf).
    bool holdsDeadlineOf(quint64 frame) const;
    // The reply deadline the protocol holds the server to: a large message
    // arriving holds it (and the pong) while its bytes keep coming, one of
    // ours going out for ConnectionLiveness::kHoldDeadlines of them. Tests
    // set the hold limit itself.
    void setReplyDeadline(int ms) { m_liveness.setReplyDeadline(ms); }
    void setHoldLimit(int ms) { m_liveness.setHoldLimit(ms); }
    int holdLimit() const { return m_liveness.holdLimit(); }
    // The proxy record of the current connection object (SOCKS5 fills in the
    // bound address and port).
    ProxySettings proxySettings() const;

    // Test hook: shorter keep-alive intervals (defaults 30 s, 10 s, 10 s).
    void setTimerIntervalsForTesting(int pingMs, int pongMs, int tcpMs);
    // Test hook: other deadlines of a connection attempt (TCP connection to
    // each address; the handshakes once one is connected).
    void setAttemptDeadlinesForTesting(int connectMs, int openMs);
    // Test hooks: another limit for the name lookup, and a lookup of the
    // test's own in place of the system's (an empty function: the system's).
    void setLookupDeadlineForTesting(int ms);
    void setNameLookupForTesting(const NameLookup::Function& lookup);
    // Test hooks: bytes of received messages not yet handled by this
    // object's thread, and whether reading waits for them (any thread).
    qint64 queuedBytesForTesting() const;
    // Test hook: reading pauses once more than `bytes` of received messages
    // wait in the spool (default WebSocketWrapper::kMaxSpoolBytes).
    void setSpoolLimitForTesting(qint64 bytes);
    // What is learned of a message too large to keep (OversizeScanner):
    // the members of the protocol that tell what it was.
    void setOversizeKeys(const OversizeScanner::Keys& keys);
    // Test hook: a message going on past `bytes` ends the connection
    // (default WebSocketWrapper::kMaxDiscardedBytes).
    void setHardLimitForTesting(qint64 bytes);
    bool isReadingPausedForTesting() const;

public slots:
    void reconnect();
    // reconnect, with the reason logged first (a timer, an error, a request).
    // A message still arriving is given up with the connection: what came of
    // it is handed on cut short first (messageTooLarge), as at the hard limit.
    void reconnectBecause(const QString& cause);
    void disconnectFromServer();
    void setProxy(const QNetworkProxy& proxy, bool restart);
    void setProxy(const QNetworkProxy& proxy);

signals:
    void connected();
    void error(QString error);
    void textMessageReceived(QString message);
    // A message larger than WebSocketWrapper::kMaxMessageBytes was read to
    // its end and dropped, in its place among the messages; `summary` says
    // what it was (OversizeScanner::summary). The connection stays. Or a
    // message was cut short: past the hard limit, or given up with its
    // connection ("cut_short" in the summary); the connection ends behind it.
    void messageTooLarge(QJsonObject summary);
    // Bytes of ours that went out over a slow link (a message larger than a
    // few pieces) have all left: the messages numbered `first` to `last`,
    // which went out in that upload or waited behind it, are at the server.
    void sent(quint64 first, quint64 last);
    void disconnected();

private slots:
    void sendPing();

private:
    void createWrapper();
    // The keep-alive and handshake timers belong to one connection: they
    // stop when it fails or is replaced.
    void stopTimers();
    void startIoThread(const char* label);
    void stopIoThread();
    void startedAttempt();
    // A piece of a large message moved and the message holds: no ping is
    // sent and a pong awaited waits on (it would wait behind the message).
    void holdKeepAlive();
    void onPongLate();
    // A message still arriving that only trickles ends the connection: true when it did.
    bool dropTricklingMessage();

    std::atomic<bool> m_ioFinished{true};
    std::unique_ptr<boost::asio::ssl::context> m_sslContext;
    std::unique_ptr<boost::asio::io_context> m_ioContext;
    std::shared_ptr<WebSocketWrapper> m_wrapper;
    std::unique_ptr<std::thread> m_ioThread;
    QTimer* m_pingTimer;
    QTimer* m_pongTimer;
    QTimer* m_tcpTimer;
    QString m_host;
    QString m_port;
    int m_lookupDeadlineMs;
    int m_connectDeadlineMs;
    int m_openDeadlineMs;
    NameLookup::Function m_lookup;
    NameLookup m_nameLookup;   // closed before the I/O context goes
    qint64 m_spoolLimit;
    qint64 m_hardLimit;
    OversizeScanner::Keys m_oversizeKeys;
    QElapsedTimer m_sinceAttempt;   // since the last attempt started
    ConnectionLiveness m_liveness;
    quint64 m_lastFrame = 0;    // the number of the last message sent
    bool m_openedSinceAttempt = false;
};
