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
// An id of the protocol (message, event ...): a whole number from 1 to
// 2^53 - 1, as a number or digits; 0 for anything else, which no id is.
constexpr quint64 kMaxId = (quint64(1) << 53) - 1;
quint64 id(const QJsonValue& value);
quint64 id(const QJsonObject& object, const char* key);
}
