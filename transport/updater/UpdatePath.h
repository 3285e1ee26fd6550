#pragma once

#include <QString>

// Paths named by the update service: a file relative to the program folder or
// the folder an update is served from. Only plain relative paths pass: nothing
// absolute and no ".." segment, so that neither the staging folder nor the
// program folder can be left.
class UpdatePath
{
public:
    static bool isSafe(const QString& path);
    // True when neither root nor any existing folder or file on the way from
    // root to root/path is a symbolic link: writing there stays inside root.
    static bool isLinkFree(const QString& root, const QString& path);
    // True when root/path is a regular file reached without any symbolic link.
    static bool isPlainFile(const QString& root, const QString& path);
};
