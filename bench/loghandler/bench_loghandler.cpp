// Cost of a log call through the message handler: with debug logs off (the
// common case, paid by every function that logs its entry and exit) and on.
#include "app/LogHandler.h"

#include <QtTest>

#include <atomic>

namespace {
std::atomic<bool> s_on{false};
bool debugLogsOn() { return s_on.load(std::memory_order_relaxed); }
}

class Sink : public QObject
{
    Q_OBJECT
public slots:
    void writeDebugLog(QByteArray) {}
};

class BenchLogHandler : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        setDebugLogEnabledSource(debugLogsOn);
        setDebugLogTarget(&m_sink);
    }
    void off()
    {
        s_on = false;
        QBENCHMARK { messageHandler(QtDebugMsg, QMessageLogContext(), QStringLiteral("entering function")); }
    }
    void on()
    {
        s_on = true;
        QBENCHMARK {
            messageHandler(QtDebugMsg, QMessageLogContext(), QStringLiteral("entering function"));
            QCoreApplication::processEvents();
        }
    }

private:
    Sink m_sink;
};

QTEST_GUILESS_MAIN(BenchLogHandler)
#include "bench_loghandler.moc"
