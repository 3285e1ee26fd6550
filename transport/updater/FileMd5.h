#pragma once

#include <QString>

// The lower-case hex MD5 digest of a file's content; empty when the file
// cannot be read.
class FileMd5
{
public:
    static QString of(const QString& path);
};
