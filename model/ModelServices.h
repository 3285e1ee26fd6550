#pragma once

#include "model/MessageStore.h"

#include <QMetaObject>
#include <QObject>

// The one place where model objects find the storage service. Without it
// (unit tests, before the database is set up) the model works on its own and
// the store calls are skipped.
class ModelServices
{
public:
    // The storage object that receives queued calls by slot name, or null.
    static QObject* storage();
    // The direct-call face of the same object, or null.
    static MessageStore* messageStore();

    // Tests: use this object as the storage service (null returns to the real one).
    static void setStorageForTesting(QObject* storage);

    // Queues a call of a storage slot by name; false (and a warning) when it failed.
    template <typename... Args>
    static bool queueStorageCall(const char* slot, Args... args)
    {
        QObject* target = storage();
        if (!target)
            return false;
        const bool ok = QMetaObject::invokeMethod(target, slot, Qt::QueuedConnection, args...);
        if (!ok)
            warnFailedCall(slot);
        return ok;
    }

private:
    static void warnFailedCall(const char* slot);
};
