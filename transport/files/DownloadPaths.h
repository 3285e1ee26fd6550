#pragma once

#include <QString>

// Where a download is written: the partial file (".tmp") and the final name,
// both inside the download folder. A taken final name (a file or a link of
// that name) gets " (k)" before its suffix; a fresh download numbers its
// partial file the same way.
class DownloadPaths
{
public:
    // The last path component of a peer's file name with its leading dots
    // replaced by "_" (never a hidden file); the fallback when that is
    // empty, "." or "..".
    static QString safeName(const QString& fileName, const QString& fallback);

    // A fresh download: "name.tmp" and "name", or "name (k).tmp" and
    // "base (k).ext" with the first k for which neither exists.
    static DownloadPaths fresh(const QString& dir, const QString& name);
    // A resumed download: the first free final name; the partial file stays.
    static QString freeFinalPath(const QString& dir, const QString& name);
    // True when path is a partial file directly inside dir.
    static bool isPartialFileIn(const QString& path, const QString& dir);

    QString tmpPath;
    QString finalPath;

private:
    static bool isTaken(const QString& path);
    static QString numbered(const QString& dir, const QString& name, int k);
};
