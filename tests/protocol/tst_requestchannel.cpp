#include "protocol/RequestChannel.h"
#include "tests/support/TestRegistry.h"
#include "tests/support/Waits.h"

#include <QtTest>

// The reply deadlines of the requests, each its own: an upload of ours that
// ended restarts those of the requests it carried or that waited behind it.
class TestRequestChannel : public QObject
{
    Q_OBJECT
private slots:
    void anUploadRestartsTheDeadlinesOfItsOwnRequests_data()
    {
        QTest::addColumn<quint64>("first");
        QTest::addColumn<quint64>("last");
        QTest::addColumn<QString>("overdue");   // after the upload's end
        QTest::newRow("the text alone went up") << quint64(2) << quint64(2) << "get_messages_stats";
        QTest::newRow("both went up") << quint64(1) << quint64(2) << "";
        QTest::newRow("later frames went up") << quint64(3) << quint64(5) << "any";
    }

    void anUploadRestartsTheDeadlinesOfItsOwnRequests()
    {
        QFETCH(quint64, first);
        QFETCH(quint64, last);
        QFETCH(QString, overdue);
        quint64 frames = 0;
        QList<quint64> keys;
        RequestChannel channel([&](const QByteArray&, bool, quint64 key) -> quint64 {
            keys << key;
            return ++frames;
        }, {});
        QList<quint64> settled;
        channel.setSettled([&](quint64 key) { settled << key; });
        channel.setReplyDeadline(1);
        QJsonObject stats{{"action", "get_messages_stats"}};
        channel.send(stats);
        QJsonObject text{{"action", "send_message"}, {"client_message_id", 9}, {"chat_id", 4}};
        const quint64 textId = channel.send(text, [](const QJsonObject&) {});
        QCOMPARE(keys, QList<quint64>({0, 9}));
        QTRY_VERIFY(!channel.overdue().isEmpty());
        QTRY_VERIFY(!channel.overdue([](quint64 frame) { return frame == 1; }).isEmpty());
        channel.setReplyDeadline(TestWait::kEvent);
        channel.uploadEnded(first, last);
        if (overdue == QLatin1String("any"))
            QVERIFY(!channel.overdue().isEmpty());
        else
            QCOMPARE(channel.overdue(), overdue);
        // A deadline held by the frame it went in is not overdue.
        QVERIFY(channel.overdue([](quint64) { return true; }).isEmpty());

        // The text's answer settles its message; the statistics name none.
        channel.dispatch({{"request_id", qint64(textId)}});
        QCOMPARE(settled, QList<quint64>({9}));
    }
};

VARNO_REGISTER_TEST(TestRequestChannel)
#include "tst_requestchannel.moc"
