#include "model/StickerManager.h"
#include "model/stickers/StickerConfigStore.h"
#include "model/stickers/StickerSource.h"
#include "tests/support/TempAppDir.h"
#include "tests/support/TestRegistry.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// What the fakes saw, shared between the test and the manager's thread.
struct Seen
{
    QMutex mutex;
    QStringList fetched;
    QStringList failing;  // URLs answered with an error
    QList<QByteArray> saved;
    QByteArray stored;

    QStringList fetchedUrls()
    {
        QMutexLocker lock(&mutex);
        QStringList urls = fetched;
        urls.sort();
        return urls;
    }
};

QByteArray pngOf(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// A picture source that answers every fetch later on the caller's thread
// with a 300 x 200 picture, or with an error for the URLs listed as failing.
class FakeSource : public StickerSource
{
public:
    explicit FakeSource(std::shared_ptr<Seen> seen) : m_seen(std::move(seen)) {}

    void fetch(const QString& url, Done done) override
    {
        Result result;
        {
            QMutexLocker lock(&m_seen->mutex);
            m_seen->fetched.append(url);
            if (m_seen->failing.contains(url))
                result.error = QStringLiteral("refused");
            else
                result.body = pngOf(300, 200);
        }
        QTimer::singleShot(0, StickerManager::instance(), [done, result] { done(result); });
    }

private:
    std::shared_ptr<Seen> m_seen;
};

class FakeConfigStore : public StickerConfigStore
{
public:
    explicit FakeConfigStore(std::shared_ptr<Seen> seen) : m_seen(std::move(seen)) {}

    QByteArray stickerConfig() override
    {
        QMutexLocker lock(&m_seen->mutex);
        return m_seen->stored;
    }
    void saveStickerConfig(const QByteArray& config) override
    {
        QMutexLocker lock(&m_seen->mutex);
        m_seen->saved.append(config);
        m_seen->stored = config;
    }

private:
    std::shared_ptr<Seen> m_seen;
};

const QString kBase = QStringLiteral("https://stickers.example/sticker");

QJsonObject configuration()
{
    const QJsonArray packs{
        QJsonObject{{"pack_id", 1}, {"title", QJsonObject{{"en", "Shapes"}}}, {"sticker_ids", "1,3-5"},
                    {"enabled", true}, {"size", QJsonArray{600, 400}}},
        QJsonObject{{"pack_id", 2}, {"title", QJsonObject{{"en", "Small"}}}, {"sticker_ids", "1,2"},
                    {"enabled", false}, {"size", QJsonArray{90, 300}}}};
    return {{"stickers", packs}, {"last_updated", 77}};
}

} // namespace

// The sticker manager with a fake picture source and a fake configuration
// store: it needs no network and no database to make, cache and keep packs.
class TestStickerManager : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempAppDir> m_dir;
    std::shared_ptr<Seen> m_seen;
    std::unique_ptr<FakeConfigStore> m_store;
    QList<StickerManager::Packs> m_announced;
    QObject m_context;

    StickerManager* start()
    {
        StickerManager::resetForTesting();
        StickerManager* manager = StickerManager::instance();
        manager->setStore(m_store.get());
        manager->setSource(std::make_unique<FakeSource>(m_seen));
        connect(manager, &StickerManager::initFinished, &m_context,
                [this](StickerManager::Packs packs) { m_announced.append(packs); }, Qt::QueuedConnection);
        return manager;
    }

    bool waitForAnnouncements(int n)
    {
        return TestNet::waitUntil([&] { return m_announced.size() >= n; });
    }

    static QList<uint> loadedIds(const StickerManager::Packs& packs, uint packId)
    {
        QList<uint> ids;
        for (const QSharedPointer<Sticker>& s : packs.value(packId)->stickers) {
            if (!s->data.isEmpty())
                ids.append(s->stickerId);
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<StickerManager::Packs>();
        StickerManager::setServiceHost(QStringLiteral("stickers.example"));
    }

    void init()
    {
        m_dir = std::make_unique<TempAppDir>();
        m_seen = std::make_shared<Seen>();
        m_store = std::make_unique<FakeConfigStore>(m_seen);
        m_announced.clear();
    }

    void cleanup()
    {
        StickerManager::resetForTesting();
        m_store.reset();
        m_dir.reset();
    }

    void cleanupTestCase() { StickerManager::resetForTesting(); }

    // The received configuration is kept in the store, the enabled pack's
    // pictures and every title come from the source, are cached as PNG of at
    // most 256 pixels, and one announcement follows the last answer. A failed
    // picture is neither loaded nor cached; its pack is announced all the same.
    void receivedConfigurationIsKeptAndFetched_data()
    {
        QTest::addColumn<QStringList>("failing");
        QTest::addColumn<QList<uint>>("loaded");
        QTest::newRow("every picture") << QStringList{} << QList<uint>{1, 3, 4, 5};
        QTest::newRow("one picture refused") << QStringList{kBase + "/1/4"} << QList<uint>{1, 3, 5};
        QTest::newRow("a title refused") << QStringList{kBase + "/2"} << QList<uint>{1, 3, 4, 5};
    }
    void receivedConfigurationIsKeptAndFetched()
    {
        QFETCH(QStringList, failing);
        QFETCH(QList<uint>, loaded);
        m_seen->failing = failing;
        StickerManager* manager = start();
        QVERIFY(QMetaObject::invokeMethod(manager, [manager] { manager->onConfigReceived(configuration()); }));
        QVERIFY(waitForAnnouncements(1));

        QCOMPARE(m_seen->fetchedUrls(), (QStringList{kBase + "/1", kBase + "/1/1", kBase + "/1/3", kBase + "/1/4",
                                                     kBase + "/1/5", kBase + "/2"}));
        const StickerManager::Packs packs = m_announced.first();
        QCOMPARE(packs.size(), 2);
        QCOMPARE(loadedIds(packs, 1), loaded);
        QCOMPARE(loadedIds(packs, 2), QList<uint>{});
        QCOMPARE(packs.value(2)->titleIcon.isEmpty(), failing.contains(kBase + "/2"));
        for (uint id : {1u, 3u, 4u, 5u}) {
            const QImage cached(m_dir->filePath(QStringLiteral("data/1/%0.png").arg(id)));
            QCOMPARE(cached.isNull(), !loaded.contains(id));
            if (!cached.isNull())
                QCOMPARE(cached.size(), QSize(300, 200).scaled(256, 256, Qt::KeepAspectRatio));
        }
        QCOMPARE(manager->getLastUpdated(), 77u);
        QMutexLocker lock(&m_seen->mutex);
        QCOMPARE(m_seen->saved.size(), 1);
        QCOMPARE(QJsonDocument::fromJson(m_seen->saved.first()).object(), configuration());
    }

    // A configuration without packs means "unchanged": the packs come from
    // the stored one and the cached pictures, nothing is fetched or saved.
    void unchangedConfigurationComesFromTheStore()
    {
        StickerManager* manager = start();
        QVERIFY(QMetaObject::invokeMethod(manager, [manager] { manager->onConfigReceived(configuration()); }));
        QVERIFY(waitForAnnouncements(1));
        const int fetches = m_seen->fetchedUrls().size();

        StickerManager::resetForTesting();
        manager = start();
        QVERIFY(QMetaObject::invokeMethod(manager, [manager] { manager->onConfigReceived({{"stickers_unchanged", true}}); }));
        QVERIFY(waitForAnnouncements(2));
        QCOMPARE(m_seen->fetchedUrls().size(), fetches);
        QCOMPARE(loadedIds(m_announced.last(), 1), (QList<uint>{1, 3, 4, 5}));
        QCOMPARE(manager->getLastUpdated(), 77u);
        QMutexLocker lock(&m_seen->mutex);
        QCOMPARE(m_seen->saved.size(), 1);
    }

    // Enabling pack 2 fetches its pictures and stores the user's choice.
    void configuringStoresTheChoice()
    {
        StickerManager* manager = start();
        QVERIFY(QMetaObject::invokeMethod(manager, [manager] { manager->onConfigReceived(configuration()); }));
        QVERIFY(waitForAnnouncements(1));
        QVERIFY(QMetaObject::invokeMethod(manager, [manager] { manager->onStickersConfigured({2}, 1234); }));
        QVERIFY(waitForAnnouncements(2));
        QCOMPARE(loadedIds(m_announced.last(), 2), (QList<uint>{1, 2}));
        QVERIFY(m_seen->fetchedUrls().contains(kBase + "/2/2"));
        QCOMPARE(manager->getLastConfigured(), 1234u);
    }

    // A picture whose download failed is asked for again when the pictures
    // are about to be shown, and comes; one that keeps failing is asked for
    // at most kFetchAttempts times in the run.
    void failedPicturesAreFetchedAgain()
    {
        const QString flaky = kBase + "/1/4";
        const QString broken = kBase + "/1/5";
        m_seen->failing = QStringList{flaky, broken};
        StickerManager* manager = start();
        QVERIFY(QMetaObject::invokeMethod(manager, [manager] { manager->onConfigReceived(configuration()); }));
        QVERIFY(waitForAnnouncements(1));
        QCOMPARE(loadedIds(m_announced.last(), 1), (QList<uint>{1, 3}));
        {
            QMutexLocker lock(&m_seen->mutex);
            m_seen->failing = QStringList{broken};
        }
        for (int round = 2; round <= StickerManager::kFetchAttempts + 2; ++round) {
            QVERIFY(QMetaObject::invokeMethod(manager, &StickerManager::fetchMissing, Qt::QueuedConnection));
            if (round <= StickerManager::kFetchAttempts)
                QVERIFY(waitForAnnouncements(round));
        }
        // Settles: the last calls asked for nothing.
        QVERIFY(QMetaObject::invokeMethod(manager, [] {}, Qt::BlockingQueuedConnection));
        QCOMPARE(loadedIds(m_announced.last(), 1), (QList<uint>{1, 3, 4}));
        QVERIFY(QFileInfo::exists(m_dir->filePath(QStringLiteral("data/1/4.png"))));
        const QStringList urls = m_seen->fetchedUrls();
        QCOMPARE(urls.count(flaky), 2);
        QCOMPARE(urls.count(broken), StickerManager::kFetchAttempts);
        QCOMPARE(urls.count(kBase + "/1/1"), 1);
    }
};

VARNO_REGISTER_TEST(TestStickerManager)
#include "tst_stickermanager.moc"
