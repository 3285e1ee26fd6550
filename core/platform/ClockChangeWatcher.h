#pragma once

#include <QObject>

class QSocketNotifier;

// Reports when the system clock is set (by the user, NTP stepping it, a time
// zone tool): a timerfd armed on the real-time clock with
// TFD_TIMER_CANCEL_ON_SET is cancelled by every clock set.
class ClockChangeWatcher : public QObject
{
    Q_OBJECT
public:
    explicit ClockChangeWatcher(QObject* parent = nullptr);
    ~ClockChangeWatcher() override;

    bool isWatching() const { return m_fd >= 0; }

signals:
    void clockChanged();

private:
    bool arm();
    void onReadable();

    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
};
