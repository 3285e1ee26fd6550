/*
 * Checks that a ChatWindowInfo comes back from a QVariant with its text intact and its edited
 * message still the same object, and that freshly constructed records start from their expected
 * defaults.
 */
#include "model/ChatWindowInfo.h"
#include "core/Helpers.h"
#include "model/HistoryRequest.h"
#include "model/Message.h"
#include "model/MessageData.h"
#include "tests/support/TestRegistry.h"

#include <QtTest>

class TestRecords : public QObject
{
    Q_OBJECT
private slots:
    void copiesShareTheEditedMessage()
    {
        ChatWindowInfo info;
        info.editingMessage = QSharedPointer<Message>(new Message(3), deleteLaterDeleter);
        info.text = "draft";
        // The QVariant holds its own copy of the struct, so equal addresses below mean the Message
        // is shared, not cloned.
        const QVariant carried = QVariant::fromValue(info);
        const ChatWindowInfo copy = carried.value<ChatWindowInfo>();
        QCOMPARE(copy.editingMessage.data(), info.editingMessage.data());
        QCOMPARE(copy.text, QString("draft"));
        QCOMPARE(copy.hkl, 0u);
    }

    void defaults()
    {
        const HistoryRequest hr;
        QVERIFY(hr.newerFirst);
        QVERIFY(!hr.above && !hr.inclusive);
        QCOMPARE(hr.boundedBy, 0ll);
        QVERIFY(hr.date.isNull());
        const MessageData d;
        QCOMPARE(d.chatId, 0u);
        QCOMPARE(d.fileProgress, 0.0f);
    }
};

VARNO_REGISTER_TEST(TestRecords)
#include "tst_records.moc"
