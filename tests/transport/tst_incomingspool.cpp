#include "tests/support/TestRegistry.h"
#include "transport/IncomingSpool.h"

#include <QByteArray>
#include <QtTest>

#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// The spool of received messages a busy receiver has not taken yet: what
// goes in comes out whole and in order, and the disk never holds a message
// readable.
class TestIncomingSpool : public QObject
{
    Q_OBJECT
private:
    static QByteArray fileBytes(const IncomingSpool& spool)
    {
        struct stat info {};
        if (::fstat(spool.fileDescriptor(), &info) != 0)
            return {};
        QByteArray bytes(int(info.st_size), '\0');
        if (::pread(spool.fileDescriptor(), bytes.data(), std::size_t(bytes.size()), 0) != info.st_size)
            return {};
        return bytes;
    }

    static long peakKilobytes()
    {
        rusage usage {};
        ::getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss;
    }

    static std::string message(int n, int size)
    {
        std::string text = "{\"session_key\":\"SECRET-" + std::to_string(n) + "\",\"text\":\"";
        text.append(std::size_t(std::max(0, size - int(text.size()) - 2)), char('a' + n % 26));
        return text + "\"}";
    }

private slots:
    void keepsOrderAndWholeness_data()
    {
        QTest::addColumn<QList<int>>("sizes");
        QTest::newRow("one small") << QList<int>{40};
        QTest::newRow("empty among others") << QList<int>{40, 0, 40};
        QTest::newRow("large ones") << QList<int>{7 * 1024 * 1024, 3 * 1024 * 1024, 100};
        QTest::newRow("many") << QVector<int>(200, 5000).toList();
    }

    void keepsOrderAndWholeness()
    {
        QFETCH(QList<int>, sizes);
        IncomingSpool spool;
        std::size_t total = 0;
        for (int i = 0; i < sizes.size(); ++i) {
            const std::string text = sizes[i] == 0 ? std::string() : message(i, sizes[i]);
            std::string error;
            QVERIFY2(spool.append(text.data(), text.size(), error), error.c_str());
            total += text.size();
        }
        QCOMPARE(spool.count(), std::size_t(sizes.size()));
        QCOMPARE(spool.bytes(), total);

        // Nothing of any message is in the file as it was received.
        const QByteArray stored = fileBytes(spool);
        QVERIFY(!stored.isEmpty());
        QVERIFY(!stored.contains("SECRET-"));
        QVERIFY(!stored.contains("aaaaaaaaaaaaaaaa"));

        for (int i = 0; i < sizes.size(); ++i) {
            std::string taken;
            std::string error;
            QVERIFY2(spool.takeFirst(taken, error), error.c_str());
            QVERIFY(taken == (sizes[i] == 0 ? std::string() : message(i, sizes[i])));
        }
        QVERIFY(spool.isEmpty());
        QCOMPARE(spool.bytes(), std::size_t(0));
        // Emptied, the file gives its space back.
        QCOMPARE(fileBytes(spool).size(), 0);
    }

    // Taking and adding in turn, as a receiver that catches up slowly does.
    void interleavesTakingAndAdding()
    {
        IncomingSpool spool;
        std::string error;
        int next = 0;
        int expected = 0;
        for (int round = 0; round < 50; ++round) {
            for (int k = 0; k < 3; ++k, ++next) {
                const std::string text = message(next, 1000 + next);
                QVERIFY2(spool.append(text.data(), text.size(), error), error.c_str());
            }
            for (int k = 0; k < (round % 2 ? 4 : 1) && !spool.isEmpty(); ++k, ++expected) {
                std::string taken;
                QVERIFY2(spool.takeFirst(taken, error), error.c_str());
                QVERIFY(taken == message(expected, 1000 + expected));
            }
        }
        while (!spool.isEmpty()) {
            std::string taken;
            QVERIFY2(spool.takeFirst(taken, error), error.c_str());
            QVERIFY(taken == message(expected, 1000 + expected));
            ++expected;
        }
        QCOMPARE(expected, next);
    }

    // A record changed on disk is refused, not handed on.
    void refusesAnAlteredRecord()
    {
        IncomingSpool spool;
        std::string error;
        const std::string text = message(1, 500);
        QVERIFY(spool.append(text.data(), text.size(), error));
        // Every bit of one sealed byte turned: a fixed value would already be
        // there once in 256 runs, and nothing would be altered.
        char stored = 0;
        QCOMPARE(::pread(spool.fileDescriptor(), &stored, 1, 100), ssize_t(1));
        const char flipped = char(~stored);
        QCOMPARE(::pwrite(spool.fileDescriptor(), &flipped, 1, 100), ssize_t(1));
        std::string taken;
        QVERIFY(!spool.takeFirst(taken, error));
        QVERIFY(taken.empty());
        QVERIFY(!error.empty());
    }

    // A record's head that claims more than the spool holds is refused
    // before anything of that size is allocated; the claim is the size the
    // head says, the spool holding two records of 500 bytes.
    void refusesAnAlteredHeadUnread_data()
    {
        QTest::addColumn<quint32>("claimed");
        QTest::newRow("one byte more than both messages") << quint32(1001);
        QTest::newRow("more than the file holds") << quint32(2000);
        QTest::newRow("a gigabyte") << quint32(1u << 30);
        QTest::newRow("4 GiB") << quint32(0xFFFFFFFFu);
    }
    void refusesAnAlteredHeadUnread()
    {
        QFETCH(quint32, claimed);
        IncomingSpool spool;
        std::string error;
        for (int n = 0; n < 2; ++n) {
            const std::string text = message(n, 500);
            QVERIFY(spool.append(text.data(), text.size(), error));
        }
        unsigned char head[4];
        for (int i = 0; i < 4; ++i)
            head[i] = static_cast<unsigned char>(claimed >> (8 * i));
        QCOMPARE(::pwrite(spool.fileDescriptor(), head, sizeof head, 0), ssize_t(sizeof head));
        const long peakBefore = peakKilobytes();
        std::string taken;
        QVERIFY(!spool.takeFirst(taken, error));
        QVERIFY(taken.empty());
        QCOMPARE(QString::fromStdString(error), QStringLiteral("the temporary file was altered"));
        // Nothing near the claimed size was ever held.
        QVERIFY2(peakKilobytes() - peakBefore < 64 * 1024,
                 qPrintable(QStringLiteral("peak grew by %1 kB").arg(peakKilobytes() - peakBefore)));
    }

    // Each message comes back with the kind it was kept with; a record whose
    // kind was changed on disk does not open.
    void keepsEachMessagesKind()
    {
        IncomingSpool spool;
        std::string error;
        const std::string text = message(1, 300);
        QVERIFY(spool.append(text.data(), text.size(), error, 1));
        QVERIFY(spool.append(text.data(), text.size(), error));
        std::string taken;
        char kind = 9;
        QVERIFY2(spool.takeFirst(taken, error, &kind), error.c_str());
        QCOMPARE(int(kind), 1);
        QVERIFY(taken == text);
        QVERIFY(spool.append(text.data(), text.size(), error));
        QVERIFY2(spool.takeFirst(taken, error, &kind), error.c_str());
        QCOMPARE(int(kind), 0);
        QVERIFY(spool.takeFirst(taken, error, &kind));
        // Emptied, the spool starts over: the next record is first in the
        // file, its kind byte right after the 4 bytes of its size.
        QVERIFY(spool.append(text.data(), text.size(), error));
        const char changed = 1;
        QCOMPARE(::pwrite(spool.fileDescriptor(), &changed, 1, 4), ssize_t(1));
        QVERIFY(!spool.takeFirst(taken, error, &kind));
        QCOMPARE(QString::fromStdString(error), QStringLiteral("the temporary file was altered"));
    }

    void nothingToTake()
    {
        IncomingSpool spool;
        std::string taken;
        std::string error;
        QVERIFY(!spool.takeFirst(taken, error));
        QCOMPARE(spool.fileDescriptor(), -1);   // no file until something waits
    }
};

VARNO_REGISTER_TEST(TestIncomingSpool)
#include "tst_incomingspool.moc"
