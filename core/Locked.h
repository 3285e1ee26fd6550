#pragma once

#include <QMutexLocker>

#include <utility>

// Reads and writes of one field under the owner's mutex, for values that
// several threads share.
template <typename T, typename Mutex>
T lockedRead(Mutex& mutex, const T& field)
{
    QMutexLocker lock(&mutex);
    return field;
}

template <typename T, typename U, typename Mutex>
void lockedWrite(Mutex& mutex, T& field, U&& value)
{
    QMutexLocker lock(&mutex);
    field = std::forward<U>(value);
}
