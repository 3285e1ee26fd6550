/*
 * Checks the free helper functions one by one: texts for durations, sizes and languages, random
 * strings, font units, file and image helpers, and the deleter for shared QObjects. The text and
 * number helpers are driven by data tables whose rows mark the borders between units. The file
 * tests build what they need in a QTemporaryDir of their own. The deleter tests are the ones where
 * order counts, since an object's end depends on which thread owns it and whether that thread's
 * loop still runs.
 */
#include "core/Helpers.h"

#include <QApplication>
#include <QImage>
#include <QPointer>
#include <QSharedPointer>
#include <QTemporaryDir>
#include <QThread>
#include "tests/support/ScopedThread.h"
#include "tests/support/TestRegistry.h"

#include <QtTest>

#include <atomic>
#include "tests/support/Waits.h"

class TestHelpers : public QObject
{
    Q_OBJECT
private slots:
    void duration_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<bool>("longForm");
        QTest::addColumn<QString>("expected");
        // Units run from the largest down and those that are zero are left out. A month is 30
        // days, so the full year gives 12 * 30 + 5 days, and the 5 days are too few for a week.
        const int day = 86400;
        QTest::newRow("0 long") << 0 << true << "";
        QTest::newRow("0 short") << 0 << false << "";
        QTest::newRow("5") << 5 << true << "5 seconds";
        QTest::newRow("1") << 1 << true << "1 second";
        QTest::newRow("61") << 61 << true << "1 minute 1 second";
        QTest::newRow("hour") << 3600 << true << "1 hour";
        QTest::newRow("mixed") << 2 * 3600 + 2 * 60 + 2 << true << "2 hours 2 minutes 2 seconds";
        QTest::newRow("day") << day << true << "1 day";
        QTest::newRow("week") << 7 * day << true << "1 week";
        QTest::newRow("9 days") << 9 * day << true << "1 week 2 days";
        QTest::newRow("month") << 30 * day << true << "1 month";
        // The month keeps its singular in the long form, unlike the other units.
        QTest::newRow("60 days") << 60 * day << true << "2 month";
        QTest::newRow("31 days") << 31 * day << true << "1 month 1 day";
        QTest::newRow("year") << 31536000 << true << "12 month 5 days";
        // 365 days is the last duration spelled out; one second more gives the infinity sign in
        // both forms.
        QTest::newRow("beyond a year") << 31536001 << true << QString::fromUtf8("∞");
        QTest::newRow("beyond a year short") << 31536001 << false << QString::fromUtf8("∞");
        QTest::newRow("90 short") << 90 << false << "1m 30s";
        QTest::newRow("59 short") << 59 << false << "59s";
        QTest::newRow("week short") << 7 * day << false << "1w";
        QTest::newRow("year short") << 31536000 << false << "12M 5d";
        QTest::newRow("all short") << 8 * day + 3600 + 60 + 1 << false << "1w 1d 1h 1m 1s";
    }
    void duration()
    {
        QFETCH(int, seconds);
        QFETCH(bool, longForm);
        QFETCH(QString, expected);
        QCOMPARE(durationToString(seconds, longForm), expected);
    }

    void fileSize_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("0") << qint64(0) << "0.00 B";
        QTest::newRow("500") << qint64(500) << "500.00 B";
        QTest::newRow("1023") << qint64(1023) << "1023.00 B";
        QTest::newRow("1024") << qint64(1024) << "1.00 kB";
        QTest::newRow("1536") << qint64(1536) << "1.50 kB";
        QTest::newRow("MB") << qint64(5) * 1024 * 1024 << "5.00 MB";
        QTest::newRow("3 GB") << qint64(3221225472) << "3.00 GB";
        // GB is the largest unit: 2 * 2^40 bytes are 2048 * 2^30. The 2 is widened before the
        // shift, as a 32-bit int cannot be shifted by 40.
        QTest::newRow("2 TB stays GB") << (qint64(2) << 40) << "2048.00 GB";
    }
    void fileSize()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, expected);
        QCOMPARE(fileSizeToString(bytes), expected);
    }

    void languageName_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ru") << "ru" << QString::fromUtf8("Русский");
        QTest::newRow("en") << "en" << "English";
        // A code without a known name comes back unchanged, and so does the empty one.
        QTest::newRow("de") << "de" << "de";
        QTest::newRow("empty") << "" << "";
    }
    void languageName()
    {
        QFETCH(QString, code);
        QFETCH(QString, expected);
        QCOMPARE(getLanguageName(code), expected);
    }

    void randomString()
    {
        // Zero and negative lengths give an empty string rather than an error.
        QCOMPARE(getRandomString(0), QString());
        QCOMPARE(getRandomString(-5), QString());
        const QString a = getRandomString(32);
        const QString b = getRandomString(32);
        QCOMPARE(a.size(), 32);
        QVERIFY(a != b);
        // Every character of the alphabet turns up, nothing else does.
        const QString many = getRandomString(20000);
        const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789");
        for (const QChar c : many)
            QVERIFY(alphabet.contains(c));
        // The count per character spreads by about 23 around its mean of 20000 / 36, so a bound of
        // 300 does not fail by chance but does catch a character that is clearly too rare.
        for (const QChar c : alphabet)
            QVERIFY(many.count(c) > 300); // expected about 555
    }

    void randomStringsOfThreadsDiffer()
    {
        // Drawn from the cryptographic generator, not a per-thread generator
        // that an unseeded thread would start from the same state.
        QString fromThread;
        QThread* thread = QThread::create([&] { fromThread = getRandomString(32); });
        thread->start();
        // The string is written in the other thread; it may be read here only once wait has
        // returned true.
        QVERIFY(thread->wait(TestWait::kEvent));
        delete thread;
        QString another;
        // A second new thread, not this one, so that two fresh threads are compared with each
        // other.
        thread = QThread::create([&] { another = getRandomString(32); });
        thread->start();
        QVERIFY(thread->wait(TestWait::kEvent));
        delete thread;
        QCOMPARE(fromThread.size(), 32);
        QVERIFY(fromThread != another);
    }

    void fontUnits_data()
    {
        QTest::addColumn<double>("px");
        QTest::addColumn<int>("dpi");
        QTest::addColumn<double>("pt");
        // Points are pixels * 72 / dpi: 16 * 72 / 96 = 12. The test goes both ways, so the two
        // functions must undo each other.
        QTest::newRow("96 dpi") << 16.0 << 96 << 12.0;
        QTest::newRow("72 dpi") << 10.0 << 72 << 10.0;
        QTest::newRow("144 dpi") << 30.0 << 144 << 15.0;
    }
    void fontUnits()
    {
        QFETCH(double, px);
        QFETCH(int, dpi);
        QFETCH(double, pt);
        QCOMPARE(pixelsToPoints(px, dpi), pt);
        QCOMPARE(pointsToPixels(pt, dpi), px);
    }

    void files()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("a.txt"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QVERIFY(fileExists(file));
        // A folder exists but is not a file, so the answer is false.
        QVERIFY(!fileExists(dir.path()));
        QVERIFY(!fileExists(QString()));
        QVERIFY(!fileExists(dir.filePath(QStringLiteral("missing"))));
    }

    void wideChars()
    {
        // Empty text gives a null pointer, not an empty array, so callers have to expect null.
        QVERIFY(toWideCharArray(QString()) == nullptr);
        // The last character lies outside the 16-bit range: QString holds it as two units, five in
        // all, while a 32-bit wchar_t needs only four. The array's length may therefore differ
        // from the string's.
        const QString text = QString::fromUtf8("aé€\xF0\x9F\x98\x80");
        wchar_t* wide = toWideCharArray(text);
        QVERIFY(wide);
        // No length is passed, so this reads up to the terminating zero, which the function has to
        // write.
        QCOMPARE(QString::fromWCharArray(wide), text);
        // The array belongs to the caller and must be released with delete[].
        delete[] wide;
    }

    void removeTree()
    {
        QTemporaryDir dir;
        const QString outside = dir.filePath(QStringLiteral("outside"));
        QVERIFY(QDir().mkpath(outside));
        QFile keep(outside + QStringLiteral("/keep.txt"));
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.close();

        const QString root = dir.filePath(QStringLiteral("parent/tree"));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/sub/deeper")));
        // The hidden file is there because a QDir listing leaves such files out by default; one
        // left over would keep the folder from being removed.
        for (const QString& name : {QStringLiteral("/x"), QStringLiteral("/.hidden"), QStringLiteral("/sub/deeper/y")}) {
            QFile f(root + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // A link into another folder: the link goes, what it points at stays.
        QVERIFY(QFile::link(outside, root + QStringLiteral("/link")));

        // The folder parent holds nothing but tree, so it is empty afterwards and goes as well.
        // The temporary folder itself still holds outside.
        removeRecursively(root);
        QVERIFY(!QFileInfo::exists(root));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("parent"))));  // emptied parent removed
        QVERIFY(QFileInfo::exists(outside + QStringLiteral("/keep.txt")));

        const QString single = dir.filePath(QStringLiteral("single.txt"));
        QFile f(single);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // The function also takes the path of a plain file.
        removeRecursively(single);
        QVERIFY(!QFileInfo::exists(single));
    }

    void orientation_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("expected");
        QTest::newRow("portrait") << QSize(10, 20) << 0;
        QTest::newRow("landscape") << QSize(20, 10) << 1;
        // A square counts as landscape; only a picture taller than wide gives 0.
        QTest::newRow("square") << QSize(10, 10) << 1;
        QTest::newRow("unreadable") << QSize() << 2;
    }
    void orientation()
    {
        QFETCH(QSize, size);
        QFETCH(int, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("image.png"));
        // The default QSize is invalid, which selects the branch that writes plain text under a
        // .png name.
        if (size.isValid()) {
            QImage image(size, QImage::Format_RGB32);
            image.fill(Qt::red);
            QVERIFY(image.save(path));
        } else {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not an image");
        }
        QCOMPARE(imageOrientation(path), expected);
    }

    void scaledIcon()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("icon.png"));
        QImage image(QSize(64, 32), QImage::Format_ARGB32);
        image.fill(Qt::blue);
        QVERIFY(image.save(path));
        // 64 x 32 fitted into 16 x 16 gives 16 x 8, and the pixmap has that many pixels times the
        // screen's ratio.
        const QIcon icon = getScaledIcon(path, QSize(16, 16));
        const qreal ratio = qApp->devicePixelRatio();
        const QPixmap normal = icon.pixmap(QSize(16, 16), QIcon::Normal, QIcon::Off);
        QVERIFY(!normal.isNull());
        // The aspect ratio is kept inside the requested box.
        QCOMPARE(normal.size(), QSize(qRound(16 * ratio), qRound(8 * ratio)));
        // The selected state must have a picture as well.
        QVERIFY(!icon.pixmap(QSize(16, 16), QIcon::Selected, QIcon::Off).isNull());
    }

    void deleterWaitsForTheEventLoop()
    {
        // The QPointer turns null when the object dies, so it can be asked without owning or
        // touching the object.
        QPointer<QObject> object = new QObject;
        {
            QSharedPointer<QObject> shared(object.data(), deleteLaterDeleter);
        }
        QVERIFY(object);  // not deleted in the releasing call
        // This check runs the event loop while it waits, which is what lets the posted deletion
        // happen.
        QTRY_VERIFY(object.isNull());
    }

    // Objects of another thread die in that thread's loop while it runs, and
    // at once when it has ended (as the worker has at exit).
    void deleterReachesObjectsOfOtherThreads_data()
    {
        QTest::addColumn<bool>("threadEnded");
        QTest::newRow("running thread") << false;
        QTest::newRow("ended thread") << true;
    }

    void deleterReachesObjectsOfOtherThreads()
    {
        QFETCH(bool, threadEnded);
        std::atomic<bool> destroyed{false}; // set in the thread, which may run on after a failed check
        ScopedThread thread;
        thread.start();
        auto* object = new QObject;
        // Only the thread that owns an object may hand it over, so the move happens here, before
        // the deleter is involved.
        object->moveToThread(&thread);
        // The direct connection sets the flag in whichever thread destroys the object. A queued
        // call would need the thread's loop, which no longer runs in the ended case.
        QObject::connect(object, &QObject::destroyed, object, [&destroyed] { destroyed = true; },
                         Qt::DirectConnection);
        if (threadEnded) {
            thread.quit();
            // The thread must really have ended before the pointer is released, or the row would
            // test the running case again.
            QVERIFY(thread.wait(TestWait::kEvent));
        }
        // The temporary pointer is the sole owner, so reset runs the deleter here, in the test's
        // thread.
        QSharedPointer<QObject>(object, deleteLaterDeleter).reset();
        // For an ended thread the flag must be set by the time reset returns; a running one gets
        // time to reach the deletion in its loop.
        if (threadEnded)
            QVERIFY(destroyed);
        else
            QTRY_VERIFY(destroyed);
        // For a thread that has already ended, quit does nothing and wait returns true at once, so
        // both rows can share these lines.
        thread.quit();
        QVERIFY(thread.wait(TestWait::kEvent));
    }
};

VARNO_REGISTER_TEST(TestHelpers)
#include "tst_helpers.moc"
