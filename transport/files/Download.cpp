#include "transport/files/Download.h"

#include "core/Crypto.h"
#include "core/Helpers.h"
#include "model/Message.h"
#include "transport/files/CryptoFile.h"
#include "transport/files/FileRequests.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace {
// Received data waits in the reply up to this much before reading pauses.
constexpr qint64 kReadBuffer = 4 * 1024 * 1024;
constexpr int kPartialContent = 206;
constexpr int kGone = 410;
constexpr int kFirstRefusal = 400;
// A cut connection is followed by this many resumes of its own.
constexpr int kAutoResumes = 3;

// Errors of a connection that broke off, after which the rest can be asked for.
bool isCut(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyTimeoutError:
        return true;
    default:
        return false;
    }
}
}

Download::Download(QNetworkAccessManager* manager, const QString& baseUrl, const QString& downloadDir,
                   const QString& fileName, const QString& fileId, QSharedPointer<Message> message, qint64 size,
                   const QByteArray& key, const QByteArray& iv, QObject* parent)
    : TransferRecord(manager, baseUrl, fileId, std::move(message), parent)
    , m_dir(downloadDir)
    , m_name(DownloadPaths::safeName(fileName, fileId))
    , m_size(size)
    , m_key(key.constData(), std::size_t(key.size()))
    , m_iv(iv)
{
}

bool Download::preparePaths()
{
    const qint64 transferred = m_message->getTransferredBytes();
    const QString partial = m_message->getFilePath();
    qDebug() << "Download file" << m_size;
    const qint64 encrypted = CryptoFile::encryptedSize(m_size);
    const qint64 partialSize = QFileInfo(partial).size();
    // A partial file holds as many bytes as were received, until the last
    // block: then it holds the whole file and only the move is left.
    const bool consistent = (transferred < encrypted && partialSize == transferred)
        || (transferred == encrypted && partialSize == m_size);
    if (transferred != 0 && consistent && DownloadPaths::isPartialFileIn(partial, m_dir)
        && m_message->getLastIv().size() == kAesIvSize) {
        m_paths = {partial, DownloadPaths::freeFinalPath(m_dir, m_name)};
        m_iv = m_message->getLastIv();
        m_offset = transferred;
    } else {
        m_paths = DownloadPaths::fresh(m_dir, m_name);
        QFile created(m_paths.tmpPath);
        if (!created.open(QIODevice::WriteOnly)) {
            finishWithError(translated(QT_TRANSLATE_NOOP("FileTransferer", "Cannot write %0: %1"))
                                .arg(m_paths.tmpPath, created.errorString()));
            return false;
        }
        created.close();
        m_offset = 0;
        m_message->setProgress(0, 0, QByteArray(), true);
    }
    m_received = m_offset;
    m_message->setTransferring();
    m_message->setFilePath(m_paths.tmpPath);
    return true;
}

Download::~Download() = default;

bool Download::openPartialFile()
{
    m_file = std::make_unique<CryptoFile>(m_paths.tmpPath);
    m_file->setKeyAndIv(QByteArray(m_key.data(), int(m_key.size())), m_iv);
    m_file->setTotalSize(m_size);
    if (m_file->open(QIODevice::Append))
        return true;
    finishWithError(translated(QT_TRANSLATE_NOOP("FileTransferer", "Cannot write %0: %1"))
                        .arg(m_paths.tmpPath, m_file->errorString()));
    m_file.reset();
    return false;
}

QString Download::canceledText()
{
    return translated(QT_TRANSLATE_NOOP("FileTransferer", "Downloading canceled"));
}

bool Download::suspend()
{
    if (isDone() || m_suspended || !m_failure.isEmpty() || !reply() || !reply()->isRunning())
        return false;
    // What has arrived is kept: the resumed request asks only for the rest.
    onReadyRead();
    qDebug() << "Download: suspended at" << m_received << "of" << m_fileId;
    m_suspended = true;
    m_message->setTransferWaiting(true);
    reply()->abort();
    return true;
}

void Download::resume(QNetworkAccessManager* manager)
{
    if (!m_suspended || isDone())
        return;
    qDebug() << "Download: resumed at" << m_received << "of" << m_fileId;
    m_suspended = false;
    m_message->setTransferWaiting(false);
    m_manager = manager;
    m_checked = false;
    m_resumes = 0;
    // Nothing arrived: the empty partial file made for this download goes, so
    // that the fresh start takes its name again instead of a numbered one.
    if (m_received == 0 && QFileInfo(m_paths.tmpPath).size() == 0)
        QFile::remove(m_paths.tmpPath);
    start();
}

void Download::abort()
{
    // A suspended download has no request to stop: it ends here.
    if (m_suspended && !isDone()) {
        m_suspended = false;
        m_message->setTransferWaiting(false);
        m_aborted = true;
        finishWithError(canceledText());
        return;
    }
    TransferRecord::abort();
}

void Download::start()
{
    if (!preparePaths())
        return;
    if (m_offset > 0 && m_offset == CryptoFile::encryptedSize(m_size)) {
        const QString error = moveToFinalName();
        if (error.isEmpty())
            finishWithSuccess(m_paths.finalPath);
        else
            finishWithError(error);
        return;
    }
    if (!openPartialFile())
        return;
    QNetworkRequest request = FileRequests::makeTransfer(m_baseUrl, QStringLiteral("/file/%0").arg(m_fileId));
    const QByteArray range = "bytes=" + QByteArray::number(m_offset) + "-";
    qDebug() << "Download file" << m_fileId << range << m_message->getId() << m_message->getServerId(true);
    request.setRawHeader("Range", range);
    QNetworkReply* reply = m_manager->get(request);
    reply->setReadBufferSize(kReadBuffer);
    watch(reply);
    connect(reply, &QNetworkReply::readyRead, this, &Download::onReadyRead);
    connect(reply, &QNetworkReply::finished, this, &Download::onFinished);
}

QString Download::resumeRefusal() const
{
    if (m_offset == 0)
        return {};
    // Anything but the requested rest would be appended in the wrong place.
    const QByteArray contentRange = reply()->rawHeader("Content-Range");
    if (FileRequests::httpStatus(reply()) != kPartialContent
        || !contentRange.startsWith("bytes " + QByteArray::number(m_offset) + "-"))
        return translated(QT_TRANSLATE_NOOP("FileTransferer", "Download error: the server did not resume the file"));
    return {};
}

void Download::fail(const QString& text)
{
    if (m_failure.isEmpty())
        m_failure = text;
    if (reply() && reply()->isRunning())
        reply()->abort();
}

void Download::onReadyRead()
{
    QNetworkReply* reply = this->reply();
    if (!m_failure.isEmpty() || isDone())
        return;
    if (!m_checked) {
        m_checked = true;
        const QString refusal = resumeRefusal();
        if (!refusal.isEmpty()) {
            fail(refusal);
            return;
        }
    }
    const qint64 n = reply->bytesAvailable() / kAesBlockSize * kAesBlockSize;
    if (n == 0 || !m_file)
        return;
    m_chunk.resize(int(n));
    if (reply->read(m_chunk.data(), n) != n || m_file->write(m_chunk.constData(), n) != n) {
        fail(m_file->hadDecryptError()
                 ? translated(QT_TRANSLATE_NOOP("FileTransferer", "Download error: the file does not decrypt"))
                 : translated(QT_TRANSLATE_NOOP("FileTransferer", "Cannot write %0: %1"))
                       .arg(m_paths.tmpPath, m_file->errorString()));
        return;
    }
    m_iv = QByteArray(m_chunk.constData() + n - kAesIvSize, kAesIvSize);
    m_received += n;
    const qint64 total = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() + m_offset;
    // The message always holds the point to resume from; the page and the
    // store hear of it now and then.
    reportProgress(total > 0 ? float(double(m_received) / double(total)) : 0.0f, m_received, m_iv);
}

bool Download::resumeAfterCut()
{
    if (m_resumes >= kAutoResumes || !isCut(reply()->error()) || FileRequests::httpStatus(reply()) >= kFirstRefusal)
        return false;
    ++m_resumes;
    qDebug() << "Download: connection cut at" << m_received << "of" << m_fileId << ", resume" << m_resumes;
    m_checked = false;
    start();
    return true;
}

QString Download::completionError() const
{
    // Everything must have arrived and decrypted to the announced size.
    if (reply()->bytesAvailable() > 0 || m_received != CryptoFile::encryptedSize(m_size)
        || QFileInfo(m_paths.tmpPath).size() != m_size)
        return translated(QT_TRANSLATE_NOOP("FileTransferer", "Download error: the file arrived incomplete"));
    return {};
}

QString Download::moveToFinalName()
{
    // A final name taken since the request was made gets the next number.
    if (fileExists(m_paths.finalPath))
        m_paths.finalPath = DownloadPaths::freeFinalPath(m_dir, m_name);
    if (!QFile::rename(m_paths.tmpPath, m_paths.finalPath))
        return translated(QT_TRANSLATE_NOOP("FileTransferer", "Cannot move the downloaded file to %0"))
            .arg(m_paths.finalPath);
    return {};
}

void Download::onFinished()
{
    QNetworkReply* reply = this->reply();
    FileRequests::logFinished("Download::onFinished", reply);
    if (reply->error() == QNetworkReply::NoError)
        onReadyRead();
    // Everything received is on disk; the move and a resume reopen nothing.
    m_file.reset();
    if (m_suspended)
        return;   // no report: resume goes on from the partial file
    if (reply->error() == QNetworkReply::NoError) {
        if (m_failure.isEmpty() && !m_checked)
            m_failure = resumeRefusal();
        if (m_failure.isEmpty())
            m_failure = completionError();
        if (m_failure.isEmpty())
            m_failure = moveToFinalName();
        if (m_failure.isEmpty()) {
            m_key.clear();
            finishWithSuccess(m_paths.finalPath);
            return;
        }
    }
    if (!m_failure.isEmpty() && !m_aborted) {
        finishWithError(m_failure);
        return;
    }
    const QString common = commonErrorText(reply, canceledText());
    if (!common.isEmpty())
        finishWithError(common);
    else if (FileRequests::httpStatus(reply) == kGone)
        finishWithError(translated(QT_TRANSLATE_NOOP("FileTransferer", "The file has been removed from the server")));
    else if (!resumeAfterCut())
        finishWithError(translated(QT_TRANSLATE_NOOP("FileTransferer", "Download error: %0")).arg(failureCause(reply)));
}
