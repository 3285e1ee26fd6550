#pragma once

#include <QBuffer>
#include <QImageReader>
#include <QObject>
#include <QSize>
#include <QString>
#include <QUrl>

#include <memory>

class QThread;

// Turns one picture (an image file of a file message, or the bytes behind a
// link) into a "data:" URI that a conversation page embeds. Large pictures
// are scaled down on one process-wide image thread; every result is kept in
// the account database under a hash of its source, so a picture is converted
// once per account.
//
// Use: make the object for a file; when isConverted() the URI is ready in
// getResult(). Otherwise connect conversionFinished and call startConversion();
// the URI (empty when nothing could be made) arrives on the caller's thread.
class ImageCache : public QObject
{
    Q_OBJECT
public:
    // Files and downloads larger than this are not turned into pictures.
    static constexpr qint64 kMaxSourceBytes = 32 * 1024 * 1024;

    ImageCache(const QString& filePath, bool deferred, QObject* parent = nullptr);
    ImageCache(const QUrl& url, const QByteArray& data, bool deferred, QObject* parent = nullptr);
    ~ImageCache() override;

    QString getHash() const { return hash; }
    QString getResult() const { return result; }
    bool isConverted() const { return converted; }

    // The image thread (made on first use, never given a parent) and its end
    // at exit.
    static QThread* getThread();
    static void stopThread();
    // The storage service that keeps the results (its slots "getImageData"
    // and "saveImage"); without one nothing is looked up or kept.
    static void setStore(QObject* storage);

    // The size a picture of the source size is shown at.
    static QSize displaySize(const QSize& source);
    // "data:image/<format>;base64,..." of the bytes; empty for no bytes.
    static QString dataUri(const QByteArray& format, const QByteArray& bytes);

public slots:
    void startConversion();
    void init();
    void onHashCalculated(QString value);

signals:
    void conversionFinished(QString data);
    void hashCalculated(QString hash);

private:
    explicit ImageCache(QObject* parent = nullptr);
    void setFile(const QString& path);
    void setUrl(const QUrl& link, const QByteArray& data);
    void calcSize();
    bool needsScaling() const;
    void storeResult();
    QString convert();
    void detachReader();

    QImageReader reader;
    QString filePath;
    QUrl url;
    QByteArray bytes;
    std::unique_ptr<QBuffer> stream;
    QString hash;
    QString result;
    QSize sourceSize;
    QSize targetSize;
    bool converted = false;
};
