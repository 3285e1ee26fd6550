#include "core/Tester.h"

#include <atomic>

static std::atomic<bool> s_enabled{false};

void Tester::init(bool enabled) { s_enabled = enabled; }
bool Tester::isEnabled() { return s_enabled; }

Tester::Tester(QObject* parent)
    : QObject(parent)
{
    connect(&m_timer, &QTimer::timeout, this, &Tester::tick);
}

void Tester::start(QList<QSharedPointer<Chat>> chats, qlonglong ms)
{
    if (!isEnabled())
        return;
    m_chats = std::move(chats);
    m_timer.start(int(qBound<qlonglong>(100, ms, 24LL * 3600 * 1000)));
}

void Tester::stop()
{
    m_timer.stop();
}
