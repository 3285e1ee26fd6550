#pragma once

#include <QMutex>
#include <QMutexLocker>

#include <atomic>

// A process-wide service reached through instance(): built on first use,
// destroyed explicitly by main in a fixed order, and null afterwards.
//
//   class Foo : public QObject, public Singleton<Foo> { friend class Singleton<Foo>; ... };
template <typename T>
class Singleton
{
public:
    static T* instance()
    {
        T* p = s_instance.load(std::memory_order_acquire);
        if (p || s_destroyed.load(std::memory_order_acquire))
            return p;
        QMutexLocker lock(&s_mutex);
        p = s_instance.load(std::memory_order_relaxed);
        if (!p && !s_destroyed.load(std::memory_order_relaxed)) {
            p = new T();
            s_instance.store(p, std::memory_order_release);
        }
        return p;
    }

    static void destroyInstance()
    {
        T* p = nullptr;
        {
            QMutexLocker lock(&s_mutex);
            s_destroyed.store(true, std::memory_order_release);
            p = s_instance.exchange(nullptr, std::memory_order_acq_rel);
        }
        delete p;
    }

    static bool isDestroyed() { return s_destroyed.load(std::memory_order_acquire); }
    static bool exists() { return s_instance.load(std::memory_order_acquire) != nullptr; }

    // Tests only: allows a fresh instance after destroyInstance().
    static void resetForTesting()
    {
        destroyInstance();
        s_destroyed.store(false, std::memory_order_release);
    }

protected:
    Singleton() = default;
    ~Singleton() = default;

private:
    static inline std::atomic<T*> s_instance{nullptr};
    static inline std::atomic<bool> s_destroyed{false};
    static inline QMutex s_mutex;
};
