#include "model/UnreadCount.h"
#include "tests/support/TestRegistry.h"

#include <QtTest>

// Runs the steps of a row on one count: "s3" sets 3, "a5" is message 5
// arriving unread (a0: one without a server id), "f5.6" forgets messages 5
// and 6, "g5.6" forgets them only from what arrived (a change the set number
// left out already), "e5" forgets the chat event 5, "u2:5.6" forgets two messages never
// stored while messages 5 and 6 are stored unread. The count after the
// steps, and what the last forget took.
class TestUnreadCount : public QObject
{
    Q_OBJECT
private slots:
    void init() { UnreadCount::clearTotal(); }

    void holdsEachMessageOnce_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("lastForgot");
        QTest::newRow("arrived twice, forgotten twice") << "a5 a5 f5 f5" << 0 << 0;
        QTest::newRow("the set number is used up") << "s2 f7 f8 f9" << 0 << 0;
        QTest::newRow("arrived and set, all forgotten at once") << "s2 a5 f5.7.8.9" << 0 << 3;
        QTest::newRow("set forgets what arrived before") << "a5 a6 s1 f5.6" << 0 << 1;
        QTest::newRow("part read") << "s3 a5 a6 f5.9" << 3 << 2;
        QTest::newRow("messages without an id count each time") << "a0 a0 a5" << 3 << 0;
        QTest::newRow("an event the set number never held") << "s3 e7" << 3 << 0;
        QTest::newRow("an event that arrived") << "s3 a7 e7 e7" << 3 << 0;
        QTest::newRow("an event and messages at once") << "s3 a7 f1.2.7" << 1 << 3;
        QTest::newRow("unstored, the set number all stored") << "s2 u1:5.6" << 2 << 0;
        QTest::newRow("unstored, part of it not stored") << "s3 u2:5" << 1 << 2;
        QTest::newRow("unstored, more gone than it holds") << "s3 u5:5" << 1 << 2;
        QTest::newRow("arrived ones are stored, not the rest") << "s1 a5 a6 u2:5.6" << 2 << 1;
        QTest::newRow("nothing set, nothing unstored") << "a5 u1:5" << 1 << 0;
        QTest::newRow("left out of the set number") << "s3 g1.2" << 3 << 0;
        QTest::newRow("left out of the set number, one arrived since") << "s3 a5 g1.5 g5" << 3 << 0;
    }

    void holdsEachMessageOnce()
    {
        QFETCH(QString, steps);
        QFETCH(int, count);
        QFETCH(int, lastForgot);
        UnreadCount unread;
        int forgot = 0;
        for (const QString& step : steps.split(' ')) {
            const QString arg = step.mid(1);
            if (step.startsWith('s')) {
                unread.set(arg.toInt());
            } else if (step.startsWith('a')) {
                unread.arrived(arg.toULongLong());
            } else {
                const QString list = arg.section(':', -1);
                QList<quint64> ids;
                for (const QString& id : list.split('.'))
                    ids.append(id.toULongLong());
                if (step.startsWith('f'))
                    forgot = unread.forget(ids);
                else if (step.startsWith('g'))
                    forgot = unread.forget(ids, {}, UnreadCount::From::Arrived);
                else if (step.startsWith('e'))
                    forgot = unread.forget({}, ids);
                else
                    forgot = unread.forgetUnstored(arg.section(':', 0, 0).toInt(), ids);
            }
        }
        QCOMPARE(unread.value(), count);
        QCOMPARE(UnreadCount::total(), count);
        QCOMPARE(forgot, lastForgot);
    }
};

VARNO_REGISTER_TEST(TestUnreadCount)
#include "tst_unreadcount.moc"
