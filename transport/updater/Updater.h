#pragma once

#include <QMap>
#include <QObject>
#include <QSslConfiguration>
#include <QStringList>
#include <QThread>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QTemporaryDir;

// Keeps the program files equal to the files the update service lists: asks
// for the list with MD5 digests, stages the files that differ in a private
// folder of this run (mode 0700, unpredictable name, under the temporary
// folder; removed with the updater), checks each staged file, and on update() swaps them in (old files into ".old"), restarts the
// program and asks this one to quit. Reports a fresh installation once. Lives
// on a thread of its own after start(); reach it by queued calls.
class Updater : public QObject
{
    Q_OBJECT
public:
    explicit Updater(const QUrl& baseUrl, QObject* parent = nullptr);
    ~Updater() override;

    void setFileListPath(const QString& path) { m_fileListPath = path; }
    void setUpdateFilesPath(const QString& path) { m_updateFilesPath = path; }
    // Query parameter of the file-list request (inserted or replaced).
    void addQueryItem(const QString& key, const QString& value) { m_parameters.insert(key, value); }
    void setRestartArguments(const QStringList& args) { m_restartArguments = args; }
    QStringList restartArguments() const { return m_restartArguments; }
    // The program started after an update (default: this process's program).
    void setRestartProgram(const QString& program) { m_restartProgram = program; }
    // The private staging folder; empty when it could not be made.
    QString stagingRoot() const;
    QUrl fileListUrl() const;

    // Moves the updater to its own thread and starts it.
    void start();

public slots:
    void checkVersion();
    void checkVersionOnce();
    void downloadUpdate();
    void update();
    void addlogin(const QString& login) { m_parameters.insert(QStringLiteral("login"), login); }
    void removelogin() { m_parameters.remove(QStringLiteral("login")); }
    void submitInstalled();
    bool clear();

signals:
    void checkFinished(bool updateAvailable);
    void updateReady();
    void updateDownloaded();
    void updated();
    void needTerminate();
    void updateError(const QString& text);

private slots:
    void versionFileDownloaded();
    void fileDownloaded();
    void onInstallSubmited();

private:
    QNetworkAccessManager* accessManager();
    // A manager that reports the network as not accessible stays so; later
    // requests go through a new one.
    void renewAccessManagerIfOffline();
    QNetworkReply* get(const QUrl& url);
    // Makes the private staging folder when there is none; false when that fails.
    bool makeStagingRoot();
    QString stagingFolder() const;
    QString stagingRelative(const QString& path) const;
    void compareWithInstalled(const QStringList& paths, const QStringList& digests);
    void saveFileList(const QByteArray& body);
    bool saveDownloadedFile(QNetworkReply* reply, const QString& path);
    void finishDownloads();
    void restart();

    QThread m_thread;
    QNetworkAccessManager* m_accessManager = nullptr;
    QSslConfiguration m_sslConfiguration;
    QUrl m_baseUrl;
    QString m_fileListPath;
    QString m_updateFilesPath;
    QMap<QString, QString> m_parameters;
    QStringList m_restartArguments;
    QString m_restartProgram;
    std::unique_ptr<QTemporaryDir> m_staging;
    QStringList m_updateFiles;
    QStringList m_updateHashes;
    QString m_updateFolder;
    int m_pendingDownloads = 0;
    bool m_downloadFailed = false;
    bool m_checkedOnce = false;
    bool m_checkFailureSaid = false;
};
