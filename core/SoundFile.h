#pragma once

#include <QByteArray>
#include <QString>

// Reads a notification sound's file: a built-in ":/" resource, or a regular
// file of at most maxSize bytes. Devices, pipes, folders and oversized files
// are refused with a text that says why, before anything is read.
class SoundFile
{
public:
    static constexpr qint64 maxSize = 4 * 1024 * 1024;

    struct Result
    {
        QByteArray data;   // null when the file was refused or could not be read
        QString error;
    };

    // What is wrong with the path as a sound file, or an empty text when it
    // may be read. Looks at the file's kind and size only.
    static QString check(const QString& path);
    // The file's content; checks again and reads at most maxSize bytes, so a
    // file that grows meanwhile is refused too. Any thread.
    static Result read(const QString& path);
};
