#include "protocol/NetworkManager.h"

#include "core/SecureBuffer.h"


NetworkManager::NetworkManager(QObject* parent)
    : QObject(parent)
{
}

NetworkManager::~NetworkManager() = default;

void NetworkManager::setGuid(const QByteArray& guid) { m_guid = guid; }
void NetworkManager::setOldGuid(const QByteArray& guid) { m_oldGuid = guid; }

void NetworkManager::setHardwareDeviceInfo(const QString& computerName, const QString& description)
{
    m_computerName = computerName;
    m_deviceDescription = description;
}

void NetworkManager::open(const QUrl& url)
{
    m_endpoint = url;
}

void NetworkManager::close()
{
    emit closed();
}

void NetworkManager::reconnectToServer() {}
void NetworkManager::disconnectFromServer() {}
void NetworkManager::search(const QString&) {}
void NetworkManager::deleteContact(uint) {}
void NetworkManager::clearHistory(uint, qulonglong) {}
void NetworkManager::clearLocalHistory(uint, qulonglong) {}
void NetworkManager::clearAllLocalHistory() {}
void NetworkManager::checkPinCode(const QString&) {}

void NetworkManager::sendPinCode(char* pin, int pinlen)
{
    SecureBuffer::wipeAndFree(pin, pinlen > 0 ? std::size_t(pinlen) : 0);
}

void NetworkManager::clearPin() {}
void NetworkManager::logOut(const QString&, bool) {}
void NetworkManager::createGroupChat(const QList<quint32>&, const QString&) {}
void NetworkManager::addUsersToGroupChat(const QList<quint32>&, uint) {}
void NetworkManager::setNickname(const QString&) {}
void NetworkManager::sendCustomNickname(qlonglong, const QString&) {}
void NetworkManager::changeMute(uint, bool) {}
void NetworkManager::initDownloadAllHistory() {}
void NetworkManager::getMessagesStats() {}

void NetworkManager::signIn(const QString&, char* pass, size_t passlen)
{
    SecureBuffer::wipeAndFree(pass, passlen);
}

void NetworkManager::signUp(const QString&, char* pass, size_t passlen)
{
    SecureBuffer::wipeAndFree(pass, passlen);
}
