/*
 * Converts the raw bytes and standard strings a connection reports into Qt values and emits them
 * as signals. The class has no state of its own, so signals go out in the order of the calls; the
 * Base64 encoder is independent of them.
 */
#include "transport/WebSocketHelper.h"

#include <QDebug>

#include <sodium.h>

WebSocketHelper::WebSocketHelper(QObject* parent)
    : QObject(parent)
{
}

void WebSocketHelper::notifyConnected()
{
    emit connected();
}

void WebSocketHelper::notifyDisconnected()
{
    emit disconnected();
}

void WebSocketHelper::notifyTcpConnected()
{
    qDebug() << "Tcp established";
    emit tcpConnected();
}

void WebSocketHelper::notifyPong()
{
    qDebug() << "Pong";
    emit pong();
}

void WebSocketHelper::notifyReceiving(qint64 received, qint64 announced)
{
    emit receiving(received, announced);
}

void WebSocketHelper::notifySending(qint64 sent, qint64 unsent, quint64 first, quint64 last)
{
    emit sending(sent, unsent, first, last);
}

void WebSocketHelper::notifyTooLarge(const char* summary, std::size_t size)
{
    // The deep copy lets a queued signal outlive the caller's buffer.
    emit tooLargeMessageReceived(QByteArray(summary, int(size)));
}

void WebSocketHelper::notifyTextMessage(const char* bytes, std::size_t size)
{
    // The size stays in UTF-8 bytes, not QString units: a two-byte "é" becomes one QChar but still
    // counts as 2 when handed back to messageHandled.
    emit textMessageReceived(QString::fromUtf8(bytes, int(size)), qint64(size));
}

void WebSocketHelper::reportError(const std::string& tag, const std::string& message, int code)
{
    // The message text is left out of this log line, and the code out of the signal.
    qDebug() << "error" << tag.c_str() << "code" << code;
    emit error(QString::fromLocal8Bit(tag.data(), int(tag.size())) + QStringLiteral(": ")
               + QString::fromLocal8Bit(message.data(), int(message.size())));
}

std::string WebSocketHelper::encodeBase64(const std::string& text)
{
    // Encodes straight into the result: the input may be a credential, so no
    // intermediate copy is left behind.
    const int variant = sodium_base64_VARIANT_ORIGINAL;
    // The length macro counts the terminating zero: 5 input bytes give 8 characters plus 1, so 9,
    // cut to 8 below; empty input gives 1, cut to 0.
    std::string encoded(sodium_base64_ENCODED_LEN(text.size(), variant), '\0');
    sodium_bin2base64(&encoded[0], encoded.size(),
                      reinterpret_cast<const unsigned char*>(text.data()), text.size(), variant);
    encoded.resize(encoded.size() - 1);   // the terminating zero
    return encoded;
}
