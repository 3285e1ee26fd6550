/*
 * Turns Qt log messages into time-stamped lines and queues them to a target object. The switch and
 * the target are atomics, since messages may come from any thread while another one changes them.
 * The handler reads both anew for each message and drops it if either is missing.
 */
#include "app/LogHandler.h"

#include <QMetaObject>
#include <QObject>
#include <QTime>

#include <atomic>

namespace {

std::atomic<DebugLogEnabledSource> s_enabledSource{nullptr};
std::atomic<QObject*> s_target{nullptr};
// A failed hand-over makes Qt warn, which would come straight back here.
thread_local bool t_inHandler = false;

} // namespace

void setDebugLogEnabledSource(DebugLogEnabledSource source)
{
    s_enabledSource.store(source, std::memory_order_release);
}

void setDebugLogTarget(QObject* target)
{
    s_target.store(target, std::memory_order_release);
}

QString currentTimeString()
{
    return QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz"));
}

// A warning "disk %1" at 12:00:00.000 becomes "[12:00:00.000] - Warning: disk %1".
QByteArray formatDebugLogLine(QtMsgType type, const QString& time, const QString& message)
{
    QString pattern;
    switch (type) {
    case QtDebugMsg: pattern = QStringLiteral("[%0] - %1"); break;
    case QtInfoMsg: pattern = QStringLiteral("[%0] - Info: %1"); break;
    case QtWarningMsg: pattern = QStringLiteral("[%0] - Warning: %1"); break;
    case QtCriticalMsg: pattern = QStringLiteral("[%0] - Critical: %1"); break;
    case QtFatalMsg: pattern = QStringLiteral("[%0] - Fatal: %1"); break;
    }
    // Both placeholders are filled in one pass, so "%1" inside the text stays.
    return pattern.arg(time, message).toUtf8();
}

void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    Q_UNUSED(context)
    const DebugLogEnabledSource enabled = s_enabledSource.load(std::memory_order_acquire);
    // The source is asked before the flag is tested, so it must not log anything itself.
    if (!enabled || !enabled() || t_inHandler)
        return;
    QObject* target = s_target.load(std::memory_order_acquire);
    if (!target)
        return;
    t_inHandler = true;
    // The slot is found by name and argument type at run time, so renaming it breaks logging
    // without a compile error. The line is formatted here, so it bears the time of the message,
    // not of the writing.
    QMetaObject::invokeMethod(target, "writeDebugLog", Qt::QueuedConnection,
                              Q_ARG(QByteArray, formatDebugLogLine(type, currentTimeString(), message)));
    t_inHandler = false;
}
