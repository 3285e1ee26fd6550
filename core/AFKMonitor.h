#pragma once

#include "core/Singleton.h"
#include "core/platform/IdleTimeSource.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <memory>

// Knows whether the user is at the machine: away after more than 20 minutes
// without keyboard or mouse input; wakedUp at the first input in one of the
// program's windows after such a pause. GUI thread only.
class AFKMonitor : public QObject, public Singleton<AFKMonitor>
{
    Q_OBJECT
    friend class Singleton<AFKMonitor>;

public:
    static constexpr qint64 awayAfterMs = 1200000;
    static constexpr int pollIntervalMs = 5000;
    // isAway() reads the idle time again only when the last reading is older.
    static constexpr qint64 freshForMs = 1000;

    explicit AFKMonitor(std::unique_ptr<IdleTimeSource> source, QObject* parent = nullptr);
    ~AFKMonitor() override;

    // True when the idle time exceeds the threshold; re-reads it when the
    // last reading is older than freshForMs (a burst of messages asks once).
    bool isAway();
    qint64 idleTime() const { return m_idleTime; }

    // Reports the input of the program's own windows to the process-wide
    // monitor (built on the first input). Call once, on the GUI thread.
    static void installInputHooks();

public slots:
    void checkIdle();
    // Input was seen in one of the program's windows.
    void resetIdle();

signals:
    void wakedUp();

private:
    AFKMonitor();

    std::unique_ptr<IdleTimeSource> m_source;
    qint64 m_idleTime = 0;
    QElapsedTimer m_readAt;
    QTimer m_pollTimer;
};
