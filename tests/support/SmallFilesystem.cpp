/*
 * Mounts a tmpfs of limited size and uses up its space with one filler file. fill() works only
 * when the mount succeeded, and release() deletes the filler so that a test can go on with space
 * available.
 */
#include "tests/support/SmallFilesystem.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

SmallFilesystem::SmallFilesystem(const QString& folder, int megabytes)
    : m_folder(folder), m_filler(folder + QStringLiteral("/.filler"))
{
    // For 4 megabytes this gives "size=4m,mode=0700".
    const QByteArray options = QByteArray("size=") + QByteArray::number(megabytes) + "m,mode=0700";
    if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData())
        == 0) {
        m_mounted = true;
        return;
    }
    m_error = QStringLiteral("cannot mount a small file system on %1: %2")
                  .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
}

SmallFilesystem::~SmallFilesystem()
{
    if (m_mounted && ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH) != 0)
        qWarning("SmallFilesystem: %s stays mounted: %s", qPrintable(m_folder), std::strerror(errno));
}

bool SmallFilesystem::fill()
{
    if (!m_mounted)
        return false;
    // O_APPEND lets a repeated fill() continue at the end of an existing filler.
    const int fd = ::open(QFile::encodeName(m_filler).constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0)
        return false;
    // Large blocks first, then single bytes for what is left of the last page.
    static const QByteArray block(64 * 1024, 'x');
    // A short or failed write ends the loop for one size and moves on to the next smaller one.
    // Only the single-byte loop ends with nothing left to write.
    for (int size : {block.size(), 4096, 1}) {
        while (::write(fd, block.constData(), std::size_t(size)) == size) {
        }
    }
    // errno comes from the last failed write and is read before close(), which may change it. Any
    // other error than a full disk gives false.
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full;
}

bool SmallFilesystem::release()
{
    return QFile::remove(m_filler);
}
