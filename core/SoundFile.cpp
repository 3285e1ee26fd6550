#include "core/SoundFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace {
QString tooLarge(const QString& path)
{
    return QCoreApplication::translate("SoundFile", "The sound file %1 is larger than %2 MB.")
        .arg(path)
        .arg(SoundFile::maxSize / (1024 * 1024));
}
} // namespace

QString SoundFile::check(const QString& path)
{
    if (path.isEmpty())
        return QCoreApplication::translate("SoundFile", "No sound file is chosen.");
    const QFileInfo info(path);
    if (!info.exists())
        return QCoreApplication::translate("SoundFile", "The sound file %1 does not exist.").arg(path);
    // A resource is compiled into the program: always a plain file.
    if (path.startsWith(QLatin1String(":/")))
        return QString();
    if (!info.isFile())
        return QCoreApplication::translate("SoundFile", "%1 is not a regular file.").arg(path);
    if (info.size() > maxSize)
        return tooLarge(path);
    return QString();
}

SoundFile::Result SoundFile::read(const QString& path)
{
    Result result;
    result.error = check(path);
    if (!result.error.isEmpty())
        return result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = QCoreApplication::translate("SoundFile", "The sound file %1 cannot be read: %2")
                           .arg(path, file.errorString());
        return result;
    }
    QByteArray content = file.read(maxSize + 1);
    if (file.error() != QFileDevice::NoError) {
        result.error = QCoreApplication::translate("SoundFile", "The sound file %1 cannot be read: %2")
                           .arg(path, file.errorString());
        return result;
    }
    if (content.size() > maxSize) {
        result.error = tooLarge(path);
        return result;
    }
    result.data = content.isNull() ? QByteArray("") : std::move(content);
    return result;
}
