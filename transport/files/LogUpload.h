#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;

// One POST of a gzip file to the file service's "/logs": the compressed file
// is the body. When the reply has finished, the compressed copy and the files
// named for removal (a crash file) go, and `finished` reports the outcome.
// Deletes itself after reporting.
class LogUpload : public QObject
{
    Q_OBJECT
public:
    // "/logs?login=..&platform=windows&comment=..", login and comment
    // percent-encoded (every byte but the unreserved characters).
    static QString path(const QString& login, const QString& comment);

    LogUpload(const QString& name, const QString& gzipPath, const QStringList& removeAfter, QObject* parent);
    ~LogUpload() override;

    // Posts the file; reports at once when it cannot be opened.
    void post(QNetworkAccessManager* manager, const QString& baseUrl, const QString& path);

signals:
    // name: what was sent ("log" or the crash file's name); error empty on success.
    void finished(QString name, QString error);

private:
    void onFinished();
    void finish(const QString& error);

    QString m_name;
    QString m_gzipPath;
    QStringList m_removeAfter;
    QFile* m_body = nullptr;
    QPointer<QNetworkReply> m_reply;
    bool m_done = false;
};
