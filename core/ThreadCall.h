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

// The same for a functor, typed: f runs in the target's thread, and the call
// returns once it has run.
template <typename F>
bool callAndWait(QObject* target, F&& f)
{
    if (target->thread() == QThread::currentThread()) {
        f();
        return true;
    }
    return QMetaObject::invokeMethod(target, std::forward<F>(f), Qt::BlockingQueuedConnection);
}
