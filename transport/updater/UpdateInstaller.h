#pragma once

#include <QString>
#include <QStringList>

// Swaps staged program files in: checks every staged file (a plain file, not
// a link, with its digest) before anything moves and again right before it
// moves, moves the installed files aside into ".old", moves the staged ones
// in, and puts everything back when any move fails, so that the program
// folder holds either the old files or the new ones.
class UpdateInstaller
{
public:
    UpdateInstaller(const QString& programDir, const QString& stagingDir);

    // Empty when installed; else what went wrong (nothing changed then).
    QString install(const QStringList& paths, const QStringList& digests);
    // Empty when every staged file matches its digest.
    QString verify(const QStringList& paths, const QStringList& digests) const;

private:
    QString installedPath(const QString& path) const { return m_programDir + '/' + path; }
    QString oldPath(const QString& path) const { return m_programDir + QStringLiteral("/.old/") + path; }
    QString stagedPath(const QString& path) const { return m_stagingDir + '/' + path; }
    bool isStagedAsListed(const QString& path, const QString& digest) const;
    bool removeOld() const;
    // Moves a file, creating the target's folder; logs the move.
    static bool moveFile(const QString& from, const QString& to);
    void rollBack(const QStringList& movedAside, const QStringList& movedIn) const;

    QString m_programDir;
    QString m_stagingDir;
};
