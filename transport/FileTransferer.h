#pragma once

#include "core/Singleton.h"

#include <QObject>
#include <QString>

class QNetworkAccessManager;

// Start-up face of the file transfer service (transfers come with the file work).
class FileTransferer : public QObject, public Singleton<FileTransferer>
{
    Q_OBJECT
public:
    explicit FileTransferer(QObject* parent = nullptr);

    void setServerUrl(const QString& host);
    QString serverUrl() const { return m_serverUrl; }
    QNetworkAccessManager* getAccessManager() const { return m_accessManager; }

public slots:
    void sendBugReport(const QString& username, const QString& comment);
    void cancle(qulonglong id);

private:
    QNetworkAccessManager* m_accessManager;
    QString m_serverUrl;
};
