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
    QFile::remove(target);
    QFile::copy(QStringLiteral(VARNO_APP_BINARY), target);
    return target;
}
