#pragma once

#include <QByteArray>
#include <QString>

// Writes gzip files with zlib's file functions (level 5, mode "wb5"), the form
// the diagnostics uploads send.
class GzipFile
{
public:
    // Compresses data into path, replacing it; false with a text on any failure
    // (the file is then removed).
    static bool write(const QString& path, const QByteArray& data, QString* error);
};
