#include "transport/files/FileTransferer.h"

#include "core/Crypto.h"
#include "core/Deployment.h"
#include "core/GlobalSettings.h"
#include "core/ProxyChangeFollower.h"
#include "core/AppDir.h"
#include "model/Message.h"
#include "transport/files/BugReport.h"
#include "transport/files/Download.h"
#include "transport/files/Upload.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QStandardPaths>

namespace {

QMutex s_urlMutex;
QString s_serverUrl;

QString defaultServerUrl()
{
    return QStringLiteral("https://") + Deployment::defaultServerHost() + QStringLiteral(":443");
}

QString downloadFolder()
{
    if (GlobalSettings::exists())
        return GlobalSettings::instance()->downloadPath();
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

} // namespace

FileTransferer::FileTransferer(QObject* parent)
    : QObject(parent), m_manager(new QNetworkAccessManager(this)), m_bugReport(new BugReport(m_manager, this))
{
    connect(m_bugReport, &BugReport::sent, this, &FileTransferer::bugReportSent);
    ProxyChangeFollower::follow(m_manager);
}

FileTransferer::~FileTransferer()
{
    // Transfers go first: they release their replies, which the managers own.
    qDeleteAll(m_uploads);
    qDeleteAll(m_downloads);
}

void FileTransferer::setServerUrl(const QString& url)
{
    const bool hasScheme = url.startsWith(QLatin1String("http://")) || url.startsWith(QLatin1String("https://"));
    QMutexLocker lock(&s_urlMutex);
    s_serverUrl = hasScheme ? url : QStringLiteral("https://") + url;
}

QString FileTransferer::serverUrl()
{
    QMutexLocker lock(&s_urlMutex);
    return s_serverUrl.isEmpty() ? defaultServerUrl() : s_serverUrl;
}

void FileTransferer::sendBugReport(const QString& username, const QString& comment)
{
    renewManagerIfOffline();
    m_bugReport->sendLog(serverUrl(), appDir, username, comment, m_debugLog);
}

void FileTransferer::sendCrushDump(const QString& username)
{
    renewManagerIfOffline();
    m_bugReport->sendCrashDumps(serverUrl(), appDir, username);
}

bool FileTransferer::checkKeyAndIv(const QSharedPointer<Message>& msg, const QByteArray& key, const QByteArray& iv)
{
    if (key.size() == kAesKeySize && iv.size() == kAesIvSize)
        return true;
    qWarning() << "FileTransferer: refused a file key of" << key.size() << "bytes and an IV of" << iv.size();
    msg->setFileTranserError(
        QCoreApplication::translate("FileTransferer", "The file key or IV is malformed"), true);
    return false;
}

void FileTransferer::uploadFile(QString filename, QString ID, QSharedPointer<Message> msg, QByteArray key,
                                QByteArray iv)
{
    if (!msg || !checkKeyAndIv(msg, key, iv))
        return;
    renewManagerIfOffline();
    run(new Upload(m_manager, serverUrl(), filename, ID, msg, key, iv, this), m_uploads);
}

void FileTransferer::downloadFile(QString fileName, QString id, QSharedPointer<Message> msg, qlonglong size,
                                  QByteArray key, QByteArray iv)
{
    if (!msg || !checkKeyAndIv(msg, key, iv))
        return;
    if (size < 0) {
        msg->setFileTranserError(QCoreApplication::translate("FileTransferer", "The file size is malformed"), true);
        return;
    }
    renewManagerIfOffline();
    run(new Download(m_manager, serverUrl(), downloadFolder(), fileName, id, msg, size, key, iv, this),
        m_downloads);
}

void FileTransferer::run(TransferRecord* transfer, QList<TransferRecord*>& list)
{
    list.append(transfer);
    connect(transfer, &TransferRecord::done, this, [this, transfer] {
        m_uploads.removeOne(transfer);
        m_downloads.removeOne(transfer);
        transfer->deleteLater();
        releaseRetiredManagers();
    });
    transfer->start();
}

void FileTransferer::close()
{
    // Copies: a cancelled transfer may report, and leave the lists, at once.
    const QList<TransferRecord*> all = m_uploads + m_downloads;
    for (TransferRecord* transfer : all)
        transfer->abort();
}

void FileTransferer::suspendDownloads()
{
    // A copy: a transfer that cannot pause may report, and leave its list, at once.
    for (TransferRecord* transfer : m_uploads + m_downloads)
        transfer->suspend();
}

void FileTransferer::resumeDownloads()
{
    renewManagerIfOffline();
    for (TransferRecord* transfer : m_uploads + m_downloads)
        transfer->resume(m_manager);
    releaseRetiredManagers();
}

void FileTransferer::cancle(qulonglong id)
{
    const QList<TransferRecord*> all = m_uploads + m_downloads;
    for (TransferRecord* transfer : all) {
        if (transfer->message()->getId() == id)
            transfer->abort();
    }
}

void FileTransferer::renewManagerIfOffline()
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    const bool offline = m_manager->networkAccessible() != QNetworkAccessManager::Accessible;
    QT_WARNING_POP
    if (!offline)
        return;
    qDebug() << "FileTransferer: network not accessible, new access manager";
    m_retiredManagers.append(m_manager);
    m_manager = new QNetworkAccessManager(this);
    ProxyChangeFollower::follow(m_manager);
    m_bugReport->setManager(m_manager);
    releaseRetiredManagers();
    emit accessManagerRenewed(m_manager);
}

void FileTransferer::releaseRetiredManagers()
{
    for (auto it = m_retiredManagers.begin(); it != m_retiredManagers.end();) {
        QNetworkAccessManager* manager = *it;
        bool inUse = false;
        for (const TransferRecord* transfer : m_uploads + m_downloads)
            inUse = inUse || transfer->manager() == manager;
        if (inUse) {
            ++it;
            continue;
        }
        manager->deleteLater();
        it = m_retiredManagers.erase(it);
    }
}
