/*
 * Saves PATH along with whether it was set at all, so that the destructor restores an empty value
 * and a missing one differently.
 */
#include "tests/support/NoLauncher.h"

#include <QFile>

NoLauncher::NoLauncher()
    : m_path(qgetenv("PATH"))
    , m_hadPath(qEnvironmentVariableIsSet("PATH"))
{
    if (!m_dir.isValid())
        return;
    qputenv("PATH", QFile::encodeName(m_dir.path()));
    m_ready = true;
}

NoLauncher::~NoLauncher()
{
    if (m_hadPath)
        qputenv("PATH", m_path);
    else
        qunsetenv("PATH");
}
