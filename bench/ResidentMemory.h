#pragma once

#include <QByteArray>
#include <QFile>

// A line of the process's memory status in MB, by its name with the colon
// ("VmRSS:"); 0 when /proc cannot be read.
inline double memoryStatusMb(const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// The process's resident memory now, in MB (0 when /proc cannot be read).
inline double residentMb() { return memoryStatusMb("VmRSS:"); }

// The most the process has had resident so far, in MB.
inline double peakResidentMb() { return memoryStatusMb("VmHWM:"); }
