#include "storage/contacts/ContactTable.h"

#include "storage/contacts/DeviceKeyHashes.h"
#include "storage/database/Database.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

bool ContactTable::isOpen() const
{
    return m_db.isOpen();
}

void ContactTable::saveSigningKey(quint32 userId, const QByteArray& key, const QByteArray& signature)
{
    m_db.execute(QStringLiteral("UPDATE users SET signing_key = :key, trust_signature = :signature "
                                "WHERE user_id = :user_id"),
                 {key, signature, userId});
}

QMap<quint32, QPair<QByteArray, QByteArray>> ContactTable::signingKeys()
{
    QMap<quint32, QPair<QByteArray, QByteArray>> keys;
    QSqlQuery q(m_db.connection());
    if (m_db.run(q, QStringLiteral("SELECT signing_key,trust_signature,user_id FROM users"))) {
        while (q.next())
            keys.insert(q.value(2).toUInt(), qMakePair(q.value(0).toByteArray(), q.value(1).toByteArray()));
    }
    return keys;
}

QMap<quint32, QString> ContactTable::keyHashes()
{
    QMap<quint32, QString> hashes;
    QSqlQuery q(m_db.connection());
    if (m_db.run(q, QStringLiteral("SELECT device_key_hashes,user_id FROM users"))) {
        while (q.next()) {
            const QString hash = q.value(0).toString();
            if (!hash.isEmpty())
                hashes.insert(q.value(1).toUInt(), hash);
        }
    }
    return hashes;
}

bool ContactTable::saveKeyHashes(const QMap<quint32, QString>& hashes)
{
    Database::Transaction transaction(m_db);
    for (auto it = hashes.cbegin(); it != hashes.cend(); ++it) {
        QSqlQuery q(m_db.connection());
        if (m_db.run(q, QStringLiteral("INSERT OR IGNORE INTO users (user_id,device_key_hashes) "
                                       "VALUES (:user_id, :hash)"), {it.key(), it.value()})
            && q.numRowsAffected() == 0)
            m_db.run(q, QStringLiteral("UPDATE users SET device_key_hashes = :hash WHERE user_id = :user_id"),
                     {it.value(), it.key()});
    }
    return transaction.commit().ok();
}

void ContactTable::removeUsers(const QList<quint32>& ids)
{
    for (quint32 id : ids)
        m_db.execute(QStringLiteral("DELETE FROM users where user_id = :user_id"), {id});
}

void ContactTable::setDeviceKeys(quint32 userId, const QMap<quint32, QString>& keys, const QByteArray& dataToHash)
{
    QSqlQuery del(m_db.connection());
    const bool cleared = m_db.run(del, QStringLiteral("DELETE FROM devices WHERE user_id = :user_id"), {userId});
    for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
        m_db.execute(QStringLiteral("INSERT OR REPLACE INTO devices (user_id,device_id,public_key) "
                                    "VALUES (:user_id, :device_id, :public_key)"),
                     {userId, it.key(), it.value()});
    }
    if (m_hashes)
        m_hashes->queue(userId, dataToHash);
    if (!cleared)
        qDebug() << "ContactTable:" << del.lastError().text();
}

QMap<quint32, QString> ContactTable::deviceKeys(quint32 userId)
{
    QMap<quint32, QString> keys;
    QSqlQuery q(m_db.connection());
    if (m_db.run(q, QStringLiteral("SELECT device_id,public_key FROM devices WHERE user_id = :user_id"), {userId})) {
        while (q.next())
            keys.insert(q.value(0).toUInt(), q.value(1).toString());
    }
    return keys;
}

void ContactTable::reserveKeyHashes(int count)
{
    if (m_hashes)
        m_hashes->reserve(count);
}

void ContactTable::stopKeyHashes()
{
    if (m_hashes)
        m_hashes->stop();
}

void ContactTable::startKeyHashes()
{
    if (m_hashes)
        m_hashes->start();
}
