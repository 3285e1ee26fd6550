#include "ui/main/Popup.h"
#include "ui/main/TrayPopupWidget.h"

#include "tests/support/TestRegistry.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTextBrowser>
#include <QtTest>
#include "tests/support/Waits.h"

namespace {
QStringList titles(const TrayPopupWidget& stack)
{
    QStringList all;
    for (const Popup* popup : stack.popups())
        all << popup->title();
    return all;
}
} // namespace

// The stack of notification popups: at most six, oldest first out, each
// found again by its message's server id.
class TestTrayPopup : public QObject
{
    Q_OBJECT
private slots:
    void atMostSixOldestGoesFirst()
    {
        TrayPopupWidget stack;
        stack.setTimeToClose(0);
        for (int i = 1; i <= 7; ++i)
            stack.addPopup(QString::number(i), QStringLiteral("text"), QString(), quint64(i));
        QCOMPARE(titles(stack), (QStringList{"2", "3", "4", "5", "6", "7"}));
        QVERIFY(stack.isVisible());
        QVERIFY(stack.hideAllButton()->isVisible());
        QCOMPARE(stack.height(), 6 * Popup::popupHeight + 45);

        stack.setMaximumPopups(2);
        stack.addPopup(QStringLiteral("8"), QStringLiteral("text"));
        QCOMPARE(titles(stack), (QStringList{"7", "8"}));

        stack.hideAllButton()->click();
        QTRY_VERIFY(stack.popups().isEmpty());
        QTRY_VERIFY(!stack.isVisible());
    }

    void popupClosesByItself()
    {
        TrayPopupWidget stack;
        stack.setTimeToClose(1);
        stack.addPopup(QStringLiteral("Bob"), QStringLiteral("hi"));
        QCOMPARE(stack.popups().size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(stack.popups().isEmpty(), TestWait::kEvent);
        QTRY_VERIFY(!stack.isVisible());
    }

    // Edits and removals reach the popups of their server id only; a popup
    // of a message without one (0) is never matched by a real id.
    void editedAndRemovedMessages()
    {
        TrayPopupWidget stack;
        stack.setTimeToClose(0);
        stack.addPopup(QStringLiteral("a"), QStringLiteral("first"), QString(), 10);
        stack.addPopup(QStringLiteral("b"), QStringLiteral("unsent"), QString(), 0);
        stack.addPopup(QStringLiteral("c"), QStringLiteral("third"), QString(), 12);
        stack.editPopup(10, QStringLiteral("first, edited"));
        QCOMPARE(stack.popups().at(0)->shownText(), QStringLiteral("first, edited"));
        QCOMPARE(stack.popups().at(1)->shownText(), QStringLiteral("unsent"));
        stack.closePopup(12);
        stack.closePopup(11);
        QTRY_COMPARE(titles(stack), (QStringList{"a", "b"}));
        stack.clear();
        QTRY_VERIFY(stack.popups().isEmpty());
    }

    // Texts and names come from other people and show as typed.
    void plainTextWithTheSender_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("dialogue") << QString() << QStringLiteral("hello") << QStringLiteral("hello");
        QTest::newRow("group") << QStringLiteral("Ann") << QStringLiteral("hello") << QStringLiteral("Ann: hello");
        QTest::newRow("markup") << QStringLiteral("<i>Eve</i>") << QStringLiteral("<b>x</b><img src=y>")
                                << QStringLiteral("<i>Eve</i>: <b>x</b><img src=y>");
    }

    void plainTextWithTheSender()
    {
        QFETCH(QString, username);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        TrayPopupWidget stack;
        stack.addPopup(QStringLiteral("<b>Title</b>"), text, username);
        QCOMPARE(stack.popups().at(0)->shownText(), shown);
        QCOMPARE(stack.popups().at(0)->title(), QStringLiteral("<b>Title</b>"));
    }

    void clickReportsTheChat()
    {
        TrayPopupWidget stack;
        QSignalSpy clicked(&stack, &TrayPopupWidget::clicked);
        stack.addPopup(QStringLiteral("Bob"), QStringLiteral("hi"), QString(), 5, QVariant::fromValue(42u));
        Popup* popup = stack.popups().at(0);
        QTest::mouseClick(popup->findChild<QTextBrowser*>()->viewport(), Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.at(0).at(0).toUInt(), 42u);
        QTRY_VERIFY(stack.popups().isEmpty());
    }
};

VARNO_REGISTER_TEST(TestTrayPopup)
#include "tst_traypopup.moc"
