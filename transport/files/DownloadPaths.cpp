#include "transport/files/DownloadPaths.h"

#include "core/Helpers.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

QString DownloadPaths::safeName(const QString& fileName, const QString& fallback)
{
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    QString name = fileName.mid(fileName.lastIndexOf(separators) + 1);
    name.remove(QChar(0));
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return fallback;
    return name;
}

QString DownloadPaths::numbered(const QString& dir, const QString& name, int k)
{
    const QFileInfo info(name);
    return dir + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(" (%0).").arg(k) + info.suffix();
}

DownloadPaths DownloadPaths::fresh(const QString& dir, const QString& name)
{
    DownloadPaths paths{dir + QLatin1Char('/') + name + QStringLiteral(".tmp"), dir + QLatin1Char('/') + name};
    for (int k = 1; fileExists(paths.tmpPath) || fileExists(paths.finalPath); ++k) {
        paths.tmpPath = dir + QLatin1Char('/') + name + QStringLiteral(" (%0).tmp").arg(k);
        paths.finalPath = numbered(dir, name, k);
    }
    return paths;
}

QString DownloadPaths::freeFinalPath(const QString& dir, const QString& name)
{
    QString path = dir + QLatin1Char('/') + name;
    for (int k = 1; fileExists(path); ++k)
        path = numbered(dir, name, k);
    return path;
}

bool DownloadPaths::isPartialFileIn(const QString& path, const QString& dir)
{
    const QFileInfo info(path);
    return path.endsWith(QLatin1String(".tmp")) && info.isFile()
        && QDir(info.absolutePath()) == QDir(QFileInfo(dir).absoluteFilePath());
}
