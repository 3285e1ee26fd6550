#include "transport/files/TransferRecord.h"

#include "model/Message.h"
#include "transport/files/FileRequests.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>

TransferRecord::TransferRecord(QNetworkAccessManager* manager, const QString& baseUrl, const QString& fileId,
                           QSharedPointer<Message> message, QObject* parent)
    : QObject(parent), m_manager(manager), m_baseUrl(baseUrl), m_fileId(fileId), m_message(std::move(message))
{
}

TransferRecord::~TransferRecord()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->deleteLater();
    }
}

QString TransferRecord::translated(const char* text)
{
    return QCoreApplication::translate("FileTransferer", text);
}

void TransferRecord::abort()
{
    if (m_done)
        return;
    m_aborted = true;
    if (m_reply)
        m_reply->abort();
}

void TransferRecord::watch(QNetworkReply* reply)
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->deleteLater();
    }
    m_reply = reply;
}

QString TransferRecord::commonErrorText(const QNetworkReply* reply, const QString& canceledText)
{
    switch (reply->error()) {
    case QNetworkReply::OperationCanceledError:
        return canceledText;
    case QNetworkReply::ConnectionRefusedError:
        return translated(QT_TRANSLATE_NOOP("FileTransferer", "Connection refused"));
    case QNetworkReply::HostNotFoundError:
        return translated(QT_TRANSLATE_NOOP("FileTransferer", "Host not found"));
    default:
        return {};
    }
}

namespace {
// The page and the store follow a transfer this often at most.
constexpr qint64 kReportIntervalMs = 250;
constexpr int kFirstRefusal = 400;
}

QString TransferRecord::failureCause(const QNetworkReply* reply)
{
    const int status = FileRequests::httpStatus(reply);
    if (status >= kFirstRefusal)
        return QStringLiteral("%1 (%0)").arg(QString::number(status), FileRequests::reasonPhrase(reply));
    return reply->errorString();
}

void TransferRecord::reportProgress(float progress, qint64 transferredBytes, const QByteArray& iv, bool force)
{
    const bool report = force || !m_sinceReport.isValid() || m_sinceReport.elapsed() >= kReportIntervalMs;
    if (report)
        m_sinceReport.start();
    m_message->setProgress(progress, transferredBytes, iv, report);
}

void TransferRecord::finishWithError(const QString& text)
{
    if (m_done)
        return;
    m_message->setFileTranserError(text, true);
    end();
}

void TransferRecord::finishWithSuccess(const QString& filename)
{
    if (m_done)
        return;
    m_message->setFileTranserFinished(filename);
    end();
}

void TransferRecord::end()
{
    m_done = true;
    emit done();
}
