#include "storage/contacts/DeviceKeyHashes.h"

#include "tests/support/TestRegistry.h"
#include "tests/support/TestNet.h"

#include <QCryptographicHash>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include "tests/support/Waits.h"

// Hashing the contacts' device keys on the hash thread: one SHA-1 text per
// user, a restart while running, and a program quit in the middle of a run.
class TestDeviceKeyHashes : public QObject
{
    Q_OBJECT

    static QString sha1(const QByteArray& data)
    {
        return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex());
    }

    // A run long enough to be caught in the middle: many users whose data
    // share one large buffer.
    static void queueLongRun(DeviceKeyHashes& hashes, int users)
    {
        const QByteArray big(4 << 20, 'k');
        hashes.reserve(users);
        for (int id = 1; id <= users; ++id)
            hashes.queue(quint32(id), big);
    }

private slots:
    void oneHashPerUser()
    {
        DeviceKeyHashes hashes;
        QSignalSpy finished(&hashes, &DeviceKeyHashes::finished);
        hashes.queue(7, "first keys of seven");
        hashes.queue(9, "keys of nine");
        hashes.queue(7, "later keys of seven");   // replaces the first entry
        hashes.start();
        QVERIFY(TestWait::forSignals(finished));
        const QMap<quint32, QString> taken = hashes.takeHashes();
        QCOMPARE(taken, (QMap<quint32, QString>{{7, sha1("later keys of seven")}, {9, sha1("keys of nine")}}));
        QVERIFY(QRegularExpression("^[0-9a-f]{40}$").match(taken.value(9)).hasMatch());
        QVERIFY(hashes.takeHashes().isEmpty());
    }

    void restartWhileRunning()
    {
        DeviceKeyHashes hashes;
        QSignalSpy finished(&hashes, &DeviceKeyHashes::finished);
        queueLongRun(hashes, 2000);
        hashes.start();
        int collected = 0;
        QVERIFY(TestNet::waitUntil([&] { return (collected += hashes.takeHashes().size()) > 0; }, TestWait::kEvent));
        hashes.queue(5000, "queued during the first run");
        hashes.start();   // stops the first run, waits for it, runs what is queued now
        QVERIFY(TestNet::waitUntil([&] { return finished.size() == 2; }, TestWait::kEvent));
        const QMap<quint32, QString> taken = hashes.takeHashes();
        QCOMPARE(taken.value(5000), sha1("queued during the first run"));
        QVERIFY(collected + taken.size() < 2001);   // the first run skipped what was left
    }

    void quitDuringARunEndsIt_data()
    {
        QTest::addColumn<bool>("afterFirstHash");
        QTest::newRow("before the run begins") << false;
        QTest::newRow("in the middle") << true;
    }

    void quitDuringARunEndsIt()
    {
        QFETCH(bool, afterFirstHash);
        auto hashes = std::make_unique<DeviceKeyHashes>();
        queueLongRun(*hashes, 2000);   // many seconds of hashing
        int collected = 0;
        hashes->start();
        if (afterFirstHash) {
            QVERIFY(TestNet::waitUntil([&] { return (collected += hashes->takeHashes().size()) > 0; }, TestWait::kEvent));
        }
        // The quit stops the run and waits for its thread (a thread still
        // running at its destruction would end the program).
        QElapsedTimer quit;
        quit.start();
        hashes.reset();
        QVERIFY2(quit.elapsed() < 1000, qPrintable(QString::number(quit.elapsed())));
    }
};

VARNO_REGISTER_TEST(TestDeviceKeyHashes)
#include "tst_devicekeyhashes.moc"
