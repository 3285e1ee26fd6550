#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class QObject;

// The log handler: the process-wide Qt message handler. While debug logging
// is on, every message becomes one time-stamped line that is queued as
// "writeDebugLog" (QByteArray) to the log target, which lives in the storage
// thread; otherwise the message is dropped. Nothing goes to the console.
//
// Set-up in main, in this order:
//   setDebugLogEnabledSource([] { auto* s = GlobalSettings::instance(); return s && s->writeDebugLogs(); });
//   setDebugLogTarget(SQLiteManager::instance());
//   qInstallMessageHandler(messageHandler);
// and setDebugLogTarget(nullptr) before the storage service is destroyed.

using DebugLogEnabledSource = bool (*)();

// Asked on every message; null (the default) or false drops the message.
void setDebugLogEnabledSource(DebugLogEnabledSource source);
// The object whose slot "writeDebugLog(QByteArray)" receives the lines; null drops them.
void setDebugLogTarget(QObject* target);

void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

// Local time as hh:mm:ss.zzz.
QString currentTimeString();
// The line for one message: "[time] - Warning: text"; the text is taken as is.
QByteArray formatDebugLogLine(QtMsgType type, const QString& time, const QString& message);
