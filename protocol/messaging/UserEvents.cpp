/*
 * Applies pushes about people to the live users and to the own account. The router calls one
 * handler per kind of push; each looks the user up in the context's directory or, for the own id,
 * works on the static data of User. Device keys are taken over only after their signature has been
 * checked, and trust signatures go through the shared ParticipantReader. Signals tell the rest of
 * the program after the data has changed, so a receiver reads the new state.
 */
#include "protocol/messaging/UserEvents.h"

#include "core/Helpers.h"
#include "model/Device.h"
#include "protocol/JsonNumbers.h"
#include "protocol/PushRouter.h"
#include "protocol/Signatures.h"
#include "protocol/messaging/MessagingContext.h"
#include "protocol/messaging/ParticipantReader.h"
#include "storage/contacts/ContactTable.h"

#include <QDebug>
#include <QJsonArray>
#include <QSet>

namespace {

using JsonNumbers::u32;
using JsonNumbers::moment;

} // namespace

UserEvents::UserEvents(MessagingContext& context, ParticipantReader& reader, QObject* parent)
    : QObject(parent)
    , m_context(context)
    , m_reader(reader)
{
}

void UserEvents::registerPushes(PushRouter& router)
{
    // The five events share one handler, so each lambda carries its own event along; the push
    // object alone is not used to tell them apart.
    for (PushEvent event : {PushEvent::NicknameSet, PushEvent::UserOnline, PushEvent::UserOffline,
                            PushEvent::UserTrusted, PushEvent::SigningKeyUpdated})
        router.add(event, [this, event](const QJsonObject& p) { onUserEvent(p, event); });
    router.add(PushEvent::UsersAllowedToDisplayImagesFromSet, [this](const QJsonObject& p) { onImagesAllowed(p); });
    router.add(PushEvent::DeviceUpdated, [this](const QJsonObject& p) { onDeviceKey(p); });
    router.add(PushEvent::DeviceDeleted, [this](const QJsonObject& p) { onDeviceRemoved(p); });
}

void UserEvents::onUserEvent(const QJsonObject& push, PushEvent event)
{
    const quint32 userId = u32(push, "user_id");
    // The own nickname lives in User's static data, so it needs no directory entry. Other events
    // with the own id go on to the lookup below.
    if (event == PushEvent::NicknameSet && userId == User::getMyId()) {
        User::setMyNickname(push.value(QLatin1String("nickname")).toString());
        emit nicknameUpdated();
        return;
    }
    const QSharedPointer<User> u = m_context.directory.user(userId);
    if (!u) {
        // No live user stands behind this id, so presence and nickname events drop what the
        // directory still has under it. Trust and signing key events leave the directory as it is.
        if (event != PushEvent::UserTrusted && event != PushEvent::SigningKeyUpdated)
            m_context.directory.removeUser(userId);
        return;
    }
    switch (event) {
    case PushEvent::NicknameSet:
        u->setNickname(push.value(QLatin1String("nickname")).toString());
        break;
    case PushEvent::UserOnline:
    case PushEvent::UserOffline:
        u->setOnline(event == PushEvent::UserOnline);
        // The chat is held weakly: activity is reported only while the user's chat still exists.
        if (u->getChat().toStrongRef())
            emit activityChanged();
        break;
    case PushEvent::UserTrusted:
        // Checked against the signing key the user has at this moment; a signature made for
        // another key changes nothing.
        m_reader.applyTrustSignature(*u, push.value(QLatin1String("trust_signature")).toString());
        break;
    case PushEvent::SigningKeyUpdated: {
        // The stored trust ends with the key it was given for.
        Database::Transaction transaction(m_context.tables.database);
        if (m_context.tables)
            m_context.tables.contacts->saveSigningKey(userId, {}, {});
        // Holds the user by a strong pointer and the key by value, because it may run after this
        // handler has returned and the push is gone. Trust goes before the key is replaced, so the
        // new key is never seen together with the old trust.
        const auto untrust = [u, key = push.value(QLatin1String("signing_key")).toString()] {
            u->setTrusted(false);
            u->setSigningKey(key);
        };
        // Inside an open burst this transaction joins it, so the user in memory changes only when
        // the whole burst is committed.
        transaction.afterCommit(untrust);
        // Not stored, the trust ends all the same for this session.
        m_context.accepted(transaction.commit(), "a new signing key", untrust);
        break;
    }
    default:
        break;
    }
}

void UserEvents::onImagesAllowed(const QJsonObject& push)
{
    QSet<quint32> allowed;
    for (const QJsonValue& v : push.value(QLatin1String("user_ids")).toArray())
        allowed.insert(u32(v));
    const QHash<quint32, QWeakPointer<User>> users = m_context.directory.users();
    for (auto it = users.cbegin(); it != users.cend(); ++it) {
        const QSharedPointer<User> u = it.value().toStrongRef();
        // Entries whose user is gone are skipped here, but remain in the hash that is emitted;
        // receivers have to check the weak pointers themselves.
        if (u && allowed.contains(it.key()))
            u->setAllowImages(true);
    }
    emit replyUserList(users);
}

void UserEvents::onDeviceKey(const QJsonObject& push)
{
    const QString pem = push.value(QLatin1String("public_key")).toString();
    const QString signature = push.value(QLatin1String("public_key_signature")).toString();
    if (signature.isEmpty())
        return;
    const quint32 userId = u32(push, "user_id");
    const quint32 deviceId = u32(push, "device_id");
    // The own devices are checked with the signing key this client holds, not with one from the
    // directory. A key that fails is dropped before anything is changed or signalled.
    if (userId == User::getMyId()) {
        if (Signatures::verify(pem.toUtf8(), signature, User::getMySigningKey()))
            addOwnDeviceKey(push, deviceId, pem);
        return;
    }
    const QSharedPointer<User> u = m_context.directory.user(userId);
    // The signature must cover the UTF-8 bytes of the PEM text, exactly as it arrived.
    if (u && Signatures::verify(pem.toUtf8(), signature, u->getSigningKey()))
        u->addKey(deviceId, pem);
    else
        qDebug() << "incorrect or missing signature" << deviceId << signature;
}

void UserEvents::addOwnDeviceKey(const QJsonObject& push, quint32 deviceId, const QString& pem)
{
    User::addMyKey(deviceId, pem);
    emit myKeysUpdated();
    // A new key for a device already listed ends here: only myKeysUpdated is sent and the device
    // entry stays as it is.
    if (User::getMyDevices().contains(deviceId))
        return;
    QSharedPointer<Device> device(new Device, deleteLaterDeleter);
    device->setId(deviceId);
    // The push gives the address and the two times; the state flags are fixed values for a device
    // that has just shown up.
    device->setOnline(true);
    device->setLoggedIn(true);
    device->setLocked(false);
    device->setIp(push.value(QLatin1String("ip")).toString());
    device->setTimeCreated(moment(push, "time_created"));
    device->setTimeLastAuthorized(moment(push, "time_last_authorized"));
    User::addMyDevice(device);
    emit devicesUpdated();
}

void UserEvents::onDeviceRemoved(const QJsonObject& push)
{
    const quint32 deviceId = u32(push, "device_id");
    if (u32(push, "user_id") == User::getMyId()) {
        // Key and device both go before the first signal, so no receiver finds one without the
        // other.
        User::removeMyKey(deviceId);
        User::removeMyDevice(deviceId);
        // Every chat key the removed device held ends: the next messages get new ones.
        emit myKeysUpdated();
        emit devicesUpdated();
    } else if (const QSharedPointer<User> u = m_context.directory.user(u32(push, "user_id"))) {
        u->removeKey(deviceId);
    }
}
