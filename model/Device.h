#pragma once

#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <atomic>

// One device of the own account as the server lists it. Written in the worker
// thread, read by the devices window.
class Device : public QObject
{
    Q_OBJECT
public:
    explicit Device(QObject* parent = nullptr);

    quint32 getId() const { return m_id.load(); }
    void setId(quint32 value) { m_id.store(value); }
    QString getName() const;
    void setName(const QString& value);
    QString getDescription() const;
    void setDescription(const QString& value);
    QString getIp() const;
    void setIp(const QString& value);
    bool isOnline() const { return m_online.load(); }
    void setOnline(bool value) { m_online.store(value); }
    bool isLoggedIn() const { return m_loggedIn.load(); }
    void setLoggedIn(bool value) { m_loggedIn.store(value); }
    bool isLocked() const { return m_locked.load(); }
    void setLocked(bool value) { m_locked.store(value); }
    quint32 getTimeCreated() const { return m_timeCreated.load(); }
    void setTimeCreated(quint32 value) { m_timeCreated.store(value); }
    quint32 getTimeLastAuthorized() const { return m_timeLastAuthorized.load(); }
    void setTimeLastAuthorized(quint32 value) { m_timeLastAuthorized.store(value); }

    // The protocol client applied a push to the fields: infoUpdated.
    void notifyInfoUpdated();

signals:
    // The protocol client changed the fields after a push.
    void infoUpdated();

private:
    std::atomic<quint32> m_id{0};
    QString m_name;
    QString m_description;
    QString m_ip;
    std::atomic<bool> m_online{false};
    std::atomic<bool> m_loggedIn{false};
    std::atomic<bool> m_locked{false};
    std::atomic<quint32> m_timeCreated{0};
    std::atomic<quint32> m_timeLastAuthorized{0};
    mutable QMutex m_mutex;
};

Q_DECLARE_METATYPE(QSharedPointer<Device>)
