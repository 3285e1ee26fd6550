#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

class AccountSession;
class Database;
class HistoryService;
class MessagingService;
class PushBatch;
class QTimer;
class RequestChannel;
class WebSocket;

// The connection's life: opening it, a lost one (its requests dropped and
// their owners told, a new one after a pause), the reply deadlines it is
// held to, and closing it at quit. Owns the websocket and the timers; lives
// in the worker thread with the front (NetworkManager), which relays its
// signals.
class ConnectionLifecycle : public QObject
{
    Q_OBJECT
public:
    // What a connection's start and loss reach; bound once by the front
    // after it has made them.
    struct Parts
    {
        AccountSession* session = nullptr;
        MessagingService* messaging = nullptr;
        HistoryService* history = nullptr;
        PushBatch* batch = nullptr;
    };

    ConnectionLifecycle(RequestChannel& channel, QObject* parent = nullptr);

    void setParts(const Parts& parts) { m_parts = parts; }
    // Closed with the connection at quit; none: nothing to close.
    void setDatabase(Database* database) { m_database = database; }

    // Null once closed.
    WebSocket* socket() const { return m_webSocket; }
    QUrl endpoint() const { return m_endpoint; }
    // The port to connect to: the URL's own, else 443 for "wss".
    static int endpointPort(const QUrl& url);
    // How long close() waits for the server to see the connection go.
    void setCloseTimeoutForTesting(int ms) { m_closeTimeoutMs = ms; }
    // Another reply deadline, checked a quarter as often.
    void setReplyDeadlineForTesting(int ms);

    void open(const QUrl& url);
    void connectToServer();
    void reconnectToServer();
    void disconnectFromServer();
    void close();
    // Starts the reconnect timer; `cause` is logged when it fires.
    void retryLater(const QString& cause);
    // After a log-out the connection is opened again unless it is open.
    void reconnectAfterLogOut();
    // A disconnection the user asked for no longer keeps the next loss from reconnecting.
    void allowReconnect() { m_manualDisconnect = false; }

signals:
    void reconnecting();
    void connected();
    void disconnected();
    void closed();
    void serverAnswer(QString text, bool ok, bool lock);

private slots:
    void onConnected();
    void onDisconnected();
    void onSocketError(const QString& message);
    void onConnectionLost(const QString& cause);
    // Every request of the lost connection is dropped and its owner told.
    void forgetConnection();
    void onReconnectTimer();
    // A request left unanswered past its deadline ends the connection.
    void checkReplyDeadlines();

private:
    void finishClose();

    RequestChannel& m_channel;
    Parts m_parts;
    Database* m_database = nullptr;
    QTimer* m_reconnectTimer = nullptr;
    QString m_reconnectCause;   // why the reconnect timer runs
    QTimer* m_closeTimer = nullptr;
    QTimer* m_deadlineTimer = nullptr;
    WebSocket* m_webSocket = nullptr;
    bool m_manualDisconnect = false;
    bool m_closing = false;
    bool m_closedEmitted = false;
    int m_closeTimeoutMs = 3000;
    QUrl m_endpoint;
};
