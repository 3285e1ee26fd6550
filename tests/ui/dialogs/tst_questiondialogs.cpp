/*
 * Checks three windows: a question whose two buttons are named by the caller, the frameless
 * welcome window and the fixed-size waiting box. The first two are run with exec() and ended by a
 * click queued on a zero timer, while the waiting box is only built and inspected.
 */
#include "ui/dialogs/CustomButtonNameQuestionDialog.h"
#include "ui/dialogs/WaitingDialog.h"
#include "ui/dialogs/welcomeWindow.h"

#include "tests/support/TestRegistry.h"

#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QtTest>

class TestQuestionDialogs : public QObject
{
    Q_OBJECT

private slots:
    void questionButtons_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("result");
        QTest::newRow("first accepts") << 0 << int(QDialog::Accepted);
        QTest::newRow("second rejects") << 1 << int(QDialog::Rejected);
    }

    void questionButtons()
    {
        QFETCH(int, button);
        QFETCH(int, result);
        CustomButtonNameQuestionDialog dialog;
        // findChildren() lists the buttons in child order, so the index in the data rows means
        // first or second button, whatever the texts are.
        const QList<QPushButton*> buttons = dialog.findChildren<QPushButton*>();
        QCOMPARE(buttons.size(), 2);
        // The buttons start without text, so a caller has to name both before showing the dialog.
        QVERIFY(buttons[0]->text().isEmpty() && buttons[1]->text().isEmpty());
        dialog.setButtonTexts(QStringLiteral("Keep"), QStringLiteral("Discard"));
        dialog.setQuestion(QStringLiteral("Keep the draft?"));
        QCOMPARE(buttons[0]->text(), QStringLiteral("Keep"));
        QCOMPARE(dialog.findChild<QLabel*>()->text(), QStringLiteral("Keep the draft?"));
        QVERIFY(!dialog.testAttribute(Qt::WA_QuitOnClose));
        // The click is queued before exec() because exec() doesn't return until a button ends the
        // dialog.
        QTimer::singleShot(0, buttons[button], &QPushButton::click);
        QCOMPARE(dialog.exec(), result);
    }

    void welcomeClosesWithOkAndResizes()
    {
        welcomeWindow welcome;
        QVERIFY(welcome.windowFlags() & Qt::FramelessWindowHint);
        // A frameless window has no border to drag, so the size grip is what lets the user resize
        // it.
        QVERIFY(welcome.isSizeGripEnabled());
        QCOMPARE(welcome.size(), QSize(300, 600));
        const QString text = welcome.findChild<QTextBrowser*>()->toPlainText();
        QVERIFY(text.contains(QStringLiteral("Welcome to Varno!")));
        QVERIFY(text.contains(QStringLiteral("There is no way to recover the password")));
        auto* ok = welcome.findChild<QPushButton*>(QStringLiteral("updateButton"));
        QTimer::singleShot(0, ok, &QPushButton::click);
        QCOMPARE(welcome.exec(), int(QDialog::Accepted));
    }

    void waitingBoxHasNoWayOut()
    {
        WaitingDialog box(QStringLiteral("Removing local history, please wait..."));
        QVERIFY(!(box.windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint)));
        // Equal minimum and maximum sizes fix the box at 400 by 150.
        QCOMPARE(box.minimumSize(), QSize(400, 150));
        QCOMPARE(box.maximumSize(), QSize(400, 150));
        QCOMPARE(box.findChild<QLabel*>()->text(), QStringLiteral("Removing local history, please wait..."));
    }
};

VARNO_REGISTER_TEST(TestQuestionDialogs)
#include "tst_questiondialogs.moc"
