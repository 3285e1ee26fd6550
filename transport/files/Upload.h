#pragma once

#include "core/SecureBuffer.h"
#include "transport/files/TransferRecord.h"

#include <QByteArray>

class CryptoFile;

// Sends one attachment, encrypted on the fly, as the body of a POST to
// "/file/<id>". A HEAD request first asks how much the service holds; with
// enough of it there, the upload resumes on a block boundary and continues
// the CBC chain from the block the service returns. A lost server connection
// pauses it without a report, and resume asks the service again.
class Upload : public TransferRecord
{
    Q_OBJECT
public:
    // Where a POST starts: the encrypted position and the IV there.
    struct ResumePoint
    {
        qint64 offset = 0;
        QByteArray iv;
    };
    // From the HEAD reply's "Range" ("bytes=0-N") and "Tail" (the last
    // encrypted bytes held, Base64); a fresh start when they do not allow a
    // resume or the message has sent fewer than 31 bytes so far.
    static ResumePoint resumePoint(const QByteArray& range, const QByteArray& tailBase64,
                                   qint64 transferredBytes, const QByteArray& iv);

    // The report of an upload the user canceled ("Uploading canceled", translated).
    static QString canceledText();

    Upload(QNetworkAccessManager* manager, const QString& baseUrl, const QString& path, const QString& fileId,
           QSharedPointer<Message> message, const QByteArray& key, const QByteArray& iv,
           QObject* parent = nullptr);

    void start() override;
    // The running request stops; the message keeps its progress and no error.
    bool suspend() override;
    void resume(QNetworkAccessManager* manager) override;
    void abort() override;

private:
    void onHeadFinished();
    void post(const ResumePoint& resume);
    void onProgress(qint64 bytesSent, qint64 bytesTotal);
    void onPostFinished();

    const QString m_path;
    SecureBuffer m_key;
    const QByteArray m_iv;
    QPointer<CryptoFile> m_file;
    qint64 m_offset = 0;
    bool m_suspended = false;
};
