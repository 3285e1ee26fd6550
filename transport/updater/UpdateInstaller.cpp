#include "transport/updater/UpdateInstaller.h"

#include "transport/updater/FileMd5.h"
#include "transport/updater/UpdatePath.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

UpdateInstaller::UpdateInstaller(const QString& programDir, const QString& stagingDir)
    : m_programDir(programDir), m_stagingDir(stagingDir)
{
}

QString UpdateInstaller::verify(const QStringList& paths, const QStringList& digests) const
{
    if (paths.size() != digests.size())
        return QStringLiteral("Hash missmath. Abort.");
    for (int i = 0; i < paths.size(); ++i) {
        if (!isStagedAsListed(paths[i], digests[i]))
            return QStringLiteral("Hash missmath. Abort.");
    }
    return QString();
}

bool UpdateInstaller::isStagedAsListed(const QString& path, const QString& digest) const
{
    if (!UpdatePath::isPlainFile(m_stagingDir, path)) {
        qWarning() << "Staged" << path << "is not a plain file";
        return false;
    }
    return FileMd5::of(stagedPath(path)) == digest;
}

QString UpdateInstaller::install(const QStringList& paths, const QStringList& digests)
{
    const QString mismatch = verify(paths, digests);
    if (!mismatch.isEmpty())
        return mismatch;
    const QFileInfo folder(m_programDir);
    if (!folder.isDir() || !folder.isWritable())
        return QStringLiteral("The program folder %1 is not writable: the update cannot be installed there. "
                              "Install the new version with the rights of the folder's owner.")
            .arg(QDir::toNativeSeparators(m_programDir));
    if (!removeOld())
        return QStringLiteral("Failed to remove .old directory, update aborting");

    QStringList movedAside;
    for (const QString& path : paths) {
        const QFileInfo installed(installedPath(path));
        if (!installed.exists() && !installed.isSymLink())
            continue; // a new file
        if (!moveFile(installedPath(path), oldPath(path))) {
            rollBack(movedAside, {});
            return QStringLiteral("Cannot move %1 aside, update aborting").arg(path);
        }
        movedAside << path;
    }
    QStringList movedIn;
    for (int i = 0; i < paths.size(); ++i) {
        const QString& path = paths[i];
        // Checked again right before it moves: nothing swapped in since the first check is installed.
        if (!isStagedAsListed(path, digests[i])) {
            rollBack(movedAside, movedIn);
            return QStringLiteral("Hash missmath. Abort.");
        }
        if (!moveFile(stagedPath(path), installedPath(path))) {
            rollBack(movedAside, movedIn);
            return QStringLiteral("Cannot install %1, the old files are back in place").arg(path);
        }
        movedIn << path;
        // A replaced program or library keeps the old file's mode (its execute bits).
        if (movedAside.contains(path))
            QFile::setPermissions(installedPath(path), QFile::permissions(oldPath(path)));
    }
    return QString();
}

bool UpdateInstaller::removeOld() const
{
    QDir old(m_programDir + QStringLiteral("/.old"));
    if (!old.exists())
        return true;
    qDebug() << ".old already exist, try to remove it";
    if (!old.removeRecursively())
        return false;
    qDebug() << "Success";
    return true;
}

bool UpdateInstaller::moveFile(const QString& from, const QString& to)
{
    qDebug() << "Move: " << from << "to: " << to;
    if (!QDir().mkpath(QFileInfo(to).absolutePath()))
        return false;
    if (QFile::rename(from, to))
        return true;
    qWarning() << "Cannot move" << from << "to" << to;
    return false;
}

void UpdateInstaller::rollBack(const QStringList& movedAside, const QStringList& movedIn) const
{
    for (const QString& path : movedIn) {
        if (!moveFile(installedPath(path), stagedPath(path)))
            qCritical() << "Update roll-back: cannot take back" << installedPath(path);
    }
    for (const QString& path : movedAside) {
        if (!moveFile(oldPath(path), installedPath(path)))
            qCritical() << "Update roll-back: cannot restore" << installedPath(path);
    }
}
