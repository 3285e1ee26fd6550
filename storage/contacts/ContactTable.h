#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

class Database;
class DeviceKeyHashes;

// The contacts' rows: "users" (signing key, trust signature, hash of the
// device keys) and "devices" (one public key per device). Given a
// DeviceKeyHashes, setDeviceKeys queues the user's key data for hashing.
class ContactTable
{
public:
    explicit ContactTable(Database& db, DeviceKeyHashes* hashes = nullptr) : m_db(db), m_hashes(hashes) {}
    void setKeyHashes(DeviceKeyHashes* hashes) { m_hashes = hashes; }
    // False while no account database is open.
    bool isOpen() const;

    void saveSigningKey(quint32 userId, const QByteArray& key, const QByteArray& signature);
    // User id -> (signing key, trust signature).
    QMap<quint32, QPair<QByteArray, QByteArray>> signingKeys();
    // User id -> device-key hash, users with a hash only.
    QMap<quint32, QString> keyHashes();
    // Stores the hashes (false: none of them); a stored signing key and
    // trust signature stay.
    bool saveKeyHashes(const QMap<quint32, QString>& hashes);
    void removeUsers(const QList<quint32>& ids);

    // Replaces the user's device rows and queues dataToHash for the key hashes.
    void setDeviceKeys(quint32 userId, const QMap<quint32, QString>& keys, const QByteArray& dataToHash);
    QMap<quint32, QString> deviceKeys(quint32 userId);

    // Room for count queued hash inputs, and the hashing of what was queued
    // (after stopping a run that is still going); nothing without a DeviceKeyHashes.
    void reserveKeyHashes(int count);
    void startKeyHashes();
    // Asks a run that is still going to skip its remaining entries.
    void stopKeyHashes();

private:
    Database& m_db;
    DeviceKeyHashes* m_hashes;
};
