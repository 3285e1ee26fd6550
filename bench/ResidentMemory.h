#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// A process's resident memory now, in MB (0 when /proc cannot be read): this
// process's, or the one with the id given.
inline double residentMb(const QString& pid = QStringLiteral("self"))
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}
