#include "model/UnreadCount.h"
#include "tests/support/TestRegistry.h"

#include <QtTest>

// Runs the steps of a row on one count: "s3" sets 3, "a5" is message 5
// arriving unread (a0: one without a server id), "f5.6" forgets messages 5
// and 6. The count after the steps, and what the last forget took.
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
                QList<quint64> ids;
                for (const QString& id : arg.split('.'))
                    ids.append(id.toULongLong());
                forgot = unread.forget(ids);
            }
        }
        QCOMPARE(unread.value(), count);
        QCOMPARE(UnreadCount::total(), count);
        QCOMPARE(forgot, lastForgot);
    }
};

VARNO_REGISTER_TEST(TestUnreadCount)
#include "tst_unreadcount.moc"
