/*
 * Swaps the global appDir and the key file path for ones in a temporary folder, and undoes both on
 * destruction. Because each object restores the value it found, nested ones must end in reverse
 * order.
 */
#include "tests/support/TempAppDir.h"

#include "core/AppDir.h"
#include "core/platform/DataProtection.h"

#include <QFile>

TempAppDir::TempAppDir()
    : m_previousAppDir(appDir)
{
    appDir = m_dir.path();
    DataProtection::setKeyFilePathForTesting(m_dir.filePath(QStringLiteral("user-config/data-protection.key")));
}

TempAppDir::~TempAppDir()
{
    appDir = m_previousAppDir;
    DataProtection::setKeyFilePathForTesting(QString());
}

QString TempAppDir::installBinary() const
{
    const QString target = m_dir.filePath(QStringLiteral("varno"));
    // QFile::copy() does not overwrite, so an earlier copy has to go first.
    QFile::remove(target);
    QFile::copy(QStringLiteral(VARNO_APP_BINARY), target);
    return target;
}

bool TempAppDir::writeFile(const QString& name, const QByteArray& content) const
{
    QFile f(m_dir.filePath(name));
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

QByteArray TempAppDir::readFile(const QString& name) const
{
    QFile f(m_dir.filePath(name));
    // An unreadable file and an empty one give the same result.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
