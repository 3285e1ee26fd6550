#include "transport/files/LogUpload.h"

#include "transport/files/FileRequests.h"

#include <QDebug>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>

QString LogUpload::path(const QString& login, const QString& comment)
{
    return QStringLiteral("/logs?login=%0&platform=windows&comment=%1")
        .arg(QString::fromLatin1(QUrl::toPercentEncoding(login)),
             QString::fromLatin1(QUrl::toPercentEncoding(comment)));
}

LogUpload::LogUpload(const QString& name, const QString& gzipPath, const QStringList& removeAfter, QObject* parent)
    : QObject(parent), m_name(name), m_gzipPath(gzipPath), m_removeAfter(removeAfter)
{
}

LogUpload::~LogUpload()
{
    delete m_reply;
}

void LogUpload::post(QNetworkAccessManager* manager, const QString& baseUrl, const QString& path)
{
    m_body = new QFile(m_gzipPath, this);
    if (!m_body->open(QIODevice::ReadOnly)) {
        finish(QStringLiteral("open: %0").arg(m_body->errorString()));
        return;
    }
    QNetworkRequest request = FileRequests::make(baseUrl, path);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/gzip"));
    request.setHeader(QNetworkRequest::ContentLengthHeader, m_body->size());
    m_reply = manager->post(request, m_body);
    connect(m_reply, &QNetworkReply::finished, this, &LogUpload::onFinished);
    // A retired access manager takes its unfinished replies with it.
    connect(m_reply, &QObject::destroyed, this, [this] {
        if (!m_done)
            finish(QStringLiteral("the request was dropped"));
    });
}

void LogUpload::onFinished()
{
    if (m_done || !m_reply)
        return;
    QString error;
    if (m_reply->error() != QNetworkReply::NoError) {
        error = QStringLiteral("%0 (HTTP %1)").arg(m_reply->errorString()).arg(FileRequests::httpStatus(m_reply));
        qDebug() << "LogUpload: sending" << m_name << "failed:" << error;
    }
    disconnect(m_reply, &QObject::destroyed, this, nullptr); // its deletion is no drop
    m_reply->deleteLater();
    m_reply = nullptr;
    // Sent or not, a crash file goes once its request has run: it is sent at most once.
    for (const QString& file : qAsConst(m_removeAfter))
        QFile::remove(file);
    finish(error);
}

void LogUpload::finish(const QString& error)
{
    if (m_done)
        return;
    m_done = true;
    if (m_body)
        m_body->close();
    QFile::remove(m_gzipPath);
    emit finished(m_name, error);
    deleteLater();
}
