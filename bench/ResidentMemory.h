#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// A line of a process's memory status in MB, by its name with the colon
// ("VmRSS:"): this process's, or the one with the id given; 0 when /proc
// cannot be read.
inline double memoryStatusMb(const QByteArray& field, const QString& pid = QStringLiteral("self"))
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// A process's resident memory now, in MB (0 when /proc cannot be read).
inline double residentMb(const QString& pid = QStringLiteral("self")) { return memoryStatusMb("VmRSS:", pid); }

// The most a process has had resident so far, in MB.
inline double peakResidentMb(const QString& pid = QStringLiteral("self")) { return memoryStatusMb("VmHWM:", pid); }
