#include "protocol/JsonNumbers.h"

#include <QVariant>

#include <cmath>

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

quint64 JsonNumbers::id(const QJsonValue& value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (number >= 1 && number <= double(kMaxId) && std::floor(number) == number)
            return quint64(number);
        return 0;
    }
    bool ok = false;
    const quint64 number = value.toString().toULongLong(&ok);
    return ok && number <= kMaxId ? number : 0;
}

quint64 JsonNumbers::id(const QJsonObject& object, const char* key)
{
    return id(object.value(QLatin1String(key)));
}
