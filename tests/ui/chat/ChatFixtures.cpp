/*
 * Builds ready-made model objects and picture bytes in memory, new on each call, with fixed values
 * so that tests can compare results exactly.
 */
#include "tests/ui/chat/ChatFixtures.h"

#include <QBuffer>
#include <QDateTime>
#include <QImage>

namespace ChatFixtures {

QSharedPointer<User> member(quint32 id, const QString& login)
{
    auto user = QSharedPointer<User>::create();
    user->setId(id);
    user->setLogin(login);
    user->setSigningKey(QString(64, QLatin1Char('a')));
    user->setKeys({{1, QStringLiteral("device key")}});
    return user;
}

QSharedPointer<Message> storedText(quint64 localId, quint32 from, const QByteArray& text)
{
    auto m = QSharedPointer<Message>::create(localId);
    m->setFromId(from);
    m->setText(text);
    m->setDate(QDateTime(QDate(2026, 12, 14), QTime(9, 30)));
    // Keeps the server id apart from the local one: local id 5 gets server id 1005.
    m->setServerId(1000 + localId);
    m->setStatus(Message::Delivered, true);
    m->setVerified(true);
    return m;
}

QByteArray png()
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    // The buffer writes straight into bytes, which must outlive it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace ChatFixtures
