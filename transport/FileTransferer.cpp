/*
 * Builds the service's address from a bare host by prefixing https, and owns its network access
 * manager as a child object.
 */
#include "transport/FileTransferer.h"

#include <QNetworkAccessManager>

FileTransferer::FileTransferer(QObject* parent)
    : QObject(parent), m_accessManager(new QNetworkAccessManager(this))
{
}

void FileTransferer::setServerUrl(const QString& host)
{
    m_serverUrl = QStringLiteral("https://") + host;
}

void FileTransferer::sendBugReport(const QString&, const QString&) {}
void FileTransferer::cancle(qulonglong) {}
