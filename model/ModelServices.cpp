#include "model/ModelServices.h"

#include "storage/SQLiteManager.h"

#include <QDebug>
#include <QPointer>

#include <atomic>

namespace {
std::atomic<bool> s_overridden{false};
QPointer<QObject> s_override;
}

QObject* ModelServices::storage()
{
    if (s_overridden.load(std::memory_order_acquire))
        return s_override.data();
    return SQLiteManager::exists() ? SQLiteManager::instance() : nullptr;
}

MessageStore* ModelServices::messageStore()
{
    return dynamic_cast<MessageStore*>(storage());
}

void ModelServices::setStorageForTesting(QObject* storage)
{
    s_override = storage;
    s_overridden.store(storage != nullptr, std::memory_order_release);
}

void ModelServices::warnFailedCall(const char* slot)
{
    qWarning() << "Storage call failed:" << slot;
}
