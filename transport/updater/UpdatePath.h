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
};
