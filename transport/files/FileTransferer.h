#pragma once

#include "core/Singleton.h"
#include "transport/files/DebugLogAccess.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>

class BugReport;
class TransferRecord;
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
    // Where bug reports take the debug log from (bound at start-up).
    void setDebugLogAccess(const DebugLogAccess& log) { m_debugLog = log; }
    // Transfers that have not reported yet.
    int runningTransfers() const { return m_uploads.size() + m_downloads.size(); }

public slots:
    // The debug log, gzip-compressed, to "/logs" with the comment.
    void sendBugReport(const QString& username, const QString& comment);
    // Every crash file of the program folder, one request each; each file is
    // deleted once its request has run.
    void sendCrushDump(const QString& username);
    void uploadFile(QString filename, QString ID, QSharedPointer<Message> msg, QByteArray key, QByteArray iv);
    void downloadFile(QString fileName, QString id, QSharedPointer<Message> msg, qlonglong size, QByteArray key,
                      QByteArray iv);
    // Cancels every running transfer.
    void close();
    // The connection to the server was lost: downloads and uploads pause,
    // keeping what arrived or was sent, without a report to their messages,
    // until resumeDownloads.
    void suspendDownloads();
    // The session is back: paused downloads ask for the rest, paused uploads
    // ask the service what it holds and send the rest.
    void resumeDownloads();
    // Cancels the transfers of the message with this local id.
    void cancle(qulonglong id);

signals:
    void progressChanged(float progress, qlonglong msgId, qlonglong userId);
    void fileUploaded(QString fileId, qlonglong msgId);
    void fileDownloaded(QString filename, qlonglong msgId);
    void fileUploadError(qlonglong msgId, QString filename);
    // A new manager replaced one that reported the network unreachable.
    void accessManagerRenewed(QNetworkAccessManager* manager);
    // A bug report ("log") or a crash file (its name) was sent; error empty on success.
    void bugReportSent(QString name, QString error);

private:
    // Replaces a manager that reports the network unreachable; the old one
    // stays until its running transfers have reported.
    void renewManagerIfOffline();
    void releaseRetiredManagers();
    void run(TransferRecord* transfer, QList<TransferRecord*>& list);
    // Checks the sizes of a key and an IV; reports and returns false when wrong.
    static bool checkKeyAndIv(const QSharedPointer<Message>& msg, const QByteArray& key, const QByteArray& iv);

    QNetworkAccessManager* m_manager;
    BugReport* m_bugReport;
    DebugLogAccess m_debugLog;
    QList<QNetworkAccessManager*> m_retiredManagers;
    QList<TransferRecord*> m_uploads;
    QList<TransferRecord*> m_downloads;
};
