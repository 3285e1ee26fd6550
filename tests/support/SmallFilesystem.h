#pragma once

#include <QString>

// A file system of a few MiB (tmpfs) mounted on an empty folder for as long
// as the object lives, to be filled to the last byte: a full disk. Mounting
// takes root (CAP_SYS_ADMIN); where it is refused, mounted() is false and
// error() says why, for the test to skip. The destructor unmounts it
// (lazily: a process still holding a file there cannot keep it mounted).
class SmallFilesystem
{
public:
    SmallFilesystem(const QString& folder, int megabytes);
    ~SmallFilesystem();
    SmallFilesystem(const SmallFilesystem&) = delete;
    SmallFilesystem& operator=(const SmallFilesystem&) = delete;

    bool mounted() const { return m_mounted; }
    QString error() const { return m_error; }
    // Writes a filler file until no byte is left; false when it could not.
    bool fill();
    // Removes the filler: the space is back.
    bool release();

private:
    QString m_folder;
    QString m_filler;
    QString m_error;
    bool m_mounted = false;
};
