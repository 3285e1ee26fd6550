/*
 * Checks that PushRouter hands a push to the handler for its event name and reports through its
 * return value whether there was one.
 */
#include "protocol/PushRouter.h"
#include "tests/support/TestRegistry.h"

#include <QtTest>

// Pushes reach the one handler registered for their event name.
class TestPushRouter : public QObject
{
    Q_OBJECT
private slots:
    void routesByEventName()
    {
        PushRouter router;
        QStringList seen;
        router.add(PushEvent::MessageSent, [&](const QJsonObject& p) { seen << "first" + p["x"].toString(); });
        QVERIFY(router.route({{"event", "message_sent"}, {"x", "1"}}));
        // Adding a handler for the same event replaces the earlier one: the second push yields
        // second2 and no first2.
        router.add(PushEvent::MessageSent, [&](const QJsonObject& p) { seen << "second" + p["x"].toString(); });
        QVERIFY(router.route({{"event", "message_sent"}, {"x", "2"}}));
        QCOMPARE(seen, (QStringList{"first1", "second2"}));
        for (const char* other : {"messages_read", "error", "", "MESSAGE_SENT"})
            QVERIFY(!router.route({{"event", other}}));
        QVERIFY(!router.route({}));
        // An event that is not a string matches no handler.
        QVERIFY(!router.route({{"event", 5}}));
        QCOMPARE(seen.size(), 2);
    }
};

VARNO_REGISTER_TEST(TestPushRouter)
#include "tst_pushrouter.moc"
