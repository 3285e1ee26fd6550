/*
 * Hands out random tokens for messages and turns them back into message text through one
 * process-wide registry guarded by a mutex.
 */
#include "ui/chat/FileLinkTokens.h"

#include <QHash>
#include <QMutex>
#include <QRandomGenerator>
#include <QWeakPointer>

namespace {
// Two maps for the two directions. The weak pointers let messages die while listed, and the raw
// pointers serve only as keys and are not dereferenced.
struct Registry
{
    QMutex mutex;
    QHash<QString, QWeakPointer<Message>> messages;
    QHash<const Message*, QString> tokens;
};

Registry& registry()
{
    static Registry r;
    return r;
}

QString newToken()
{
    quint64 words[2];
    // 16 random bytes, written as 32 hex digits.
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
}

// Entries of messages that are gone; called with the mutex held.
void dropDead(Registry& r)
{
    for (auto it = r.messages.begin(); it != r.messages.end();) {
        if (it.value().isNull()) {
            for (auto t = r.tokens.begin(); t != r.tokens.end(); ++t) {
                if (t.value() == it.key()) {
                    r.tokens.erase(t);
                    break;
                }
            }
            it = r.messages.erase(it);
        } else {
            ++it;
        }
    }
}
} // namespace

QString FileLinkTokens::issue(const QSharedPointer<Message>& message)
{
    if (!message)
        return QString();
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    const QString known = r.tokens.value(message.data());
    // The address alone proves nothing: a new message can be allocated where a dead one was. The
    // token counts only while its own message lives.
    if (!known.isEmpty() && !r.messages.value(known).isNull())
        return known;
    // The sweep walks both maps, so it waits until more than 1024 entries exist.
    if (r.messages.size() > 1024)
        dropDead(r);
    const QString token = newToken();
    r.messages.insert(token, message);
    r.tokens.insert(message.data(), token);
    return token;
}

QByteArray FileLinkTokens::text(const QString& token)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    // The strong reference keeps the message alive while its text is read.
    const QSharedPointer<Message> message = r.messages.value(token).toStrongRef();
    return message ? message->getText() : QByteArray();
}
