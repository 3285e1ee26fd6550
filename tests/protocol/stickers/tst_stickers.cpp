/*
 * Runs a real client against a local TLS test server and checks how a sticker configuration
 * becomes packs, cached pictures and announcements; other tests call the parser and the picture
 * fitter directly, without the network. The network tests share one server, one client and one
 * cache directory, and depend on their order: sign-in fills the cache, the push test finds it
 * filled, and the configuring test then counts only what is new. Each announcement is appended to
 * one list, so these tests note its length, act, and wait for one more.
 */
#include "core/AppDir.h"
#include "core/Deployment.h"
#include "model/StickerManager.h"
#include "model/stickers/StickerConfig.h"
#include "model/stickers/StickerImage.h"
#include "protocol/NetworkManager.h"
#include "tests/protocol/ClientHarness.h"
#include "tests/support/TempAppDir.h"
#include "tests/support/TestRegistry.h"
#include "tests/support/TestSupport.h"

#include <QDataStream>
#include <QDir>
#include <QImage>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QtTest>

#include <memory>
#include <zlib.h>

namespace {

const QByteArray kGuid(32, '\x5a');

// ImageMagick's `identify` on a file: "<width> <height>", empty when it fails.
QString identify(const QString& path)
{
    // Needs the identify program on the PATH. If it can't start, times out or exits with an error,
    // the result is empty, which the caller sees as a split into one part instead of two.
    QProcess p;
    p.start(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%w %h"), path});
    return p.waitForFinished(TestWait::kEvent) && p.exitCode() == 0 ? QString::fromLatin1(p.readAllStandardOutput()) : QString();
}

// A PNG chunk: length, type, data, CRC.
QByteArray pngChunk(const char* type, const QByteArray& data)
{
    // QDataStream writes big-endian by default, as PNG requires. The body goes out through
    // writeRawData, because streaming a QByteArray would put an extra length in front of it.
    QByteArray chunk;
    QDataStream out(&chunk, QIODevice::WriteOnly);
    out << quint32(data.size());
    // The CRC covers type and data but not the length, so these two are joined first.
    const QByteArray body = QByteArray(type, 4) + data;
    out.writeRawData(body.constData(), body.size());
    out << quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size())));
    return chunk;
}

// A valid one-bit grey PNG of width x height white pixels: a small file whose
// decoding takes as much as its pixels.
QByteArray blankPng(quint32 width, quint32 height)
{
    QByteArray header;
    QDataStream h(&header, QIODevice::WriteOnly);
    // After the two sizes come bit depth 1, colour type 0 (grey), then compression, filter and
    // interlace methods, all 0: 13 bytes in total.
    h << width << height << quint8(1) << quint8(0) << quint8(0) << quint8(0) << quint8(0);
    // Each row starts with filter byte 0 (none), then one bit per pixel, rounded up to whole
    // bytes: 600 pixels take 607 / 8 = 75 bytes. Set bits are white.
    const QByteArray row = QByteArray(1, '\0') + QByteArray(int((width + 7) / 8), '\xff');
    QByteArray raw;
    raw.reserve(row.size() * int(height));
    for (quint32 y = 0; y < height; ++y)
        raw += row;
    // compressBound gives the largest size the result can have; compress2 replaces it with the
    // real one, and the buffer is cut to that before it goes into the chunk.
    uLongf packedSize = compressBound(uLong(raw.size()));
    QByteArray packed(int(packedSize), '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.constData()),
              uLong(raw.size()), 9);
    packed.resize(int(packedSize));
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", packed)
        + pngChunk("IEND", {});
}

} // namespace

// The sticker configuration from the test server after sign-in, the packs it
// makes, and their pictures fetched once and cached under "data/".
class TestStickers : public QObject
{
    Q_OBJECT

    TestPki m_pki;
    std::unique_ptr<VarnoServer> m_server;
    // Members are destroyed in reverse order, so the directory outlives the client declared below
    // it.
    std::unique_ptr<TempAppDir> m_dir;
    ClientHarness m_client;
    QObject m_context;
    QList<StickerManager::Packs> m_announced;

    // Counts from the server's start and is never reset here, so later tests compare it with a
    // value taken before their action.
    int pictureRequests() const { return m_server->count(QStringLiteral("media_request")); }

    // Takes the total expected since the start, not the number of new ones.
    bool waitForAnnouncements(int n) { return TestNet::waitUntil([&] { return m_announced.size() >= n; }); }

    // The pack must be in the map, since the looked-up pointer is used unchecked. With loaded set,
    // only stickers that have picture data count.
    static QList<uint> stickerIds(const StickerManager::Packs& packs, uint packId, bool loaded)
    {
        QList<uint> ids;
        for (const QSharedPointer<Sticker>& s : packs.value(packId)->stickers) {
            if (!loaded || !s->data.isEmpty())
                ids.append(s->stickerId);
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    }

private slots:
    void initTestCase()
    {
        // Queued calls copy their arguments through the meta-type system: the pack map for the
        // announcement below, the id list for configureStickers.
        qRegisterMetaType<QList<quint32>>();
        qRegisterMetaType<StickerManager::Packs>();
        QVERIFY2(m_pki.createCa("ca") && m_pki.createServerCertificate("server", "ca", {"127.0.0.1"}),
                 qPrintable(m_pki.lastError()));
        // Issued for the same address as the good certificate, so only the signer differs when the
        // client later meets it.
        QVERIFY2(m_pki.createCa("other-ca") && m_pki.createServerCertificate("rogue", "other-ca", {"127.0.0.1"}),
                 qPrintable(m_pki.lastError()));
        Deployment::overrideCaForTesting(m_pki.certificatePem("ca"));
        m_server = std::make_unique<VarnoServer>();
        QVERIFY2(m_server->start(m_pki, "server"), qPrintable(m_server->errorOutput()));
        const QJsonArray packs{
            QJsonObject{{"pack_id", 1}, {"title", QJsonObject{{"en", "Shapes"}}}, {"sticker_ids", "1,3-5"},
                        {"enabled", true}, {"size", QJsonArray{600, 400}}},
            QJsonObject{{"pack_id", 2}, {"title", QJsonObject{{"en", "Small"}}}, {"sticker_ids", "1,2"},
                        {"enabled", false}, {"size", QJsonArray{90, 300}}}};
        QVERIFY(m_server->command({{"cmd", "sticker_packs"}, {"packs", packs}, {"last_updated", 77}}));
        m_dir = std::make_unique<TempAppDir>();
        StickerManager::setServiceHost(QStringLiteral("127.0.0.1:%0").arg(m_server->port()));
        // Connected before the client starts, so the first announcement can't be missed. Being
        // queued, the lambda runs in the thread of m_context, when that thread handles events.
        connect(StickerManager::instance(), &StickerManager::initFinished, &m_context,
                [this](StickerManager::Packs packs) { m_announced.append(packs); }, Qt::QueuedConnection);
        m_client.start(m_server->port(), kGuid);
        QVERIFY(m_client.waitForLogin(false));
        QVERIFY(m_client.signUp(QStringLiteral("sticker-user"), "sticker password"));
        QVERIFY(m_client.waitForLogin(true));
    }

    void cleanupTestCase()
    {
        // The client stops while its server is still there.
        m_client.stop();
        m_server.reset();
    }

    void stickerIdsOfAPack_data()
    {
        QTest::addColumn<QString>("ids");
        QTest::addColumn<QList<uint>>("expected");
        // Both ends of a range count, but it must rise: equal or reversed bounds give nothing, not
        // even a single sticker. An empty item reads as id 0, hence the 0 for the empty string and
        // after a trailing comma.
        QTest::newRow("items and a range") << "1,3-5" << QList<uint>{1, 3, 4, 5};
        QTest::newRow("empty range") << "3-3" << QList<uint>{};
        QTest::newRow("reversed range") << "7-3" << QList<uint>{};
        QTest::newRow("three parts") << "1-2-3" << QList<uint>{};
        QTest::newRow("empty") << "" << QList<uint>{0};
        QTest::newRow("trailing comma") << "1," << QList<uint>{1, 0};
    }

    void stickerIdsOfAPack()
    {
        QFETCH(QString, ids);
        QFETCH(QList<uint>, expected);
        QList<uint> got;
        for (const QSharedPointer<Sticker>& s : StickerConfig(appDir, "https://h/sticker").stickers(9, ids))
            got.append(s->stickerId);
        QCOMPARE(got, expected);
    }

    // "1-4000000000" would make four billion records: the pack keeps the first thousand.
    void hugeRangeIsCapped()
    {
        // The single 7 takes one of the thousand places, which leaves 999 for the range: it runs
        // from 1 to 999, so the last id is one below the cap.
        const auto all = StickerConfig(appDir, "https://h/sticker").stickers(9, "7,1-4000000000");
        QCOMPARE(all.size(), StickerConfig::kMaxStickersPerPack);
        QCOMPARE(all.first()->stickerId, 7u);
        QCOMPARE(all.last()->stickerId, uint(StickerConfig::kMaxStickersPerPack - 1));
        QCOMPARE(all.last()->text, QStringLiteral("**9-999**"));
        QVERIFY(all.last()->path.isEmpty()); // from a range: no path until its file exists
        QVERIFY(!all.first()->path.isEmpty());
    }

    // Pictures whose header names more pixels than may be decoded are
    // refused before decoding; ordinary ones are fitted into 256 pixels.
    void pictureBombsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QSize>("fitted");   // empty: refused
        const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16000\" height=\"16000\">"
                               "<rect width=\"100%\" height=\"100%\"/></svg>";
        QTest::newRow("16000 x 16000 PNG") << blankPng(16000, 16000) << QSize();
        QTest::newRow("SVG of 16000 x 16000") << svg << QSize();
        // 16 million pixels are still accepted, against 256 million above. Fitting divides both
        // sides by 31.25, giving 256 x 64.
        QTest::newRow("PNG of 8000 x 2000") << blankPng(8000, 2000) << QSize(256, 64);
        QTest::newRow("PNG of 600 x 400") << blankPng(600, 400) << QSize(600, 400).scaled(256, 256, Qt::KeepAspectRatio);
        QTest::newRow("no picture") << QByteArray("<html>") << QSize();
    }
    void pictureBombsAreRefused()
    {
        QFETCH(QByteArray, body);
        QFETCH(QSize, fitted);
        // Unpacked, the rows take 16000 x 2001 bytes, about 32 MB. The check makes sure the body
        // itself is small, so the case really tests the pixel count.
        if (QTest::currentDataTag() == QLatin1String("16000 x 16000 PNG"))
            QVERIFY2(body.size() < 1024 * 1024, QByteArray::number(body.size()).constData());
        // A refusal is an empty result, matched by the invalid QSize of the row.
        const QByteArray png = StickerImage::fitted(body);
        QCOMPARE(png.isEmpty(), fitted.isEmpty());
        if (!fitted.isEmpty())
            QCOMPARE(QImage::fromData(png, "PNG").size(), fitted);
    }

    // A configuration of very many packs makes the first hundred.
    void packCountIsCapped()
    {
        QJsonArray many;
        for (int i = 1; i <= 5000; ++i)
            many.append(QJsonObject{{"pack_id", i}, {"sticker_ids", "1-1000"}});
        const QJsonArray kept = StickerConfig::packList({{"stickers", many}});
        QCOMPARE(kept.size(), StickerConfig::kMaxPacks);
        // Ids count up from 1, so the last id equals the cap only if the first packs were kept, in
        // order.
        QCOMPARE(kept.last().toObject().value("pack_id").toInt(), StickerConfig::kMaxPacks);
        QCOMPARE(StickerConfig::packList({{"stickers", QJsonArray{many.first()}}}).size(), 1);
    }

    // After sign-in: one configuration, one announcement once every picture
    // of the enabled pack and every title is cached, each at most 256 px.
    void signInFetchesAndCachesOnce()
    {
        const QJsonObject request = m_server->waitForRequest(QStringLiteral("get_stickers"));
        // The default of -1 makes a missing field fail instead of passing as 0.
        QCOMPARE(request.value("if_updated_since").toInt(-1), 0);
        QCOMPARE(request.value("if_configured_since").toInt(-1), 0);
        QVERIFY(waitForAnnouncements(1));
        QCOMPARE(m_announced.size(), 1);
        const StickerManager::Packs packs = m_announced.first();
        QCOMPARE(packs.keys().size(), 2);
        QCOMPARE(stickerIds(packs, 1, true), (QList<uint>{1, 3, 4, 5}));
        QCOMPARE(stickerIds(packs, 2, true), QList<uint>{});
        // Four stickers of pack 1 and two titles; the stickers of the disabled pack 2 are not
        // fetched.
        QCOMPARE(pictureRequests(), 6);
        const QStringList files{"data/1/title.png", "data/1/1.png", "data/1/3.png", "data/1/4.png",
                                "data/1/5.png", "data/2/title.png"};
        for (const QString& file : files) {
            const QStringList size = identify(m_dir->filePath(file)).split(' ');
            QCOMPARE(size.size(), 2);
            QVERIFY2(qMax(size.at(0).toInt(), size.at(1).toInt()) == 256, qPrintable(file)); // 600x400, 90x300
        }
        QCOMPARE(StickerManager::instance()->getLastUpdated(), 77u);
    }

    // The same configuration again (a push): everything comes from the cache.
    void cachedPacksAreNotFetchedAgain()
    {
        const int before = pictureRequests();
        const int announced = m_announced.size();
        QVERIFY(m_server->command({{"cmd", "sticker_push"}}));
        QVERIFY(waitForAnnouncements(announced + 1));
        QCOMPARE(pictureRequests(), before);
        QCOMPARE(stickerIds(m_announced.last(), 1, true), (QList<uint>{1, 3, 4, 5}));
    }

    // The user enables pack 2 only: its pictures are fetched, pack 1 is off,
    // and the stored configuration keeps the choice.
    void configuringEnablesAndLoads()
    {
        const int before = pictureRequests();
        const int announced = m_announced.size();
        // Queued, so the slot runs in the thread NetworkManager lives in.
        QVERIFY(QMetaObject::invokeMethod(NetworkManager::instance(), "configureStickers", Qt::QueuedConnection,
                                          Q_ARG(QList<quint32>, QList<quint32>{2})));
        QVERIFY(waitForAnnouncements(announced + 1));
        const StickerManager::Packs packs = m_announced.last();
        QVERIFY(packs.value(2)->enabled);
        QVERIFY(!packs.value(1)->enabled);
        QCOMPARE(packs.value(2)->order, 0);
        QCOMPARE(stickerIds(packs, 2, true), (QList<uint>{1, 2}));
        // The title of pack 2 was cached at sign-in, so only its two stickers are new.
        QCOMPARE(pictureRequests(), before + 2);
        QVERIFY(StickerManager::instance()->getLastConfigured() > 0);
    }

    // Pictures of a new pack from a sticker service whose certificate another
    // CA signed: no request reaches it, nothing is cached, the pack is still
    // announced (without pictures).
    void serviceOfAnotherCaIsRefused()
    {
        // A new pack id, because cached pictures would need no request and prove nothing.
        const QJsonArray packs{QJsonObject{{"pack_id", 3}, {"title", QJsonObject{{"en", "Rogue"}}},
                                           {"sticker_ids", "1,2"}, {"enabled", true}, {"size", QJsonArray{64, 64}}}};
        VarnoServer rogue;
        QVERIFY2(rogue.start(m_pki, "rogue"), qPrintable(rogue.errorOutput()));
        QVERIFY(rogue.command({{"cmd", "sticker_packs"}, {"packs", packs}}));
        QVERIFY(m_server->command({{"cmd", "sticker_packs"}, {"packs", packs}, {"last_updated", 78}}));
        // Only the picture host changes; the configuration still comes from the first server.
        StickerManager::setServiceHost(QStringLiteral("127.0.0.1:%0").arg(rogue.port()));
        const int announced = m_announced.size();
        QVERIFY(m_server->command({{"cmd", "sticker_push"}}));
        // The result is kept and checked after the host is put back, since a failing QVERIFY
        // returns at once.
        const bool done = waitForAnnouncements(announced + 1);
        StickerManager::setServiceHost(QStringLiteral("127.0.0.1:%0").arg(m_server->port()));
        QVERIFY(done);
        QCOMPARE(rogue.count(QStringLiteral("media_request")), 0);
        // Checked before stickerIds, which would dereference a missing pack.
        QVERIFY(m_announced.last().contains(3));
        QCOMPARE(stickerIds(m_announced.last(), 3, true), QList<uint>{});
        QVERIFY(!QDir(m_dir->filePath("data/3")).exists() || QDir(m_dir->filePath("data/3")).isEmpty());
    }
};

VARNO_REGISTER_TEST(TestStickers)
#include "tst_stickers.moc"
