#pragma once

#include <QString>

#include <csignal>

// Crash files: a handler for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT that
// runs on an alternate stack and writes "crash_<local time>.dmp" into the
// program folder. The file holds the signal, the faulting address, the
// backtrace and the process's module map; never a memory image, since the file
// is uploaded later and memory can hold keys. The handler then lets the signal
// end the process with its usual status. It uses async-signal-safe calls only.

// Installs writeCrashDump. dir: folder of the crash files; empty means the
// folder of the executable. Call first thing in main, from the main thread.
bool installCrashHandler(const QString& dir = QString());

// Gives the calling thread an alternate stack of its own (installCrashHandler
// does this for its thread), so that a stack overflow in that thread still
// leaves a crash file. For long-lived threads, e.g. the worker thread.
bool installCrashStackForThread();

// The signal handler itself.
void writeCrashDump(int signal, siginfo_t* info, void* context);

// Works out the local-time offsets for the year ahead (done by
// installCrashHandler; call again after the time zone changes).
void prepareCrashClock();
// Local seconds since the epoch as the handler computes them.
qint64 crashClockLocalTime(qint64 utcSecondsSinceEpoch);

// The file name for a moment given as local seconds since the epoch, e.g.
// crash_2025-1-02_3-04-05.dmp.
QString crashDumpFileName(qint64 localSecondsSinceEpoch);
