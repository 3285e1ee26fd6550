/*
 * Remembers that a restart was asked for and, when launchIfRequested() is called, starts the given
 * program as a detached process.
 */
#include "app/RestartAfterExit.h"

#include <QProcess>
#include <QtDebug>

RestartAfterExit::RestartAfterExit(const QString& program, const QStringList& arguments, QObject* parent)
    : QObject(parent)
    , m_program(program)
    , m_arguments(arguments)
{
}

void RestartAfterExit::request()
{
    if (m_requested)
        return;
    // Set before the signal, so a slot that calls request() again returns at once.
    m_requested = true;
    qInfo() << "Restart requested";
    emit requested();
}

bool RestartAfterExit::launchIfRequested()
{
    if (!m_requested)
        return true;
    qInfo() << "Starting a new copy" << m_program << m_arguments;
    if (QProcess::startDetached(m_program, m_arguments))
        return true;
    qWarning() << "The new copy could not be started:" << m_program;
    return false;
}
