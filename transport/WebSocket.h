#pragma once

#include "transport/MovingMessage.h"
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
    // would otherwise stay in the compressor's window).
    void sendTextMessage(const QByteArray& message, bool compress = true);
    bool isOpen() const;
    // How long to wait before the next attempt after a failed one or a lost
    // connection (ReconnectSchedule, from the start of the last attempt).
    int reconnectDelayMs() const;
    // Bytes are moving either way, and what waits behind them may wait:
    // received messages wait to be handled here, or a piece of a message
    // still arriving, or of ours still going out, moved within the pong time
    // and that message holds the deadlines yet (MovingMessage::holds, within
    // its hold limit).
    bool isTransferring() const;
    // How long one message still arriving may hold the deadlines (the reply
    // deadline of a request behind it, the pong) from its first piece.
    void setHoldLimit(int ms) { m_holdLimitMs = ms; }
    int holdLimit() const { return m_holdLimitMs; }
    static constexpr int kDefaultHoldLimitMs = 480000;   // four reply deadlines of 120 s
    // Bytes of ours going out hold them within the hold limit too; each
    // time the connection was given up while they still went, the next ones
    // may take twice as long (at most kMaxUploadCuts times), so that a large
    // message over a very slow link is not cut the same way for ever. A
    // message that leaves whole, as large as the one cut, ends the grace.
    int uploadHoldLimit() const { return m_holdLimitMs << m_uploadCuts; }
    static constexpr int kMaxUploadCuts = 3;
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
    // what it was (OversizeScanner::summary). The connection stays.
    void messageTooLarge(QJsonObject summary);
    // Bytes of ours that went out over a slow link (a message larger than a
    // few pieces) have all left: what was sent until now is at the server.
    void sent();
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
    // A piece of a large message moved: while the message holds, no ping is
    // sent and a pong awaited waits on (it would wait behind the message).
    void holdKeepAlive(const MovingMessage& message, int limitMs);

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
    MovingMessage m_arriving;   // the unfinished message of the connection
    MovingMessage m_leaving;    // bytes of ours going out over it
    QElapsedTimer m_sinceUpload;   // since a large message of ours left whole
    bool m_pingAfterUpload = false; // the ping out followed one within a pong time
    int m_uploadCuts = 0;       // uploads given up since one as large left whole
    qint64 m_cutBytes = 0;      // the largest of them
    int m_holdLimitMs = kDefaultHoldLimitMs;
    bool m_openedSinceAttempt = false;
};
