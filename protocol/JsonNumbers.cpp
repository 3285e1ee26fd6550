#include "protocol/JsonNumbers.h"

#include <QVariant>

quint32 JsonNumbers::u32(const QJsonValue& value)
{
    return quint32(value.toVariant().toUInt());
}

quint64 JsonNumbers::u64(const QJsonValue& value)
{
    return value.toVariant().toULongLong();
}

quint32 JsonNumbers::u32(const QJsonObject& object, const char* key)
{
    return u32(object.value(QLatin1String(key)));
}

quint64 JsonNumbers::u64(const QJsonObject& object, const char* key)
{
    return u64(object.value(QLatin1String(key)));
}
