#pragma once

#include "model/User.h"
#include "protocol/PushEvent.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QWeakPointer>

class ParticipantReader;
class PushRouter;
struct MessagingContext;

// The pushes about people: nicknames, presence, trust, signing keys, whose
// images may be shown, and the device keys of the own and other accounts.
class UserEvents : public QObject
{
    Q_OBJECT
public:
    UserEvents(MessagingContext& context, ParticipantReader& reader, QObject* parent = nullptr);

    void registerPushes(PushRouter& router);

signals:
    void myKeysUpdated();
    void devicesUpdated();
    void nicknameUpdated();
    void activityChanged();
    void replyUserList(QHash<quint32, QWeakPointer<User>> users);

private:
    void onUserEvent(const QJsonObject& push, PushEvent event);
    void onImagesAllowed(const QJsonObject& push);
    void onDeviceKey(const QJsonObject& push);
    void addOwnDeviceKey(const QJsonObject& push, quint32 deviceId, const QString& pem);
    void onDeviceRemoved(const QJsonObject& push);

    MessagingContext& m_context;
    ParticipantReader& m_reader;
};
