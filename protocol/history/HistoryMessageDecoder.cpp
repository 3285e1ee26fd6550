/*
 * Turns the server's JSON for one history page into usable records in two stages: wrapped chat
 * keys are opened into the page's key table, then each message finds its key there by key id. A
 * message's key must be unwrapped before its decryption starts, as HistoryPages arranges by
 * waiting on the key's future. Failures come back as empty results, not as errors.
 */
#include "protocol/history/HistoryMessageDecoder.h"

#include "model/Message.h"
#include "protocol/JsonNumbers.h"
#include "protocol/MessageCipher.h"
#include "protocol/Signatures.h"

#include <QDebug>

// slot points into a table sized before the first job is queued, so it stays valid while other
// keys are unwrapped.
void HistoryMessageDecoder::unwrapHistoryKey(SecureBuffer* slot, const QByteArray& wrapped, EVP_PKEY* privateKey)
{
    QString error;
    SecureBuffer key = privateKey ? MessageCipher::unwrapKey(wrapped, privateKey, &error) : SecureBuffer();
    if (key.size() != 32)
        key.clear();
    *slot = std::move(key);
}

qint32 HistoryMessageDecoder::statusOf(const QJsonValue& status)
{
    // A value that is not a string reads as empty text and so ends as Sent, which storePage
    // reports as delivered for others' messages.
    const QString text = status.toString();
    if (text == QLatin1String("delivered"))
        return Message::Delivered;
    if (text == QLatin1String("read"))
        return Message::Read;
    // Absent, "sent", or a text this client does not know: the lowest state a
    // message on the server can have.
    return Message::Sent;
}

MessageData HistoryMessageDecoder::decryptHistoryMessage(const QJsonObject& object, quint32 chatId,
                                                         const HistoryPageKeys& keys)
{
    MessageData d;
    d.fromId = JsonNumbers::u32(object, "from_id");
    d.isEdited = object.value(QLatin1String("edited")).toBool();
    d.serverId = JsonNumbers::id(object, "id");
    d.status = statusOf(object.value(QLatin1String("status")));

    const QByteArray text = Signatures::fromBase64(object.value(QLatin1String("text")).toString());
    const QString signature = object.value(QLatin1String("signature")).toString();
    const QString signingKey = keys.signingKeys.value(d.fromId);
    if (!signingKey.isEmpty() && !signature.isEmpty()) {
        // The signature covers the encrypted bytes, so it is checked before decryption.
        d.isVerified = Signatures::verify(text, signature, signingKey);
        if (!d.isVerified)
            qDebug() << "incorrect signature" << d.serverId;
    } else {
        qDebug() << "empty signing key or signature" << signingKey << signature;
    }

    // An unlisted key id gives -1, which the range check below turns into a null key; with three
    // keys, positions 0 to 2 pass.
    const int position = keys.index.value(object.value(QLatin1String("key_id")).toVariant().toLongLong(), -1);
    const SecureBuffer* key = position >= 0 && std::size_t(position) < keys.table.size() ? &keys.table[position]
                                                                                          : nullptr;
    if (!key || key->isEmpty()) {
        qDebug() << "Can not decrypt aes key" << d.serverId;
        return MessageData();
    }
    QString error;
    if (!MessageCipher::decryptText(text, *key, &d.text, &error)) {
        qDebug() << "Can not decrypt message" << text.toHex() << d.serverId << error;
        // Drops the fields filled so far, the server id included; storePage takes the id from the
        // JSON instead.
        return MessageData();
    }
    // Set only after decryption succeeds, since storePage reads chat id 0 as unreadable.
    d.chatId = chatId;
    d.date = object.value(QLatin1String("time")).toVariant().toLongLong();
    d.lifetime = quint32(object.value(QLatin1String("lifetime")).toVariant().toUInt());
    return d;
}
