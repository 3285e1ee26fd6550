#include "transport/updater/UpdatePath.h"

#include <QDir>
#include <QRegularExpression>

bool UpdatePath::isSafe(const QString& path)
{
    if (path.isEmpty() || path.contains(QChar(0)) || QDir::isAbsolutePath(path) || path.startsWith('\\'))
        return false;
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    const QStringList segments = path.split(separators);
    return !segments.contains(QStringLiteral(".."));
}
