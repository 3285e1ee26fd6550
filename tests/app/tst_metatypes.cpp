#include "app/MetaTypes.h"
#include "core/SecureBuffer.h"
#include "protocol/NetworkManager.h"
#include "storage/SQLiteManager.h"
#include "tests/support/ScopedThread.h"
#include "tests/support/TestRegistry.h"
#include "transport/updater/Updater.h"
#include "ui/main/MainWindow.h"

#include <QThread>
#include <QtTest>

#include <cstddef>
#include "tests/support/Waits.h"

// Receives a secret buffer on its own thread, the way the protocol client does.
class SecretSink : public QObject
{
    Q_OBJECT
public:
    QByteArray received;
    std::size_t receivedSize = 0;
public slots:
    void take(char* data, size_t size)
    {
        SecureBuffer owned = SecureBuffer::adopt(data, size);
        receivedSize = size;
        received = QByteArray(owned.data(), int(owned.size()));
        emit done();
    }
signals:
    void done();
};

class SecretSource : public QObject
{
    Q_OBJECT
signals:
    void secret(char* data, size_t size);
};

class TestMetaTypes : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { MetaTypes::registerAll(); }

    void secretBuffersCrossThreadsWhole()
    {
        QCOMPARE(QMetaType::sizeOf(QMetaType::type("size_t")), int(sizeof(std::size_t)));
        SecretSink sink;
        ScopedThread thread;
        sink.moveToThread(&thread);
        thread.start();
        SecretSource source;
        connect(&source, &SecretSource::secret, &sink, &SecretSink::take, Qt::QueuedConnection);
        const QByteArray payload("pass\0word\xff\x01 with a zero", 23);

        QSignalSpy done(&sink, &SecretSink::done);
        emit source.secret(SecureBuffer(payload.constData(), std::size_t(payload.size())).release(),
                           std::size_t(payload.size()));
        // The sink's thread may finish before the spy starts waiting: count, don't wait for a new emission.
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, TestWait::kEvent);
        QCOMPARE(sink.received, payload);
        QCOMPARE(sink.receivedSize, std::size_t(payload.size()));

        // The same through a queued call by name.
        QVERIFY(QMetaObject::invokeMethod(&sink, "take", Qt::QueuedConnection,
                                          Q_ARG(char*, SecureBuffer("xyz", 3).release()), Q_ARG(size_t, 3)));
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 2, TestWait::kEvent);
        QCOMPARE(sink.received, QByteArray("xyz"));
        thread.quit();
        thread.wait();
    }

    // Start-up queues these by name; a misspelt name would fail silently.
    void startUpCallsByNameResolve()
    {
        SQLiteManager& storage = *SQLiteManager::instance();
        NetworkManager client;
        Updater updater(QUrl("https://localhost"));
        MainWindow window;
        QVERIFY(QMetaObject::invokeMethod(&storage, "init", Qt::QueuedConnection));
        QVERIFY(QMetaObject::invokeMethod(&storage, "writeDebugLog", Qt::QueuedConnection,
                                          Q_ARG(QByteArray, "[12:00:00.000] - line")));
        QVERIFY(QMetaObject::invokeMethod(&storage, "close", Qt::QueuedConnection));
        QVERIFY(QMetaObject::invokeMethod(&storage, "setGuid", Qt::QueuedConnection, Q_ARG(QByteArray, "g")));
        QVERIFY(QMetaObject::invokeMethod(&updater, "submitInstalled", Qt::QueuedConnection));
        QVERIFY(QMetaObject::invokeMethod(&updater, "checkVersion", Qt::QueuedConnection));
        QVERIFY(QMetaObject::invokeMethod(&client, "open", Qt::QueuedConnection, Q_ARG(QUrl, QUrl("wss://h"))));
        QVERIFY(QMetaObject::invokeMethod(&window, "hideUpdateButton", Qt::QueuedConnection));
        QCoreApplication::processEvents();
        QCOMPARE(client.endpoint(), QUrl("wss://h"));
    }
};

VARNO_REGISTER_TEST(TestMetaTypes)
#include "tst_metatypes.moc"
