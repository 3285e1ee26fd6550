/*
 * Converts between a Message and the columns of its row. The text helpers make the values that
 * inserts and updates bind, and read() undoes them: Base64 becomes bytes again and a percentage a
 * fraction. Columns must be built from the record of the query it is used with, since hasExpired()
 * and read() reach the values by those positions.
 */
#include "storage/messages/MessageRow.h"

#include "model/FileDescription.h"
#include "model/Message.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cmath>

// indexOf() gives -1 for a column the record lacks; its value then reads as 0 or empty.
MessageRow::Columns::Columns(const QSqlRecord& r)
    : id(r.indexOf(QStringLiteral("id")))
    , text(r.indexOf(QStringLiteral("text")))
    , date(r.indexOf(QStringLiteral("date")))
    , fromId(r.indexOf(QStringLiteral("from_id")))
    , serverId(r.indexOf(QStringLiteral("server_msg_id")))
    , virtualId(r.indexOf(QStringLiteral("virtual_server_msg_id")))
    , progress(r.indexOf(QStringLiteral("file_progress")))
    , filePath(r.indexOf(QStringLiteral("file_path")))
    , lifetime(r.indexOf(QStringLiteral("lifetime")))
    , status(r.indexOf(QStringLiteral("status")))
    , timestamp(r.indexOf(QStringLiteral("timestamp")))
    , lastIv(r.indexOf(QStringLiteral("lastiv")))
    , transferred(r.indexOf(QStringLiteral("transferred_bytes")))
    , system(r.indexOf(QStringLiteral("is_system")))
    , edited(r.indexOf(QStringLiteral("is_edited")))
    , verified(r.indexOf(QStringLiteral("is_verified")))
    , error(r.indexOf(QStringLiteral("last_error_string")))
{
}

QString MessageRow::storedText(const QByteArray& text)
{
    return QString::fromLatin1(text.toBase64());
}

QString MessageRow::searchText(const QByteArray& text)
{
    const QByteArray marker = FileDescription::marker();
    const int at = text.indexOf(marker);
    if (at < 0)
        return QString::fromUtf8(text).toUpper();
    // remove() changes its object, so it works on a copy. A JSON object without a "name" string
    // gives an empty search text, not the raw JSON.
    const QByteArray rest = QByteArray(text).remove(at, marker.size());
    const QJsonDocument json = QJsonDocument::fromJson(rest);
    if (json.isObject())
        return json.object().value(QLatin1String("name")).toString().toUpper();
    return QString::fromUtf8(rest).toUpper();
}

QString MessageRow::progressText(float progress)
{
    // A NaN or infinite progress is stored as "0"; 0.5 becomes "50".
    const double percent = std::isfinite(progress) ? double(progress) * 100.0 : 0.0;
    return QString::number(percent, 'g', 6);
}

QVariant MessageRow::serverIdValue(quint64 serverId)
{
    return serverId == 0 ? QVariant(QVariant::ULongLong) : QVariant(serverId);
}

bool MessageRow::hasExpired(const QSqlQuery& q, const Columns& c)
{
    const quint32 lifetime = q.value(c.lifetime).toUInt();
    if (lifetime == 0 || q.value(c.status).toInt() != Message::Read)
        return false;
    // timestamp is in milliseconds, lifetime in seconds: 1000500 with lifetime 10 gives 1010, so
    // the row expires once the clock's whole second reaches 1010.
    const qint64 expiry = q.value(c.timestamp).toLongLong() / 1000 + qint64(lifetime);
    return expiry - QDateTime::currentMSecsSinceEpoch() / 1000 <= 0;
}

Message* MessageRow::read(const QSqlQuery& q, const Columns& c, quint32 chatId)
{
    auto* m = new Message(q.value(c.id).toULongLong());
    m->setText(QByteArray::fromBase64(q.value(c.text).toByteArray()));
    m->setDate(QDateTime::fromMSecsSinceEpoch(q.value(c.date).toLongLong(), Qt::UTC));
    m->setServerId(q.value(c.serverId).toULongLong());
    m->setProgress(q.value(c.progress).toFloat() / 100.0f, q.value(c.transferred).toLongLong(),
                   q.value(c.lastIv).toByteArray(), false);
    m->setFromId(quint32(q.value(c.fromId).toLongLong()));
    m->setFilePath(q.value(c.filePath).toString());
    m->setFileTranserError(q.value(c.error).toString(), false);
    // A NULL server id reads as 0, and such a row takes its sort id from its own column.
    // setServerId() must have run before this test.
    if (m->getServerId(true) == 0)
        m->setVirtualServerId(q.value(c.virtualId).toULongLong());
    m->setChatId(chatId);
    m->setDeathTime(q.value(c.lifetime).toUInt());
    m->setStatus(Message::Status(q.value(c.status).toInt()));
    m->setSystem(q.value(c.system).toInt() != 0);
    m->setEdited(q.value(c.edited).toInt() != 0);
    m->setVerified(q.value(c.verified).toInt() != 0);
    return m;
}
