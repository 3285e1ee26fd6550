#pragma once

#include <QJsonObject>
#include <QJsonValue>

// Unsigned numbers of the protocol's JSON objects (numbers or digit strings);
// a missing member or any other value reads as 0.
namespace JsonNumbers {
quint32 u32(const QJsonValue& value);
quint64 u64(const QJsonValue& value);
quint32 u32(const QJsonObject& object, const char* key);
quint64 u64(const QJsonObject& object, const char* key);
}
