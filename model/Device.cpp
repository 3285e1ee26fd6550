/*
 * Generates the text accessors of a device from one macro. A QString cannot be atomic, so getters
 * and setters share the object's one mutex, while ids, flags and times are atomics in the header.
 */
#include "model/Device.h"

#include <QMutexLocker>

Device::Device(QObject* parent)
    : QObject(parent)
{
}

// The getter returns a copy made under the lock, so no caller keeps a reference into the field.
#define VARNO_DEVICE_TEXT(Getter, Setter, field)                 \
    QString Device::Getter() const                               \
    {                                                            \
        QMutexLocker lock(&m_mutex);                             \
        return field;                                            \
    }                                                            \
    void Device::Setter(const QString& value)                    \
    {                                                            \
        QMutexLocker lock(&m_mutex);                             \
        field = value;                                           \
    }

void Device::notifyInfoUpdated() { emit infoUpdated(); }

VARNO_DEVICE_TEXT(getName, setName, m_name)
VARNO_DEVICE_TEXT(getDescription, setDescription, m_description)
VARNO_DEVICE_TEXT(getIp, setIp, m_ip)

#undef VARNO_DEVICE_TEXT
