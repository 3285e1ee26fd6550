#pragma once

#include <QObject>
#include <QString>

#include <cstddef>
#include <string>

// Relay of one websocket connection: the connection calls the notify
// functions in its I/O thread; receivers living in other threads get the
// signals queued.
class WebSocketHelper : public QObject
{
    Q_OBJECT
public:
    explicit WebSocketHelper(QObject* parent = nullptr);

    void notifyConnected();
    void notifyDisconnected();
    void notifyTcpConnected();
    void notifyPong();
    // A piece of a message arrived; the rest is still on its way.
    // received: bytes of the message so far; announced: bytes its current
    // frame still announces.
    void notifyReceiving(qint64 received, qint64 announced);
    // Bytes of ours are going out: `sent` of them have left since they began
    // to, `unsent` still wait (0: all have left), of the messages numbered
    // `first` to `last`.
    void notifySending(qint64 sent, qint64 unsent, quint64 first, quint64 last);
    // The message's UTF-8 bytes are read here and not kept.
    void notifyTextMessage(const char* bytes, std::size_t size);
    // A message too large to keep ended; `summary` says what it was.
    void notifyTooLarge(const char* summary, std::size_t size);
    // Emits error("<tag>: <message>").
    void reportError(const std::string& tag, const std::string& message, int code);

    static std::string encodeBase64(const std::string& text);

signals:
    void pong();
    // The server is sending: a message larger than one read is arriving.
    void receiving(qint64 received, qint64 announced);
    // Bytes of ours are going out over a slow link; unsent 0: they all left.
    void sending(qint64 sent, qint64 unsent, quint64 first, quint64 last);
    void connected();
    void tcpConnected();
    void error(QString error);
    // bytes: the message's size as read, which the receiver hands back to the
    // connection once the message is handled.
    void textMessageReceived(QString message, qint64 bytes);
    // A message too large to keep was read to its end and dropped: the
    // JSON object of OversizeScanner::summary.
    void tooLargeMessageReceived(QByteArray summary);
    void disconnected();
};
