#include "protocol/NetworkManager.h"

#include "core/SecureBuffer.h"

namespace {

void wipeSecret(char* data, int size)
{
    SecureBuffer::wipeAndFree(data, size > 0 ? std::size_t(size) : 0);
}

} // namespace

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

void NetworkManager::changePassword(char* oldpass, int oldpass_len, char* newpass, int newpass_len)
{
    wipeSecret(oldpass, oldpass_len);
    wipeSecret(newpass, newpass_len);
}

void NetworkManager::setPinCode(bool, char* pass, int passlen, const QString&) { wipeSecret(pass, passlen); }
void NetworkManager::setdPinCode(bool, char* pass, int passlen, const QString&) { wipeSecret(pass, passlen); }
void NetworkManager::syncTime() {}
void NetworkManager::getDeviceList() {}
void NetworkManager::deleteDevice(uint, char* passkey, int passkey_len) { wipeSecret(passkey, passkey_len); }
void NetworkManager::lockDevice(uint, char* passkey, int passkey_len) { wipeSecret(passkey, passkey_len); }
void NetworkManager::lockNewDevices(bool, char* passkey, int passkey_len) { wipeSecret(passkey, passkey_len); }
void NetworkManager::unlockDevice(uint) {}
void NetworkManager::closeSessionDevice(uint) {}
void NetworkManager::setDeviceName(qulonglong, const QString&) {}
void NetworkManager::trustUser(uint) {}
void NetworkManager::downloadAllHistory(bool) {}
void NetworkManager::stopDownloadingAllHistory() {}
void NetworkManager::configureStickers(const QList<quint32>&) {}
