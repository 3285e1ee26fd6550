#include "transport/files/Upload.h"

#include "core/Crypto.h"
#include "model/Message.h"
#include "model/User.h"
#include "transport/files/CryptoFile.h"
#include "transport/files/FileRequests.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace {
// A resume needs the block before it: at least two blocks held.
constexpr qint64 kMinResumeEnd = 32;
constexpr int kMinTail = 31;
// Bytes handed to the socket are not bytes the service holds: until its
// answer the progress stays below the whole (and is stored below 100 %).
constexpr float kUnconfirmedProgress = 0.999f;
}

Upload::ResumePoint Upload::resumePoint(const QByteArray& range, const QByteArray& tailBase64,
                                        qint64 transferredBytes, const QByteArray& iv)
{
    ResumePoint fresh{0, iv};
    const QByteArray tail = QByteArray::fromBase64(tailBase64);
    if (tail.size() < kMinTail || transferredBytes < kMinTail)
        return fresh;
    QByteArray number = range;
    number.replace("bytes=", "").replace("-", "");
    bool ok = false;
    const qint64 last = number.trimmed().toLongLong(&ok);
    if (!ok || last < kMinResumeEnd)
        return fresh;
    const qint64 rest = last % kAesBlockSize;
    // The tail ends at the last byte held; the IV is the block that ends just
    // before the resume point, wherever the tail starts.
    const qint64 ivStart = tail.size() - 1 - rest - kAesBlockSize;
    if (ivStart < 0)
        return fresh;
    qDebug() << "rest" << rest;
    return {last - rest, tail.mid(int(ivStart), kAesIvSize)};
}

QString Upload::canceledText()
{
    return translated(QT_TRANSLATE_NOOP("FileTransferer", "Uploading canceled"));
}

Upload::Upload(QNetworkAccessManager* manager, const QString& baseUrl, const QString& path, const QString& fileId,
               QSharedPointer<Message> message, const QByteArray& key, const QByteArray& iv, QObject* parent)
    : TransferRecord(manager, baseUrl, fileId, std::move(message), parent)
    , m_path(path)
    , m_key(key.constData(), std::size_t(key.size()))
    , m_iv(iv)
{
}

bool Upload::suspend()
{
    if (isDone() || m_suspended || !reply() || !reply()->isRunning())
        return false;
    qDebug() << "Upload: suspended at" << m_message->getTransferredBytes() << "of" << m_fileId;
    m_suspended = true;
    m_message->setTransferWaiting(true);
    reply()->abort();
    return true;
}

void Upload::resume(QNetworkAccessManager* manager)
{
    if (!m_suspended || isDone())
        return;
    qDebug() << "Upload: resumed at" << m_message->getTransferredBytes() << "of" << m_fileId;
    m_suspended = false;
    m_message->setTransferWaiting(false);
    m_manager = manager;
    start();
}

void Upload::abort()
{
    // A suspended upload has no request to stop: it ends here.
    if (m_suspended && !isDone()) {
        m_suspended = false;
        m_message->setTransferWaiting(false);
        m_aborted = true;
        m_key.clear();
        finishWithError(canceledText());
        return;
    }
    TransferRecord::abort();
}

void Upload::start()
{
    QNetworkReply* head = m_manager->head(FileRequests::make(m_baseUrl, QStringLiteral("/file/%0").arg(m_fileId)));
    watch(head);
    connect(head, &QNetworkReply::finished, this, &Upload::onHeadFinished);
}

void Upload::onHeadFinished()
{
    QNetworkReply* head = reply();
    qDebug() << "HEAD reply received:" << head->url() << FileRequests::httpStatus(head);
    qDebug() << "range:" << head->rawHeader("Range");
    qDebug() << "tail:" << head->rawHeader("Tail");
    if (m_suspended)
        return;   // no report: resume asks again
    if (m_aborted) {
        m_key.clear();
        finishWithError(canceledText());
        return;
    }
    post(resumePoint(head->rawHeader("Range"), head->rawHeader("Tail"), m_message->getTransferredBytes(), m_iv));
}

void Upload::post(const ResumePoint& resume)
{
    m_file = new CryptoFile(m_path, this);
    if (!m_file->open(QIODevice::ReadOnly)) {
        qDebug() << "error open file" << m_path;
        delete m_file;
        finishWithError(QStringLiteral("Error: The file is currently in use"));
        return;
    }
    // A resume point the file cannot have (the service holds another file)
    // starts afresh.
    ResumePoint point = resume;
    if (!m_file->setKeyAndIv(QByteArray(m_key.data(), int(m_key.size())), point.iv, point.offset)
        || !m_file->seek(point.offset)) {
        point = {0, m_iv};
        m_file->setKeyAndIv(QByteArray(m_key.data(), int(m_key.size())), point.iv, 0);
        m_file->seek(0);
    }
    m_offset = point.offset;
    const qint64 size = m_file->size();
    qDebug() << "Upload: " << m_path << size << m_offset;

    QNetworkRequest request = FileRequests::makeTransfer(m_baseUrl, QStringLiteral("/file/%0").arg(m_fileId));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
    request.setHeader(QNetworkRequest::ContentLengthHeader, size - m_offset);
    const QString range = QStringLiteral("bytes %0-%1/%2").arg(m_offset).arg(qMax<qint64>(size - 1, 0)).arg(size);
    qDebug() << request.url() << range;
    request.setRawHeader("Content-Range", range.toLatin1());
    request.setRawHeader("Device-ID", QByteArray::number(User::getMyDeviceId()));
    m_message->setTransferring();

    QNetworkReply* reply = m_manager->post(request, m_file);
    // The body goes with its reply, after the reply's own clean-up.
    m_file->setParent(reply);
    watch(reply);
    connect(reply, &QNetworkReply::errorOccurred, this, [this, reply] {
        qDebug() << "error while uploading" << m_path << reply->errorString() << FileRequests::httpStatus(reply);
    });
    connect(reply, &QNetworkReply::uploadProgress, this, &Upload::onProgress);
    connect(reply, &QNetworkReply::finished, this, &Upload::onPostFinished);
}

void Upload::onProgress(qint64 bytesSent, qint64 bytesTotal)
{
    if (bytesTotal <= 0 || isDone())
        return;
    const qint64 sent = bytesSent + m_offset;
    const qint64 total = bytesTotal + m_offset;
    reportProgress(qMin(float(double(sent) / double(total)), kUnconfirmedProgress), sent, m_file->lastIv());
}

void Upload::onPostFinished()
{
    QNetworkReply* reply = this->reply();
    FileRequests::logFinished("Upload::onPostFinished", reply);
    if (m_suspended)
        return;   // no report: resume goes on from what the service holds
    // The key stays while a resume may need it, and goes with the report.
    m_key.clear();
    if (reply->error() == QNetworkReply::NoError) {
        finishWithSuccess(QString());
        return;
    }
    const QString common =
        commonErrorText(reply, canceledText());
    if (!common.isEmpty()) {
        finishWithError(common);
    } else if (m_file->wasModified()) {
        m_message->setProgress(0, 0, QByteArray(), true);
        finishWithError(
            translated(QT_TRANSLATE_NOOP("FileTransferer", "Read file error: %1 ")).arg(m_file->errorString()));
    } else {
        finishWithError(translated(QT_TRANSLATE_NOOP("FileTransferer", "Error uploading: %0")).arg(failureCause(reply)));
    }
}
