#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>

// A blocking queued call made from the target's own thread would deadlock:
// call directly when the target lives in the current thread, otherwise block
// until the target's thread has run the slot.
template <typename... Args>
bool invokeAndWait(QObject* target, const char* member, Args&&... args)
{
    const Qt::ConnectionType type = target->thread() == QThread::currentThread()
        ? Qt::DirectConnection : Qt::BlockingQueuedConnection;
    return QMetaObject::invokeMethod(target, member, type, std::forward<Args>(args)...);
}

// The same for a function run in the target's thread (the target gives the thread).
template <typename Function>
bool runAndWait(QObject* target, Function&& function)
{
    const Qt::ConnectionType type = target->thread() == QThread::currentThread()
        ? Qt::DirectConnection : Qt::BlockingQueuedConnection;
    return QMetaObject::invokeMethod(target, std::forward<Function>(function), type);
}
