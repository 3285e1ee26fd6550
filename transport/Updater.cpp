/*
 * Gives the object a thread of its own: start() moves it there, and the destructor stops the
 * thread.
 */
#include "transport/Updater.h"

Updater::Updater(const QUrl& baseUrl, QObject* parent)
    : QObject(parent), m_baseUrl(baseUrl)
{
    m_thread.setObjectName(QStringLiteral("updater"));
}

Updater::~Updater()
{
    // quit() only ends the event loop; work still running after a second is terminated.
    m_thread.quit();
    if (!m_thread.wait(1000)) {
        m_thread.terminate();
        m_thread.wait(1000);
    }
}

void Updater::start()
{
    if (parent())
        return; // an object with a parent cannot change threads
    moveToThread(&m_thread);
    m_thread.start();
}
