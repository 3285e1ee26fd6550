/*
 * Reads whole numbers out of JSON values through one strict parser, whose -1 means "no number".
 * The public readers differ in what they make of that: ids, 32-bit numbers and moments turn it
 * into 0, counts pass it on, so that a count of 0 stays apart from a missing one. The readers that
 * take an object look the key up first; a missing key gives an undefined value, which is refused
 * like a word or a fraction.
 */
#include "protocol/JsonNumbers.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A whole number from 0 to JsonNumbers::kMaxId, as a number or digits; -1 for anything else.
qint64 whole(const QJsonValue& value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        return number >= 0 && number <= double(JsonNumbers::kMaxId) && std::floor(number) == number
            ? qint64(number) : -1;
    }
    if (!value.isString())
        return -1;
    const QString digits = value.toString();
    // Sixteen digits are enough for kMaxId, 9007199254740991, and keep toULongLong far from
    // overflow. "9007199254740992" gets past this check and is refused by the range check below.
    if (digits.isEmpty() || digits.size() > 16
        || !std::all_of(digits.cbegin(), digits.cend(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }))
        return -1;
    const quint64 number = digits.toULongLong();
    return number <= JsonNumbers::kMaxId ? qint64(number) : -1;
}

} // namespace

quint64 JsonNumbers::id(const QJsonValue& value)
{
    const qint64 number = whole(value);
    return number > 0 ? quint64(number) : 0;
}

quint64 JsonNumbers::id(const QJsonObject& object, const char* key)
{
    return id(object.value(QLatin1String(key)));
}

QList<quint64> JsonNumbers::ids(const QJsonValue& array, int* refused)
{
    QList<quint64> out;
    int bad = 0;
    for (const QJsonValue& value : array.toArray()) {
        if (const quint64 one = id(value))
            out.append(one);
        else
            ++bad;
    }
    if (refused)
        *refused = bad;
    return out;
}

quint32 JsonNumbers::u32(const QJsonValue& value)
{
    const qint64 number = whole(value);
    // Out of range becomes 0 instead of being cut to 32 bits: 4294967297 gives 0, not 1.
    return number > 0 && number <= qint64(std::numeric_limits<quint32>::max()) ? quint32(number) : 0;
}

quint32 JsonNumbers::u32(const QJsonObject& object, const char* key)
{
    return u32(object.value(QLatin1String(key)));
}

qint64 JsonNumbers::count(const QJsonValue& value)
{
    return whole(value);
}

qint64 JsonNumbers::count(const QJsonObject& object, const char* key)
{
    return count(object.value(QLatin1String(key)));
}

quint64 JsonNumbers::moment(const QJsonObject& object, const char* key)
{
    return quint64(std::max<qint64>(0, whole(object.value(QLatin1String(key)))));
}
