/*
 * Drives a CustomTextEdit directly, without a chat around it, and watches what it signals. Setting
 * the message lifetime from code must stay silent, while choosing a menu entry reports the new
 * value once. The paste tests go through a small subclass that calls the box's own insert handler,
 * and the rest cover locking and leaving edit mode. The signal spies are attached just before the
 * step under test, because a spy counts what is emitted from then on.
 */
#include "core/Helpers.h"
#include "ui/chat/CustomTextEdit.h"

#include "tests/support/TestRegistry.h"

#include <QAction>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QtTest>

namespace {
// Reaches the paste path the way a paste does.
class PastingBox : public CustomTextEdit
{
public:
    void paste(const QString& text)
    {
        // The data may live on the stack because the insert handler is done with it before this
        // method returns.
        QMimeData data;
        data.setText(text);
        insertFromMimeData(&data);
    }
};
} // namespace

class TestCustomTextEdit : public QObject
{
    Q_OBJECT
private slots:
    void showingALifetimeReportsNothing_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("checked"); // entry position, -1 none
        QTest::addColumn<QString>("label");
        QTest::newRow("not limited") << 0 << 0 << QString();
        QTest::newRow("one hour") << 3600 << 5 << durationToString(3600, false);
        // 7200 seconds matches no menu entry, so no action may be checked and the label stays
        // empty, as it does for 0.
        QTest::newRow("no such entry") << 7200 << -1 << QString();
    }

    void showingALifetimeReportsNothing()
    {
        QFETCH(int, seconds);
        QFETCH(int, checked);
        QFETCH(QString, label);
        CustomTextEdit box;
        QSignalSpy reported(&box, &CustomTextEdit::timerValueUpdated);
        box.setTimerValue(seconds);
        QCOMPARE(reported.count(), 0);
        const QList<QAction*> actions = box.lifetimeActions();
        QCOMPARE(actions.size(), 9);
        // With checked at -1 the comparison is false for each index, so the same loop also proves
        // that nothing is checked.
        for (int i = 0; i < actions.size(); ++i)
            QCOMPARE(actions.at(i)->isChecked(), i == checked);
        QCOMPARE(box.lifetimeLabel()->text(), label);
    }

    void choosingALifetimeReportsIt()
    {
        CustomTextEdit box;
        box.setTimerValue(0);
        QSignalSpy reported(&box, &CustomTextEdit::timerValueUpdated);
        // Entry 5 is the one-hour entry, the same position the "one hour" row expects to be
        // checked for 3600.
        box.lifetimeActions().at(5)->trigger();
        QCOMPARE(reported.count(), 1);
        QCOMPARE(reported.at(0).at(0).toUInt(), 3600u);
        QCOMPARE(box.lifetimeLabel()->text(), durationToString(3600, false));
        box.lifetimeActions().at(5)->trigger(); // already chosen
        QCOMPARE(reported.count(), 1);
    }

    void pastingADialogueKey_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<uint>("blockedFor");
        QTest::newRow("lower case key") << "ab12cd" << 7u;
        QTest::newRow("upper case key") << "AB12CD" << 7u;
        // The text must be the key and nothing more, in either case: a line break at the end is
        // enough to let the paste through.
        QTest::newRow("trailing line break") << "ab12cd\n" << 0u;
        QTest::newRow("key of no one") << "FFFF" << 0u;
        QTest::newRow("other text") << "hello" << 0u;
    }

    void pastingADialogueKey()
    {
        QFETCH(QString, text);
        QFETCH(uint, blockedFor);
        PastingBox box;
        // The filter's keys are in mixed and lower case while the rows paste other cases, so a
        // match depends on ignoring case. The value 0 stands for a key that blocks nothing, which
        // is why "FFFF" is inserted.
        box.setInsertFilter({{QStringLiteral("Ab12Cd"), 7}, {QStringLiteral("ffff"), 0}});
        QSignalSpy filtered(&box, &CustomTextEdit::insertFiltered);
        box.paste(text);
        QCOMPARE(filtered.count(), blockedFor ? 1 : 0);
        if (blockedFor)
            QCOMPARE(filtered.at(0).at(0).toUInt(), blockedFor);
        QCOMPARE(box.toPlainText(), blockedFor ? QString() : text);
    }

    void lockKeepsTheFont()
    {
        CustomTextEdit box;
        QFont font(QStringLiteral("Liberation Serif"));
        font.setPixelSize(21);
        box.setFont(font);
        box.lock();
        QVERIFY(box.isLocked());
        QVERIFY(!box.stickerButton()->isEnabled());
        QVERIFY(!box.lifetimeButton()->isEnabled());
        // QFont gives -1 as pixel size once a font is sized in points, so this also notices a lock
        // that sets the font anew that way.
        QCOMPARE(box.font().pixelSize(), 21);
        box.unlock();
        QVERIFY(!box.isLocked());
        QVERIFY(box.stickerButton()->isEnabled());
    }

    void leavingEditModeClearsSilently()
    {
        CustomTextEdit box;
        box.setEditingMessage(QSharedPointer<Message>::create(3));
        box.setPlainText(QStringLiteral("draft"));
        // The spy comes after the draft is set, so the one change it could count is the clearing
        // itself.
        QSignalSpy changed(&box, &QTextEdit::textChanged);
        box.setEditMode(false);
        QVERIFY(!box.isEditing());
        QVERIFY(box.toPlainText().isEmpty());
        QCOMPARE(changed.count(), 0);
    }
};

VARNO_REGISTER_TEST(TestCustomTextEdit)
#include "tst_customtextedit.moc"
