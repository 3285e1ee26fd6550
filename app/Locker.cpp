#include "app/Locker.h"

#include <QLockFile>

Locker::Locker(const QString& lockFilePath, QObject* parent)
    : QObject(parent), m_lockFile(std::make_unique<QLockFile>(lockFilePath))
{
    connect(&m_server, &QLocalServer::newConnection, this, &Locker::ativate, Qt::QueuedConnection);
}

Locker::~Locker() { unlock(); }
bool Locker::tryLock(int ms) { return m_lockFile->tryLock(ms); }
bool Locker::listen() { return m_server.listen(m_serverName); }
void Locker::unlock() { m_lockFile->unlock(); }
