#pragma once

#include <QObject>
#include <QStringList>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>

// Start-up face of the self-updater: configuration, its own thread and the
// slots and signals main wires. Checking and installing come with the updater work.
class Updater : public QObject
{
    Q_OBJECT
public:
    explicit Updater(const QUrl& baseUrl, QObject* parent = nullptr);
    ~Updater() override;

    void setFileListPath(const QString& path) { m_fileListPath = path; }
    void setUpdateFilesPath(const QString& path) { m_updateFilesPath = path; }
    void addQueryItem(const QString& key, const QString& value) { m_query.addQueryItem(key, value); }
    void setRestartArguments(const QStringList& args) { m_restartArguments = args; }
    QStringList restartArguments() const { return m_restartArguments; }
    // Moves the updater to its own thread.
    void start();

public slots:
    void submitInstalled() {}
    void checkVersion() {}
    void checkVersionOnce() {}
    void downloadUpdate() {}
    void update() {}
    void addlogin(const QString& login) { m_login = login; }
    void removelogin() { m_login.clear(); }

signals:
    void updateReady();
    void updateDownloaded();
    void needTerminate();

private:
    QThread m_thread;
    QUrl m_baseUrl;
    QString m_fileListPath;
    QString m_updateFilesPath;
    QUrlQuery m_query;
    QStringList m_restartArguments;
    QString m_login;
};
