/*
 * Turns the server's JSON about one person into the state of a User: names and flags first, then
 * the signing key, then trust, then the device keys which that signing key vouches for. The order
 * matters, because each check relies on what the step before it has set. readContact replaces the
 * device keys and hands them to the contact table, while readChatParticipant adds to the known
 * keys and leaves the stored device keys alone. Both return whether the caller has to grant the
 * built-in trust.
 */
#include "protocol/messaging/ParticipantReader.h"

#include "model/User.h"
#include "protocol/Signatures.h"
#include "storage/contacts/ContactTable.h"

#include <QDebug>
#include <QJsonValue>

#include <algorithm>
#include <vector>

namespace {

const QLatin1String kPublicKeys("public_keys");
const QLatin1String kKeySignatures("public_key_signatures");

QHash<quint32, QString> toHash(const QMap<quint32, QString>& keys)
{
    QHash<quint32, QString> hash;
    for (auto it = keys.cbegin(); it != keys.cend(); ++it)
        hash.insert(it.key(), it.value());
    return hash;
}

QMap<quint32, QString> toMap(const QHash<quint32, QString>& keys)
{
    QMap<quint32, QString> map;
    for (auto it = keys.cbegin(); it != keys.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

// Overwrites all four values: a field missing from the record becomes an empty string or false and
// does not keep its old value.
void applyIdentity(const QJsonObject& record, User& user)
{
    user.setLogin(record.value(QLatin1String("login")).toString());
    user.setNickname(record.value(QLatin1String("nickname")).toString());
    user.setOnline(record.value(QLatin1String("online")).toBool());
    user.setAllowImages(record.value(QLatin1String("allow_images")).toBool());
}

} // namespace

// The table may be null: keys and trust are then set on the User alone, and every storage step is
// skipped.
ParticipantReader::ParticipantReader(ContactTable* contacts)
    : m_contacts(contacts)
    , m_builtInKey(defaultBuiltInKey())
{
}

QString ParticipantReader::defaultBuiltInKey()
{
    return QStringLiteral("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
}

// For the own account the key held by this client counts, so a signing_key in a record about
// oneself cannot become the key that device keys are checked with.
QString ParticipantReader::signerKey(const User& user)
{
    return user.getId() == User::getMyId() ? User::getMySigningKey() : user.getSigningKey();
}

void ParticipantReader::applySigningKey(User& user, const QString& keyHex)
{
    // Compared before the overwrite below. A first key or a repeated one leaves trust alone; for a
    // trusted user, going from "aa" to "bb" ends it, and so does going from "aa" to an empty key.
    const QString previous = user.getSigningKey();
    if (!previous.isEmpty() && previous != keyHex && user.isTrusted()) {
        qDebug() << "signing key changed, trust ends" << user.getId();
        user.setTrusted(false);
        if (m_contacts)
            m_contacts->saveSigningKey(user.getId(), {}, {});
    }
    user.setSigningKey(keyHex);
}

bool ParticipantReader::applyTrustSignature(User& user, const QString& signatureBase64)
{
    // The signed message is the user's current signing key as raw bytes, so applySigningKey must
    // have run first. A signature that does not hold changes nothing, not even a trust that
    // already exists.
    const QByteArray key = Signatures::fromHex(user.getSigningKey());
    const QByteArray signature = Signatures::fromBase64(signatureBase64);
    if (!Signatures::verify(key, signature, Signatures::fromHex(User::getMySigningKey())))
        return false;
    user.setTrusted(true);
    if (m_contacts)
        m_contacts->saveSigningKey(user.getId(), key, signature);
    return true;
}

bool ParticipantReader::needsBuiltInTrust(const User& user, const QString& keyText) const
{
    // The keys are compared as text, so the hex digits must match in case too. An empty built-in
    // key turns the rule off, and a user already trusted is not reported again.
    return user.getId() == 1 && !user.isTrusted() && !m_builtInKey.isEmpty() && keyText == m_builtInKey;
}

bool ParticipantReader::readContact(QJsonObject record, User& user)
{
    applyIdentity(record, user);
    const QString keyText = record.value(QLatin1String("signing_key")).toString();
    applySigningKey(user, keyText);
    // Comes after the key change: a trust just ended by a new key can be given again by a
    // signature in the same record.
    if (record.contains(QLatin1String("trust_signature")))
        applyTrustSignature(user, record.value(QLatin1String("trust_signature")).toString());
    const bool trustBuiltIn = needsBuiltInTrust(user, keyText);

    // Cleared before the early return, so that lastHashInput() never gives the text of the contact
    // read before.
    m_hashInput.clear();
    QJsonObject keys = record.value(kPublicKeys).toObject();
    // A record without device keys falls back to the stored ones and writes nothing to storage.
    if (keys.isEmpty()) {
        user.setKeys(m_contacts ? toHash(m_contacts->deviceKeys(user.getId())) : QHash<quint32, QString>());
        return trustBuiltIn;
    }
    QJsonObject signatures = record.value(kKeySignatures).toObject();
    // This device's own key and signature come from the client and replace whatever the server
    // listed for it; they then pass the same check as the others.
    if (user.getId() == User::getMyId()) {
        const QString own = QString::number(User::getMyDeviceId());
        keys.insert(own, User::getMyPublicKey());
        signatures.insert(own, User::getMyPublicKeySignature());
    }
    std::vector<std::pair<quint32, QString>> ordered;
    for (auto it = keys.constBegin(); it != keys.constEnd(); ++it) {
        bool ok = false;
        const quint32 id = it.key().toUInt(&ok);
        if (ok)
            ordered.emplace_back(id, it.key());
    }
    // JSON object keys are ordered as text, with "10" before "2". Sorting by number gives 2, 10,
    // so the hash input starts with "2", its PEM and its signature bytes, then goes on with "10".
    std::sort(ordered.begin(), ordered.end());
    const QString signer = signerKey(user);
    const QByteArray signerBytes = Signatures::fromHex(signer);
    // Set at once: the user's chats hear of the devices only when they changed.
    QHash<quint32, QString> verified;
    for (const auto& [deviceId, idText] : ordered) {
        const QByteArray pem = keys.value(idText).toString().toUtf8();
        // The hash input follows the server's list and not the result of the check: a key that is
        // unsigned or fails is still part of it, though it never reaches verified.
        m_hashInput += idText.toUtf8() + pem;
        if (!signatures.contains(idText))
            continue;
        if (signer.isEmpty()) {
            qDebug() << "signature missing" << user.getId() << deviceId;
            continue;
        }
        const QByteArray signature = Signatures::fromBase64(signatures.value(idText).toString());
        m_hashInput += signature;
        if (Signatures::verify(pem, signature, signerBytes)) {
            verified.insert(deviceId, QString::fromUtf8(pem));
            qDebug() << "valid signature" << user.getId() << deviceId;
        } else {
            qDebug() << "incorrect key signature" << user.getId() << deviceId << deviceId << signer;
        }
    }
    // Replaces the whole set, so a device that is no longer listed or no longer verifies loses its
    // key, even when that leaves none.
    user.setKeys(verified);
    if (m_contacts)
        m_contacts->setDeviceKeys(user.getId(), toMap(verified), m_hashInput);
    return trustBuiltIn;
}

bool ParticipantReader::readChatParticipant(const QJsonObject& record, User& user)
{
    if (record.isEmpty())
        return false;
    applyIdentity(record, user);
    const QString keyText = record.value(QLatin1String("signing_key")).toString();
    // Unlike in readContact, a record without a signing key leaves the known key and its trust
    // untouched.
    if (!keyText.isEmpty()) {
        applySigningKey(user, keyText);
        if (record.contains(QLatin1String("trust_signature")))
            applyTrustSignature(user, record.value(QLatin1String("trust_signature")).toString());
    }
    const bool trustBuiltIn = needsBuiltInTrust(user, keyText);
    const QJsonObject keys = record.value(kPublicKeys).toObject();
    const QJsonObject signatures = record.value(kKeySignatures).toObject();
    const QString signer = signerKey(user);
    for (auto it = keys.constBegin(); it != keys.constEnd(); ++it) {
        bool ok = false;
        const quint32 deviceId = it.key().toUInt(&ok);
        const QString signature = signatures.value(it.key()).toString();
        // A device id that is not a number is refused like a bad signature; the other keys are
        // still read.
        if (ok && Signatures::verify(it.value().toString().toUtf8(), signature, signer))
            user.addKey(deviceId, it.value().toString());
        else
            qDebug() << "incorrect or missing signature" << it.key() << signature << signer;
    }
    return trustBuiltIn;
}
