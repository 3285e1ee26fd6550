#pragma once

#include "core/SecureBuffer.h"
#include "transport/files/DownloadPaths.h"
#include "transport/files/TransferRecord.h"

#include <QByteArray>

#include <memory>

class CryptoFile;

// Fetches one attachment with a GET of "/file/<id>" and decrypts it as it
// arrives into a partial file in the download folder, moved to its final
// name once the whole file is there. An interrupted download resumes with
// "Range: bytes=T-" from the T encrypted bytes already received, continuing
// the chain from the last block, while the partial file still has T bytes.
// A connection cut midway resumes so by itself a few times before the
// download is reported as failed.
class Download : public TransferRecord
{
    Q_OBJECT
public:
    Download(QNetworkAccessManager* manager, const QString& baseUrl, const QString& downloadDir,
             const QString& fileName, const QString& fileId, QSharedPointer<Message> message, qint64 size,
             const QByteArray& key, const QByteArray& iv, QObject* parent = nullptr);
    ~Download() override;

    void start() override;
    void abort() override;
    // The running request stops; what arrived stays in the partial file, and
    // resume asks for the rest ("Range") as after a cut.
    bool suspend() override;
    void resume(QNetworkAccessManager* manager) override;
    static QString canceledText();

    QString tmpPath() const { return m_paths.tmpPath; }
    QString finalPath() const { return m_paths.finalPath; }

private:
    // Decides between resuming and a fresh partial file; false when the
    // partial file cannot be made (reported).
    bool preparePaths();
    // The partial file, kept open for appending while the reply runs;
    // false when it cannot be opened (reported).
    bool openPartialFile();
    void onReadyRead();
    void onFinished();
    // Starts over from the partial file after a cut connection; false when
    // the error is no cut or the automatic attempts are used up.
    bool resumeAfterCut();
    // Why the reply cannot continue the partial file, empty when it can.
    QString resumeRefusal() const;
    // Stops the reply and reports `text` when it ends.
    void fail(const QString& text);
    QString completionError() const;
    QString moveToFinalName();

    const QString m_dir;
    const QString m_name;
    const qint64 m_size;
    SecureBuffer m_key;
    QByteArray m_iv;
    DownloadPaths m_paths;
    qint64 m_offset = 0;
    qint64 m_received = 0;
    bool m_checked = false;
    int m_resumes = 0;
    bool m_suspended = false;
    QString m_failure;
    std::unique_ptr<CryptoFile> m_file;
    // One received chunk, reused from chunk to chunk.
    QByteArray m_chunk;
};
