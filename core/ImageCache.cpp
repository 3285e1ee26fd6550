/*
 * Finds or makes the data URI of a picture, keyed by a hash of the file's bytes or of the link's
 * text. setFile and setUrl first ask the store, then embed the original bytes if the picture is
 * small enough to show as it is. What remains needs startConversion, which sends a parentless copy
 * to the image thread; there init() repeats these steps and calls convert() if there is still no
 * URI. The hash and the URI come back to the first object by signals.
 */
#include "core/ImageCache.h"

#include "core/ImageLimits.h"
#include "core/ThreadCall.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPointer>
#include <QThread>

namespace {

QThread* s_thread = nullptr;
// Turns null by itself when the storage object is destroyed; lookups and saves then do nothing.
QPointer<QObject> s_store;

constexpr qint64 kMaxPixels = ImageLimits::kMaxPixels;

QString md4Base64(QIODevice* device)
{
    // Reads the device to its end, so a caller that needs the bytes again must seek back, as
    // setFile does.
    QCryptographicHash md4(QCryptographicHash::Md4);
    md4.addData(device);
    return QString::fromLatin1(md4.result().toBase64());
}

QString storedUri(const QString& hash)
{
    QString uri;
    if (s_store && !hash.isEmpty())
        invokeAndWait(s_store.data(), "getImageData", Q_RETURN_ARG(QString, uri), Q_ARG(QString, hash));
    return uri;
}

// The writer's name of a format the reader knows, "PNG" for any other.
QByteArray formatName(const QByteArray& format)
{
    return QImageReader::supportedImageFormats().contains(format.toLower()) ? format.toUpper() : QByteArray("PNG");
}

} // namespace

ImageCache::ImageCache(QObject* parent)
    : QObject(parent)
{
    // Applies the rotation noted in the picture's metadata when it is read; the format is then
    // judged by content, not by the file's extension.
    reader.setAutoTransform(true);
    reader.setDecideFormatFromContent(true);
    reader.setQuality(100);
}

ImageCache::ImageCache(const QString& path, bool deferred, QObject* parent)
    : ImageCache(parent)
{
    filePath = path;
    // A deferred object only remembers its source; no file is opened on the calling thread.
    if (!deferred)
        setFile(path);
}

ImageCache::ImageCache(const QUrl& link, const QByteArray& data, bool deferred, QObject* parent)
    : ImageCache(parent)
{
    url = link;
    bytes = data;
    if (!deferred)
        setUrl(link, data);
}

ImageCache::~ImageCache()
{
    // stream is declared after reader and dies before it, so the reader has to let go of the
    // buffer here.
    detachReader();
}

QThread* ImageCache::getThread()
{
    if (!s_thread) {
        s_thread = new QThread;
        s_thread->setObjectName(QStringLiteral("ImageCache"));
    }
    return s_thread;
}

void ImageCache::stopThread()
{
    if (!s_thread)
        return;
    s_thread->quit();
    // Lets a conversion in progress finish: destroying a QThread that still runs would abort the
    // program.
    s_thread->wait();
    delete s_thread;
    s_thread = nullptr;
}

void ImageCache::setStore(QObject* storage)
{
    s_store = storage;
}

QSize ImageCache::displaySize(const QSize& source)
{
    qint64 w = source.width();
    qint64 h = source.height();
    if (w <= 0 || h <= 0)
        return source;
    // Upright pictures fit 320 x 640, others a width of 420: 1000 x 3000 becomes 320 x 960, then
    // 213 x 640, and 840 x 600 becomes 420 x 300. An unknown size is returned unchanged.
    if (w < h) {
        if (w > 320) {
            h = h * 320 / w;
            w = 320;
        }
        if (h > 640) {
            w = w * 640 / h;
            h = 640;
        }
    } else if (w > 420) {
        h = h * 420 / w;
        w = 420;
    }
    return QSize(int(w), int(h));
}

QString ImageCache::dataUri(const QByteArray& format, const QByteArray& data)
{
    if (data.isEmpty())
        return QString();
    return QStringLiteral("data:image/%0;base64,").arg(QString::fromLatin1(format).toLower())
        + QString::fromLatin1(data.toBase64());
}

void ImageCache::calcSize()
{
    sourceSize = reader.size();
    targetSize = displaySize(sourceSize);
    if (!sourceSize.isValid())
        qDebug() << "image reader:" << reader.errorString();
}

bool ImageCache::needsScaling() const
{
    // displaySize never enlarges, so equal sizes mean the original bytes can be embedded as they
    // are.
    return targetSize.width() < sourceSize.width() || targetSize.height() < sourceSize.height();
}

void ImageCache::storeResult()
{
    // Queued, so the caller does not wait. Empty results are not kept, and a failed picture is
    // tried again next time.
    if (s_store && !hash.isEmpty() && !result.isEmpty())
        QMetaObject::invokeMethod(s_store.data(), "saveImage", Qt::QueuedConnection, Q_ARG(QString, hash),
                                  Q_ARG(QString, result));
}

void ImageCache::detachReader()
{
    reader.setDevice(nullptr);
}

void ImageCache::setFile(const QString& path)
{
    filePath = path;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    if (file.size() > kMaxSourceBytes) {
        qDebug() << "image file too large:" << file.size();
        return;
    }
    reader.setFileName(path);
    calcSize();
    if (hash.isEmpty())
        hash = md4Base64(&file);
    result = storedUri(hash);
    if (result.isEmpty()) {
        // Leaves converted false and the reader attached, which is what convert() needs to go on.
        if (needsScaling() || !reader.canRead())
            return;
        file.seek(0);
        result = dataUri(reader.format(), file.readAll());
        storeResult();
    }
    converted = true;
    detachReader();
}

void ImageCache::setUrl(const QUrl& link, const QByteArray& data)
{
    url = link;
    // The link's text is hashed, not the data, so a kept picture is found even when no data is
    // given.
    if (hash.isEmpty()) {
        QByteArray text = link.toString().toUtf8();
        QBuffer linkText(&text);
        linkText.open(QIODevice::ReadOnly);
        hash = md4Base64(&linkText);
    }
    result = storedUri(hash);
    if (!result.isEmpty()) {
        converted = true;
        return;
    }
    if (data.isEmpty() || data.size() > kMaxSourceBytes)
        return;
    bytes = data;
    // The reader draws on stream and stream on bytes; both are members because convert() reads
    // after this call returns.
    stream = std::make_unique<QBuffer>(&bytes);
    stream->open(QIODevice::ReadOnly);
    reader.setDevice(stream.get());
    calcSize();
    if (!needsScaling() && reader.canRead()) {
        result = dataUri(formatName(reader.format()), data);
        storeResult();
    }
}

void ImageCache::startConversion()
{
    // Has no parent, since moveToThread refuses an object with one. If this object dies first, the
    // copy still finishes and stores its result.
    auto* copy = new ImageCache;
    copy->filePath = filePath;
    copy->url = url;
    copy->bytes = bytes;
    copy->hash = hash;
    QThread* thread = getThread();
    copy->moveToThread(thread);
    connect(copy, &ImageCache::hashCalculated, this, &ImageCache::onHashCalculated);
    // Only the signal carries the URI back; result and converted of this object stay as they were.
    connect(copy, &ImageCache::conversionFinished, this, &ImageCache::conversionFinished);
    connect(copy, &ImageCache::conversionFinished, copy, &QObject::deleteLater);
    if (thread->isRunning()) {
        QMetaObject::invokeMethod(copy, "init", Qt::QueuedConnection);
    } else {
        connect(thread, &QThread::started, copy, &ImageCache::init);
        thread->start();
    }
}

void ImageCache::init()
{
    if (!filePath.isEmpty())
        setFile(filePath);
    else if (!url.isEmpty())
        setUrl(url, bytes);
    // Sent before conversionFinished, so the receiver already has the hash when the URI arrives.
    emit hashCalculated(hash);
    if (result.isEmpty())
        result = convert();
    converted = true;
    detachReader();
    emit conversionFinished(result);
}

// Decodes, scales to the display size and encodes in the source's format
// (PNG where that cannot be written); the URI, or empty.
QString ImageCache::convert()
{
    // The 64-bit product keeps huge sizes from overflowing: 8192 x 8192 just passes, 16000 x 16000
    // is refused before decoding.
    if (hash.isEmpty() || !reader.device()
        || qint64(sourceSize.width()) * qint64(sourceSize.height()) > kMaxPixels)
        return QString();
    QByteArray format = formatName(reader.format());
    QImage image = reader.read();
    if (image.isNull())
        return QString();
    image = image.scaled(targetSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray encoded;
    QBuffer out(&encoded);
    out.open(QIODevice::WriteOnly);
    if (!image.save(&out, format.constData())) {
        // The name follows the bytes, so the page's decoder is told the truth.
        format = "PNG";
        // A failed save may have left some bytes; without the reset the PNG would be mixed with
        // them.
        encoded.clear();
        out.seek(0);
        image.save(&out, "PNG");
    }
    const QString uri = dataUri(format, encoded);
    if (!uri.isEmpty()) {
        result = uri;
        storeResult();
    }
    return uri;
}

void ImageCache::onHashCalculated(QString value)
{
    hash = value;
}
