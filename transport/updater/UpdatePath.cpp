#include "transport/updater/UpdatePath.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {
QStringList segmentsOf(const QString& path)
{
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    return path.split(separators, Qt::SkipEmptyParts);
}
} // namespace

bool UpdatePath::isSafe(const QString& path)
{
    if (path.isEmpty() || path.contains(QChar(0)) || QDir::isAbsolutePath(path) || path.startsWith('\\'))
        return false;
    return !segmentsOf(path).contains(QStringLiteral(".."));
}

bool UpdatePath::isLinkFree(const QString& root, const QString& path)
{
    QString step = root;
    if (QFileInfo(step).isSymLink())
        return false;
    for (const QString& segment : segmentsOf(path)) {
        step += '/' + segment;
        const QFileInfo info(step);
        if (info.isSymLink())
            return false;
        if (!info.exists())
            return true; // nothing below a missing entry exists either
    }
    return true;
}

bool UpdatePath::isPlainFile(const QString& root, const QString& path)
{
    const QFileInfo info(root + '/' + path);
    return isLinkFree(root, path) && info.exists() && info.isFile();
}
