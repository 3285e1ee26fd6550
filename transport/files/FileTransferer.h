#pragma once

#include "core/Singleton.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>

class FileTransfer;
class Message;
#include <QNetworkAccessManager>

// The process-wide service that moves file-message attachments to and from
// the deployment's HTTPS file service. It lives in the worker thread, where
// its slots run; every transfer reports to its Message exactly once.
class FileTransferer : public QObject, public Singleton<FileTransferer>
{
    Q_OBJECT
public:
    explicit FileTransferer(QObject* parent = nullptr);
    ~FileTransferer() override;

    // The base URL of the file service; "https://" is put in front of a
    // value that names neither http nor https.
    static void setServerUrl(const QString& url);
    static QString serverUrl();

    QNetworkAccessManager* getAccessManager() const { return m_manager; }
    // Transfers that have not reported yet.
    int runningTransfers() const { return m_uploads.size() + m_downloads.size(); }

public slots:
    void sendBugReport(const QString& username, const QString& comment);
    void uploadFile(QString filename, QString ID, QSharedPointer<Message> msg, QByteArray key, QByteArray iv);
    void downloadFile(QString fileName, QString id, QSharedPointer<Message> msg, qlonglong size, QByteArray key,
                      QByteArray iv);
    // Cancels every running transfer.
    void close();
    // Cancels the transfers of the message with this local id.
    void cancle(qulonglong id);

signals:
    void progressChanged(float progress, qlonglong msgId, qlonglong userId);
    void fileUploaded(QString fileId, qlonglong msgId);
    void fileDownloaded(QString filename, qlonglong msgId);
    void fileUploadError(qlonglong msgId, QString filename);
    // A new manager replaced one that reported the network unreachable.
    void accessManagerRenewed(QNetworkAccessManager* manager);

private:
    // Replaces a manager that reports the network unreachable; the old one
    // stays until its running transfers have reported.
    void renewManagerIfOffline();
    void releaseRetiredManagers();
    void run(FileTransfer* transfer, QList<FileTransfer*>& list);
    // Checks the sizes of a key and an IV; reports and returns false when wrong.
    static bool checkKeyAndIv(const QSharedPointer<Message>& msg, const QByteArray& key, const QByteArray& iv);

    QNetworkAccessManager* m_manager;
    QList<QNetworkAccessManager*> m_retiredManagers;
    QList<FileTransfer*> m_uploads;
    QList<FileTransfer*> m_downloads;
};
