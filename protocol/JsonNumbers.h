#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>

// The numbers of the protocol's JSON objects, as numbers or digit strings.
// Each is read whole or not at all: a fraction, a sign, a number past the
// range, a word or a value of another kind is no number of the protocol.
namespace JsonNumbers {
// An id of the protocol (message, event ...): a whole number from 1 to
// 2^53 - 1, as a number or digits; 0 for anything else, which no id is.
constexpr quint64 kMaxId = (quint64(1) << 53) - 1;
quint64 id(const QJsonValue& value);
quint64 id(const QJsonObject& object, const char* key);
// The ids of an array, in their order, without the values that are none;
// `refused` (when given) counts those.
QList<quint64> ids(const QJsonValue& array, int* refused = nullptr);
// A 32-bit number (a user, chat or device id, a lifetime in seconds): a
// whole number from 0 to 2^32 - 1; 0 for anything else.
quint32 u32(const QJsonValue& value);
quint32 u32(const QJsonObject& object, const char* key);
// A count: a whole number from 0 to 2^53 - 1; -1 for anything else.
qint64 count(const QJsonValue& value);
qint64 count(const QJsonObject& object, const char* key);
// A moment (since the epoch): a whole number from 0 to 2^53 - 1; 0 for anything else.
quint64 moment(const QJsonObject& object, const char* key);
}
