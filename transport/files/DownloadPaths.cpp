#include "transport/files/DownloadPaths.h"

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
    // A hidden name could become a start-up file of the shell or the desktop (the download
    // folder may be the home folder): its leading dots are replaced.
    for (int i = 0; i < name.size() && name.at(i) == QLatin1Char('.'); ++i)
        name[i] = QLatin1Char('_');
    return name;
}

bool DownloadPaths::isTaken(const QString& path)
{
    // A link is taken as much as a file, even when it leads nowhere: nothing is written through it.
    // A folder of the name is left to fail the move (the file waits for the next attempt).
    const QFileInfo info(path);
    return (info.exists() && !info.isDir()) || info.isSymLink();
}

QString DownloadPaths::numbered(const QString& dir, const QString& name, int k)
{
    // The number goes before the last suffix; a name without one gets it at its end.
    const QFileInfo info(name);
    const QString number = QStringLiteral(" (%0)").arg(k);
    if (info.suffix().isEmpty())
        return dir + QLatin1Char('/') + name + number;
    return dir + QLatin1Char('/') + info.completeBaseName() + number + QLatin1Char('.') + info.suffix();
}

DownloadPaths DownloadPaths::fresh(const QString& dir, const QString& name)
{
    DownloadPaths paths{dir + QLatin1Char('/') + name + QStringLiteral(".tmp"), dir + QLatin1Char('/') + name};
    for (int k = 1; isTaken(paths.tmpPath) || isTaken(paths.finalPath); ++k) {
        paths.tmpPath = dir + QLatin1Char('/') + name + QStringLiteral(" (%0).tmp").arg(k);
        paths.finalPath = numbered(dir, name, k);
    }
    return paths;
}

QString DownloadPaths::freeFinalPath(const QString& dir, const QString& name)
{
    QString path = dir + QLatin1Char('/') + name;
    for (int k = 1; isTaken(path); ++k)
        path = numbered(dir, name, k);
    return path;
}

bool DownloadPaths::isPartialFileIn(const QString& path, const QString& dir)
{
    const QFileInfo info(path);
    return path.endsWith(QLatin1String(".tmp")) && info.isFile()
        && QDir(info.absolutePath()) == QDir(QFileInfo(dir).absoluteFilePath());
}
