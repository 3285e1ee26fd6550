#include "transport/files/GzipFile.h"

#include <QFile>

#include <zlib.h>

bool GzipFile::write(const QString& path, const QByteArray& data, QString* error)
{
    gzFile file = gzopen(QFile::encodeName(path).constData(), "wb5");
    if (!file) {
        *error = QStringLiteral("gzopen: cannot create %0").arg(path);
        return false;
    }
    bool ok = true;
    for (qint64 done = 0; ok && done < data.size();) {
        const unsigned step = unsigned(qMin<qint64>(data.size() - done, 1 << 20));
        const int written = gzwrite(file, data.constData() + done, step);
        ok = written == int(step);
        done += step;
    }
    if (!ok) {
        int code = 0;
        *error = QStringLiteral("gzwrite: %0").arg(QString::fromLatin1(gzerror(file, &code)));
    }
    if (gzclose(file) != Z_OK && ok) {
        ok = false;
        *error = QStringLiteral("gzclose: cannot finish %0").arg(path);
    }
    if (!ok)
        QFile::remove(path);
    return ok;
}
