#include "core/ImageCache.h"

#include "tests/support/TestRegistry.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include "tests/support/Waits.h"

namespace {

// The storage side of the cache: what was stored, and the results it holds.
class FakeImageStore : public QObject
{
    Q_OBJECT
public:
    QMap<QString, QString> images;

public slots:
    QString getImageData(QString hash)
    {
        return images.value(hash);
    }
    void saveImage(QString hash, QString data) { images.insert(hash, data); }
};

QByteArray encoded(const QSize& size, const char* format = "PNG")
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(0x20, 0x80, 0xc0));
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    image.save(&out, format);
    return bytes;
}

QString md4Base64(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md4).toBase64());
}

QImage decodeUri(const QString& uri)
{
    const int comma = uri.indexOf(',');
    return QImage::fromData(QByteArray::fromBase64(uri.mid(comma + 1).toLatin1()));
}

// A GIF whose screen is 500 x 10: readable, larger than shown, and a format
// the writer does not have.
QByteArray wideGif()
{
    return QByteArray::fromHex("474946383961f4010a00800000ffffff00000021f90401000000002c00000000010001000002024401003b");
}

} // namespace

class TestImageCache : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    FakeImageStore m_store;
    QThread m_worker; // the storage lives on a thread of its own, as at run time

    QString writeFile(const QString& name, const QByteArray& data)
    {
        QFile f(m_dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(data);
        return f.fileName();
    }

    // Runs f on the store's thread, after what was queued there before.
    template <typename F>
    void onStore(F f)
    {
        QMetaObject::invokeMethod(&m_store, f, Qt::BlockingQueuedConnection);
    }

    QMap<QString, QString> stored()
    {
        QMap<QString, QString> images;
        onStore([&] { images = m_store.images; });
        return images;
    }

    // Runs the conversion; the URI it finished with.
    static QString converted(ImageCache& cache)
    {
        QSignalSpy finished(&cache, &ImageCache::conversionFinished);
        cache.startConversion();
        if (!TestWait::forSignals(finished))
            return QStringLiteral("<no answer>");
        return finished.first().first().toString();
    }

private slots:
    void initTestCase()
    {
        m_store.moveToThread(&m_worker);
        m_worker.start();
        ImageCache::setStore(&m_store);
    }

    void cleanupTestCase()
    {
        ImageCache::stopThread();
        m_worker.quit();
        m_worker.wait();
        m_store.moveToThread(thread());
    }

    void init() { onStore([this] { m_store.images.clear(); }); }

    void displaySize_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("shown");
        QTest::newRow("small") << QSize(100, 50) << QSize(100, 50);
        QTest::newRow("square at the limit") << QSize(420, 420) << QSize(420, 420);
        QTest::newRow("wide") << QSize(640, 480) << QSize(420, 315);
        QTest::newRow("portrait narrower than 320") << QSize(300, 1000) << QSize(192, 640);
        QTest::newRow("portrait wider than 320") << QSize(400, 600) << QSize(320, 480);
        QTest::newRow("tall and wide") << QSize(321, 1000) << QSize(205, 640);
        QTest::newRow("no size") << QSize(0, 10) << QSize(0, 10);
    }

    void displaySize()
    {
        QFETCH(QSize, source);
        QFETCH(QSize, shown);
        QCOMPARE(ImageCache::displaySize(source), shown);
    }

    // A picture small enough is its own URI at once, keyed by its content's
    // MD4 and kept; the next object for it finds the stored one.
    void smallFileIsItsOwnUri()
    {
        const QByteArray png = encoded(QSize(100, 50));
        const QString path = writeFile(QStringLiteral("small.png"), png);
        ImageCache first(path, false);
        QVERIFY(first.isConverted());
        QCOMPARE(first.getHash(), md4Base64(png));
        QCOMPARE(first.getResult(), QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64()));
        QCOMPARE(stored().value(first.getHash()), first.getResult());

        onStore([&] { m_store.images[first.getHash()] = QStringLiteral("data:image/png;base64,STORED"); });
        ImageCache second(path, false);
        QVERIFY(second.isConverted());
        QCOMPARE(second.getResult(), QStringLiteral("data:image/png;base64,STORED"));
    }

    // A large file is scaled on the image thread; the caller learns the hash
    // and the URI, and the result is kept.
    void largeFileIsScaledOnTheImageThread()
    {
        const QByteArray png = encoded(QSize(1000, 500));
        ImageCache cache(writeFile(QStringLiteral("large.png"), png), false);
        QVERIFY(!cache.isConverted());
        const QString uri = converted(cache);
        QVERIFY(uri.startsWith(QLatin1String("data:image/png;base64,")));
        QCOMPARE(decodeUri(uri).size(), QSize(420, 210));
        QCOMPARE(cache.getHash(), md4Base64(png));
        QCOMPARE(stored().value(md4Base64(png)), uri);
    }

    // Downloaded bytes are keyed by the link's text.
    void downloadedPictureKeyedByLink_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QSize>("size");
        QTest::newRow("small jpeg kept as it is") << encoded(QSize(50, 40), "JPEG") << QByteArray("jpeg") << QSize(50, 40);
        QTest::newRow("large png scaled") << encoded(QSize(900, 300)) << QByteArray("png") << QSize(420, 140);
        // Nothing writes GIF: the URI names the PNG bytes it holds (420 x 8
        // asked, the aspect kept).
        QTest::newRow("wide gif as png") << wideGif() << QByteArray("png") << QSize(400, 8);
    }

    void downloadedPictureKeyedByLink()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, format);
        QFETCH(QSize, size);
        const QUrl link(QStringLiteral("https://127.0.0.1/p/%1.img").arg(QTest::currentDataTag()));
        ImageCache cache(link, bytes, true);
        const QString uri = converted(cache);
        QVERIFY2(uri.startsWith(QStringLiteral("data:image/%1;base64,").arg(QString::fromLatin1(format))),
                 qPrintable(uri.left(40)));
        QCOMPARE(decodeUri(uri).size(), size);
        QCOMPARE(cache.getHash(), md4Base64(link.toString().toUtf8()));
        QCOMPARE(stored().value(cache.getHash()), uri);
    }

    // What is no picture, or too large to read, ends with an empty URI and
    // stores nothing.
    void badSourcesGiveNoPicture_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("text file") << "notes.png" << QByteArray("just some text");
        QTest::newRow("empty file") << "empty.png" << QByteArray();
        QTest::newRow("missing file") << "" << QByteArray();
        QTest::newRow("truncated png") << "cut.png" << encoded(QSize(900, 900)).left(60);
        QTest::newRow("text download") << "-" << QByteArray("<html>no picture</html>");
    }

    void badSourcesGiveNoPicture()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        std::unique_ptr<ImageCache> cache;
        if (file == QLatin1String("-"))
            cache = std::make_unique<ImageCache>(QUrl(QStringLiteral("https://127.0.0.1/x")), bytes, true);
        else
            cache = std::make_unique<ImageCache>(file.isEmpty() ? m_dir.filePath("none") : writeFile(file, bytes), false);
        QVERIFY(!cache->isConverted());
        QCOMPARE(converted(*cache), QString());
        QVERIFY(stored().isEmpty());
    }

    // A 2 GB file is refused without being read.
    void hugeFileIsRefused()
    {
        QFile f(m_dir.filePath(QStringLiteral("huge.png")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(encoded(QSize(10, 10)));
        QVERIFY(f.resize(2LL * 1024 * 1024 * 1024));
        f.close();
        ImageCache cache(f.fileName(), false);
        QVERIFY(!cache.isConverted());
        QVERIFY(cache.getHash().isEmpty());
        QCOMPARE(converted(cache), QString());
    }
};

VARNO_REGISTER_TEST(TestImageCache)
#include "tst_imagecache.moc"
