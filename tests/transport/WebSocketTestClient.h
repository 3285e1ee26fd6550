#pragma once

#include "core/Deployment.h"
#include "transport/WebSocket.h"

#include <QSignalSpy>
#include <QStringList>
#include <QTimer>

#include <memory>

// The members a summary of a message too large names, as the protocol
// client asks for them.
inline OversizeScanner::Keys protocolOversizeKeys()
{
    return {{"request_id", "chat_id", "id", "from_id", "message_event_id"}, {"event"}, {"id", "from_id"}};
}

// A WebSocket with spies on its signals.
struct WebSocketTestClient
{
    WebSocketTestClient()
        : socket(new WebSocket(QString::fromUtf8(Deployment::caCertificatePem())))
        , connected(socket.get(), &WebSocket::connected)
        , disconnected(socket.get(), &WebSocket::disconnected)
        , errors(socket.get(), &WebSocket::error)
        , messages(socket.get(), &WebSocket::textMessageReceived)
        , tooLarge(socket.get(), &WebSocket::messageTooLarge)
    {
        socket->setOversizeKeys(protocolOversizeKeys());
    }

    // Reconnects shortly after every error, as the protocol client does
    // (with a much shorter delay).
    void reconnectOnError()
    {
        QObject::connect(socket.get(), &WebSocket::error, socket.get(), [s = socket.get()] {
            QTimer::singleShot(50, s, [s] {
                if (!s->isOpen())
                    s->reconnect();
            });
        });
    }

    QStringList errorTexts() const
    {
        QStringList texts;
        for (const QList<QVariant>& args : errors)
            texts.append(args.at(0).toString());
        return texts;
    }

    int countErrors(const QString& prefix) const
    {
        int n = 0;
        for (const QString& text : errorTexts())
            n += text.startsWith(prefix) ? 1 : 0;
        return n;
    }

    std::unique_ptr<WebSocket> socket;
    QSignalSpy connected;
    QSignalSpy disconnected;
    QSignalSpy errors;
    QSignalSpy messages;
    QSignalSpy tooLarge;
};

