#include "transport/updater/Updater.h"

#include "core/AppDir.h"
#include "core/Deployment.h"
#include "core/ProxyChangeFollower.h"
#include "transport/updater/FileMd5.h"
#include "transport/updater/UpdateInstaller.h"
#include "transport/updater/UpdateManifest.h"
#include "transport/updater/UpdatePath.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSettings>
#include <QSslCertificate>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <utility>

namespace {
const char* const kUpdatePath = "updatePath";

// Why a request failed, for the log: the error, the service's status and the
// address without its query (the device's id and the login). The reply's own
// error text is never logged: it holds the whole address.
QString failureOf(const QNetworkReply* reply)
{
    const char* error = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error());
    QString text = QString::fromLatin1(error ? error : "UnknownError");
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        text += QStringLiteral(", HTTP status %1").arg(status.toInt());
    return text + QStringLiteral(", ") + reply->url().toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
}
}

Updater::Updater(const QUrl& baseUrl, QObject* parent)
    : QObject(parent), m_baseUrl(baseUrl)
{
    m_thread.setObjectName(QStringLiteral("updater"));
    // The access manager belongs to the updater's thread and ends with it.
    connect(&m_thread, &QThread::finished, this, [this] {
        delete m_accessManager;
        m_accessManager = nullptr;
    }, Qt::DirectConnection);
    makeStagingRoot();
    // Every request of the updater trusts the embedded CA only.
    m_sslConfiguration = QSslConfiguration::defaultConfiguration();
    m_sslConfiguration.setProtocol(QSsl::TlsV1_2);
    m_sslConfiguration.setCaCertificates(QSslCertificate::fromData(Deployment::caCertificatePem()));
}

Updater::~Updater()
{
    m_thread.quit();
    m_thread.wait();
}

void Updater::start()
{
    if (m_thread.isRunning() || parent())
        return; // an object with a parent cannot change threads
    moveToThread(&m_thread);
    m_thread.start(QThread::InheritPriority);
}

QNetworkAccessManager* Updater::accessManager()
{
    if (!m_accessManager) {
        m_accessManager = new QNetworkAccessManager(this);
        ProxyChangeFollower::follow(m_accessManager);
    }
    return m_accessManager;
}

QNetworkReply* Updater::get(const QUrl& url)
{
    QNetworkRequest request(url);
    request.setSslConfiguration(m_sslConfiguration);
    return accessManager()->get(request);
}

QUrl Updater::fileListUrl() const
{
    QStringList items;
    for (auto it = m_parameters.begin(); it != m_parameters.end(); ++it) {
        if (it.value().isEmpty())
            items << it.key();
        else
            items << it.key() + '=' + QString::fromLatin1(QUrl::toPercentEncoding(it.value()));
    }
    return QUrl(m_baseUrl.toString() + '/' + m_fileListPath + '?' + items.join('&'), QUrl::TolerantMode);
}

bool Updater::makeStagingRoot()
{
    if (m_staging && m_staging->isValid())
        return true;
    // A fixed name in the shared temporary folder could be made first by another user, or hold
    // their links; a fresh private folder cannot.
    m_staging = std::make_unique<QTemporaryDir>(QDir::tempPath() + '/' + QCoreApplication::applicationName()
                                                + QStringLiteral("-update-XXXXXX"));
    if (m_staging->isValid() && QFile::setPermissions(m_staging->path(), QFile::ReadOwner | QFile::WriteOwner
                                                                             | QFile::ExeOwner))
        return true;
    qWarning() << "Cannot make a staging folder for updates:" << m_staging->errorString();
    m_staging.reset();
    return false;
}

QString Updater::stagingRoot() const
{
    return m_staging ? m_staging->path() : QString();
}

QString Updater::stagingRelative(const QString& path) const
{
    return m_updateFilesPath + '/' + m_updateFolder + '/' + path;
}

QString Updater::stagingFolder() const
{
    return stagingRoot() + '/' + m_updateFilesPath + '/' + m_updateFolder;
}

void Updater::checkVersionOnce()
{
    if (!m_checkedOnce)
        checkVersion();
    m_checkedOnce = true;
}

void Updater::checkVersion()
{
    m_updateFiles.clear();
    m_updateHashes.clear();
    m_pendingDownloads = 0;
    const QUrl url = fileListUrl();
    // The query holds the device's id and the login: neither goes to the log.
    qDebug() << "Update check:" << url.toString(QUrl::RemoveQuery);
    if (!makeStagingRoot()) {
        emit checkFinished(false);
        return;
    }
    connect(get(url), &QNetworkReply::finished, this, &Updater::versionFileDownloaded);
}

void Updater::renewAccessManagerIfOffline()
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    const bool offline = m_accessManager
        && m_accessManager->networkAccessible() == QNetworkAccessManager::NotAccessible;
    QT_WARNING_POP
    if (!offline)
        return;
    qInfo() << "Network not accessible: a new access manager for the next requests";
    QNetworkAccessManager* old = m_accessManager;
    old->disconnect();
    m_accessManager = new QNetworkAccessManager(this);
    ProxyChangeFollower::follow(m_accessManager);
    old->deleteLater(); // with the reply that has just finished
}

void Updater::versionFileDownloaded()
{
    renewAccessManagerIfOffline();
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply) {
        qWarning() << "Failed reply from server";
        emit checkFinished(false);
        return;
    }
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        // Said once until a check gets through: the check is repeated.
        if (!std::exchange(m_checkFailureSaid, true))
            qInfo().noquote() << "Update check failed:" << failureOf(reply);
        emit checkFinished(false);
        return;
    }
    m_checkFailureSaid = false;
    const QByteArray body = reply->readAll();
    const UpdateManifest manifest = UpdateManifest::parse(body);
    if (!manifest.isValid()) {
        qWarning() << manifest.error();
        if (manifest.isRefused())
            emit updateError(manifest.error());
        emit checkFinished(false);
        return;
    }
    m_updateFolder = manifest.folder();
    compareWithInstalled(manifest.paths(), manifest.digests());
    saveFileList(body);
    if (!m_updateFiles.isEmpty()) {
        qDebug() << "Update available";
        m_pendingDownloads = 0;
        emit updateReady();
    }
    emit checkFinished(!m_updateFiles.isEmpty());
}

void Updater::compareWithInstalled(const QStringList& paths, const QStringList& digests)
{
    for (int i = 0; i < paths.size(); ++i) {
        const QString local = FileMd5::of(appDir + '/' + paths[i]);
        if (local == digests[i])
            continue;
        if (local.isEmpty())
            qDebug() << "File: " << paths[i] << "missing. Need update";
        else
            qDebug() << "File: " << paths[i] << "is not up to date. Need update: " << local << " : " << digests[i];
        m_updateFiles << paths[i];
        m_updateHashes << digests[i];
    }
}

void Updater::saveFileList(const QByteArray& body)
{
    if (!UpdatePath::isLinkFree(stagingRoot(), stagingRelative(QString())) || !QDir().mkpath(stagingFolder())) {
        qWarning() << "Cannot make" << stagingFolder();
        return;
    }
    QFile file(stagingFolder() + QStringLiteral("/version_new.json"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(QJsonDocument::fromJson(body).toJson(QJsonDocument::Indented)) < 0)
        qWarning() << "Cannot write" << file.fileName();
}

void Updater::downloadUpdate()
{
    if (m_updateFiles.isEmpty()) {
        qDebug() << "Nothing to update";
        return;
    }
    m_pendingDownloads = 0;
    for (int i = 0; i < m_updateFiles.size(); ++i) {
        const QString& path = m_updateFiles[i];
        qDebug() << "Check file in download directory: " << path;
        if (UpdatePath::isPlainFile(stagingRoot(), stagingRelative(path))
            && FileMd5::of(stagingFolder() + '/' + path) == m_updateHashes[i]) {
            qDebug() << "File " << path << " already downloaded";
            continue;
        }
        QUrl url(m_baseUrl);
        url.setPath(QStringLiteral("/%1/%2/%3").arg(m_updateFilesPath, m_updateFolder, path), QUrl::DecodedMode);
        qDebug() << "File not found. Try to download: " << url.toString();
        QNetworkReply* reply = get(url);
        reply->setProperty(kUpdatePath, path);
        connect(reply, &QNetworkReply::finished, this, &Updater::fileDownloaded);
        ++m_pendingDownloads;
    }
    qDebug() << "files to download: " << m_pendingDownloads;
    if (m_pendingDownloads == 0)
        finishDownloads();
}

void Updater::fileDownloaded()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply) {
        qWarning() << "Failed reply from server";
        return;
    }
    reply->deleteLater();
    const QString path = reply->property(kUpdatePath).toString();
    if (!m_updateFiles.contains(path))
        return; // a reply of an earlier round
    qDebug() << "recive file: " << reply->size();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status != 200) {
        qWarning().noquote() << "Download of" << path << "failed:" << failureOf(reply) << "update failed";
        return;
    }
    if (!saveDownloadedFile(reply, path))
        return;
    if (--m_pendingDownloads == 0) {
        qDebug() << "All updates download. Ready to update";
        finishDownloads();
    }
}

bool Updater::saveDownloadedFile(QNetworkReply* reply, const QString& path)
{
    const QString target = stagingFolder() + '/' + path;
    // Nothing in the staging folder is followed out of it.
    if (!UpdatePath::isLinkFree(stagingRoot(), stagingRelative(path))
        || !QDir().mkpath(QFileInfo(target).absolutePath())
        || !UpdatePath::isLinkFree(stagingRoot(), stagingRelative(path))) {
        qWarning() << "Refused to stage" << path << "through a link; update failed";
        return false;
    }
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
        qDebug() << "File " << target << " already exist, try to remove it";
        if (!QFile::remove(target)) {
            qWarning() << "cannot remove file " << target << " update failed";
            return false;
        }
    }
    qDebug() << "Try to save file: " << target;
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        qWarning() << "Can not save file to " << target << " update failed";
        return false;
    }
    const QByteArray body = reply->readAll();
    const QStorageInfo volume(stagingRoot());
    if (body.size() >= volume.bytesAvailable()) {
        qWarning() << "No space available at " << volume.rootPath() << " update failed";
        file.close();
        file.remove();
        emit updateError(tr("Update failed. No space available at ") + volume.rootPath());
        return false;
    }
    if (file.write(body) != body.size() || !file.flush()) {
        qWarning() << "Can not save file to " << target << " update failed";
        file.remove();
        return false;
    }
    file.close();
    const int listed = m_updateFiles.indexOf(path);
    if (listed < 0 || FileMd5::of(target) != m_updateHashes[listed]) {
        qWarning() << "Downloaded" << path << "does not match its digest; update failed";
        QFile::remove(target);
        emit updateError(QStringLiteral("Hash missmath. Abort."));
        return false;
    }
    return true;
}

void Updater::finishDownloads()
{
    const QFileInfo folder(appDir);
    if (!folder.isDir() || !folder.isWritable()) {
        const QString text = tr("An update is ready, but the program folder %1 is not writable: "
                                "install the new version with the rights of the folder's owner.")
                                 .arg(QDir::toNativeSeparators(appDir));
        qWarning() << text;
        emit updateError(text);
        return;
    }
    emit updateDownloaded();
}

void Updater::update()
{
    UpdateInstaller installer(appDir, stagingFolder());
    const QString error = installer.install(m_updateFiles, m_updateHashes);
    if (!error.isEmpty()) {
        qWarning() << error;
        emit updateError(error);
        return;
    }
    emit updated();
    restart();
}

void Updater::restart()
{
    const QString program =
        m_restartProgram.isEmpty() ? QCoreApplication::arguments().value(0) : m_restartProgram;
    const QStringList arguments = QStringList{QStringLiteral("-f")} + m_restartArguments;
    qDebug() << "Start new version of application with remove .old folder flag";
    qDebug() << "run" << program << arguments;
    if (!QProcess::startDetached(program, arguments)) {
        const QString text = tr("The update is installed, but %1 could not be started: start it again.")
                                 .arg(QDir::toNativeSeparators(program));
        qWarning() << text;
        emit updateError(text);
        return;
    }
    m_thread.quit();
    emit needTerminate();
}

void Updater::submitInstalled()
{
    if (appDir.isEmpty())
        return; // no program folder to keep the answer in
    const QString settingsPath = appDir + QStringLiteral("/settings.ini");
    if (QFile::exists(settingsPath)
        && !QSettings(settingsPath, QSettings::IniFormat).value(QStringLiteral("InsErr"), 0).toBool())
        return;
    QUrl url(m_baseUrl.toString() + QStringLiteral("/installed?platform=windows&guid=")
                 + QString::fromLatin1(QUrl::toPercentEncoding(m_parameters.value(QStringLiteral("guid")))),
             QUrl::TolerantMode);
    QNetworkRequest request(url);
    request.setSslConfiguration(m_sslConfiguration);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    connect(accessManager()->post(request, QByteArray()), &QNetworkReply::finished, this,
            &Updater::onInstallSubmited);
}

void Updater::onInstallSubmited()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply)
        return;
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    qDebug() << "install reported" << status;
    QSettings settings(appDir + QStringLiteral("/settings.ini"), QSettings::IniFormat);
    settings.setValue(QStringLiteral("InsErr"), status == 200 ? 0 : 1);
    settings.sync();
}

bool Updater::clear()
{
    qDebug() << "Try to remove temp files";
    const bool temp = !m_staging || m_staging->remove();
    m_staging.reset(); // the next check makes a new one
    qDebug() << temp;
    qDebug() << "Try to remove .old folder";
    const bool old = QDir(appDir + QStringLiteral("/.old")).removeRecursively();
    qDebug() << old;
    return temp && old;
}
