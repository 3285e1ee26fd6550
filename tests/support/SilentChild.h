#pragma once

#include <QMap>
#include <QString>

// Runs one test function of this test binary again, in a child process with
// no sound output at all (no test sink, a dead sound server), as a desktop
// without sound would be. `extra` adds environment variables (a child usually
// reads one to know it is the child). Returns the child's output; `exitCode`
// gets its exit code (-1 when it did not finish in time).
QString runWithoutSoundOutput(const QString& testClass, const QString& function,
                              const QMap<QString, QString>& extra, int* exitCode);
