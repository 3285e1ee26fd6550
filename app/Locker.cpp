/*
 * Lets one copy of the program run at a time and lets later copies wake it. The lock file decides
 * who is first; the winner listens on a local server, and a copy that finds the lock taken
 * connects to that server under the same name. Incoming connections are accepted here, and text
 * sent over them is passed on as a signal.
 */
#include "app/Locker.h"

#include <QCryptographicHash>
#include <QLocalSocket>
#include <QLockFile>
#include <QtDebug>

Locker::Locker(const QString& lockFilePath, QObject* parent)
    : QObject(parent)
    , m_lockFile(std::make_unique<QLockFile>(lockFilePath))
    , m_serverName(QStringLiteral("DefaultServerName"))
{
    connect(&m_server, &QLocalServer::newConnection, this, &Locker::ativate, Qt::QueuedConnection);
    connect(&m_server, &QLocalServer::newConnection, this, &Locker::acceptConnection, Qt::QueuedConnection);
}

Locker::~Locker()
{
    unlock();
    m_lockFile.reset();
}

QString Locker::serverNameFor(const QString& programPath)
{
    return QString::fromLatin1(QCryptographicHash::hash(programPath.toUtf8(), QCryptographicHash::Md4).toHex());
}

void Locker::setServerName(const QString& name)
{
    m_serverName = name;
}

QString Locker::serverName() const
{
    return m_serverName;
}

bool Locker::tryLock(int ms)
{
    return m_lockFile->tryLock(ms);
}

bool Locker::isLocked() const
{
    return m_lockFile->isLocked();
}

bool Locker::listen()
{
    // Holding the lock means no other copy serves this name: whatever is left
    // under it belongs to a copy that died without closing its server.
    if (isLocked())
        QLocalServer::removeServer(m_serverName);
    // Must be set before listen(), which creates the socket with these rights.
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    return m_server.listen(m_serverName);
}

Locker::StartResult Locker::lockOrActivate(QLocalSocket* probe, int maxKnocks)
{
    if (tryLock(1000))
        return StartResult::Locked;
    for (int n = 0; n < maxKnocks; ++n) {
        probe->connectToServer(m_serverName, QIODevice::ReadWrite);
        qInfo().noquote() << QStringLiteral("Another copy of application are runing, try to activate it: ")
                + QString::number(n);
        if (probe->waitForConnected(1000))
            return StartResult::Activated;
        // The lock is retried after a failed knock because the other copy may have ended
        // meanwhile. The last knock has no retry: 61 knocks go with at most 61 lock attempts, the
        // first one included.
        if (n + 1 < maxKnocks && tryLock(1000))
            return StartResult::Locked;
    }
    return StartResult::NoAnswer;
}

void Locker::unlock()
{
    if (m_lockFile)
        m_lockFile->unlock();
}

void Locker::release()
{
    // The server closes first, so a copy that then gets the lock does not find the name still in
    // use.
    m_server.close();
    unlock();
}

void Locker::acceptConnection()
{
    if (!m_server.hasPendingConnections())
        return;
    QLocalSocket* socket = m_server.nextPendingConnection();
    connect(socket, &QLocalSocket::readyRead, this, &Locker::readData);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    emit ativate();
}

void Locker::readData()
{
    // Works only when called through a socket's signal, since sender() is null otherwise. One text
    // may arrive in several pieces, each with its own signal.
    auto* socket = qobject_cast<QLocalSocket*>(sender());
    if (socket)
        emit newData(QString::fromUtf8(socket->readAll()));
}
