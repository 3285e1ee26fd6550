#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// The 32-bit FNV-1a hash by which pushes are recognised. Bytes count as
// signed 8-bit values up to the first zero byte.
constexpr std::uint32_t eventHash(const char* text)
{
    std::uint32_t h = 0x811C9DC5u;
    for (; text && *text; ++text)
        h = (h ^ std::uint32_t(std::int32_t(static_cast<signed char>(*text)))) * 0x01000193u;
    return h;
}

inline std::uint32_t eventHash(const QString& text)
{
    return eventHash(text.toUtf8().constData());
}
