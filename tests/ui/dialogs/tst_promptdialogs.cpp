/*
 * Opens the prompt dialogs modally and checks both the code exec() returns and what the dialog's
 * getters give afterwards. exec() blocks, so a test hands runAndFinish() a callback that presses a
 * button, sends a key or closes the window from inside the dialog's own event loop. Settings made
 * before exec() and values read after it go through the same stack object, which shows that a
 * dialog keeps its state once it is hidden.
 */
#include "ui/dialogs/CalendarWidget.h"
#include "ui/dialogs/ChatTitleValidator.h"
#include "ui/dialogs/CheckBoxDialog.h"
#include "ui/dialogs/MyDialog.h"
#include "ui/dialogs/ReportDialog.h"

#include "tests/support/TestRegistry.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include <functional>

namespace {
// Runs the dialog; `finish` ends it as soon as it shows.
int runAndFinish(QDialog& dialog, const std::function<void(QDialog&)>& finish)
{
    // A zero timer fires only once an event loop runs, and here that loop is the one exec()
    // starts, so it must be queued before the call. With the dialog as context, the callback is
    // dropped if the dialog dies first.
    QTimer::singleShot(0, &dialog, [&dialog, finish] { finish(dialog); });
    return dialog.exec();
}

void press(QDialog& dialog, QDialogButtonBox::StandardButton which)
{
    dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(which)->click();
}

// Types the text character by character as the line edit takes input.
QString typed(QLineEdit* edit, const QString& text)
{
    edit->clear();
    // insert() runs the validator on the result and a refused character leaves the text as it was,
    // while setText() would skip the validator. "a<b>;c" therefore goes a, a, ab, ab, ab, abc.
    for (const QChar c : text)
        edit->insert(QString(c));
    return edit->text();
}
} // namespace

class TestPromptDialogs : public QObject
{
    Q_OBJECT

private slots:
    void checkBoxDialogEnds_data()
    {
        // The number selects the case in the switch of checkBoxDialogEnds(), where 3 falls to the
        // default branch.
        QTest::addColumn<int>("way");
        QTest::addColumn<int>("result");
        QTest::newRow("ok") << 0 << int(QDialog::Accepted);
        QTest::newRow("cancel") << 1 << int(QDialog::Rejected);
        QTest::newRow("escape") << 2 << int(QDialog::Rejected);
        QTest::newRow("window closed") << 3 << int(QDialog::Rejected);
    }

    void checkBoxDialogEnds()
    {
        QFETCH(int, way);
        QFETCH(int, result);
        CheckBoxDialog dialog;
        dialog.setText(QStringLiteral("Delete <b>message</b>"));
        dialog.setCheckBoxText(QStringLiteral("Delete message for all participants?"));
        dialog.setChecked(true);
        QCOMPARE(dialog.findChild<QLabel*>()->text(), QStringLiteral("Delete <b>message</b>"));
        // In plain text format the tags show as typed, so text that holds markup can't change how
        // the question looks.
        QCOMPARE(dialog.findChild<QLabel*>()->textFormat(), Qt::PlainText);
        QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
        const int answer = runAndFinish(dialog, [way](QDialog& d) {
            switch (way) {
            case 0: press(d, QDialogButtonBox::Ok); break;
            case 1: press(d, QDialogButtonBox::Cancel); break;
            case 2: QTest::keyClick(&d, Qt::Key_Escape); break;
            default: d.close();
            }
        });
        QCOMPARE(answer, result);
        // The box keeps its tick however the dialog ended, so a caller must look at the exec()
        // result before acting on isChecked().
        QVERIFY(dialog.isChecked());
    }

    void hiddenCheckBoxKeepsLastSetting()
    {
        CheckBoxDialog dialog;
        dialog.setCheckBoxVisible(false);
        QVERIFY(!dialog.isChecked());
        dialog.setChecked(true);
        runAndFinish(dialog, [](QDialog& d) {
            // isVisible() is false for any child of a dialog that is not shown, so this is checked
            // while exec() runs. The label being visible proves that only the box is hidden.
            QVERIFY(!d.findChild<QCheckBox*>()->isVisible());
            QVERIFY(d.findChild<QLabel*>()->isVisible());
            press(d, QDialogButtonBox::Ok);
        });
        QVERIFY(dialog.isChecked());
    }

    void calendarEndsToday()
    {
        CalendarWidget dialog;
        QCalendarWidget* calendar = dialog.calendarWidget();
        QCOMPARE(calendar->maximumDate(), QDate::currentDate());
        QCOMPARE(dialog.getDate(), QDate::currentDate());
        // Three days ahead lies past the maximum date, so the selection has to stay on today.
        calendar->setSelectedDate(QDate::currentDate().addDays(3));
        QCOMPARE(dialog.getDate(), QDate::currentDate());
        calendar->setSelectedDate(QDate::currentDate().addDays(-40));
        QCOMPARE(runAndFinish(dialog, [](QDialog& d) { press(d, QDialogButtonBox::Ok); }), int(QDialog::Accepted));
        QCOMPARE(dialog.getDate(), QDate::currentDate().addDays(-40));
    }

    void chatTitleValidator_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("kept");
        const QString seventy(70, QLatin1Char('a'));
        // The 71st character is a different letter, so the comparison also shows that the first
        // seventy were kept and not the last.
        QTest::newRow("seventy kept, 71st refused") << seventy + QStringLiteral("b") << seventy;
        QTest::newRow("signs and cyrillic") << QStringLiteral("Team #1 [a-b] (x), \u0451@+.") << QStringLiteral("Team #1 [a-b] (x), \u0451@+.");
        QTest::newRow("outside the set") << QStringLiteral("a<b>;c") << QStringLiteral("abc");
    }

    void chatTitleValidator()
    {
        QFETCH(QString, input);
        QFETCH(QString, kept);
        MyDialog dialog;
        dialog.setTexts(QStringLiteral("Create chat"), QStringLiteral("Chat title:"));
        auto* validator = new ChatTitleValidator;
        dialog.setValidator(validator);
        // The validator is created without a parent, and setValidator() has to give it to the line
        // edit, which then deletes it with its other children.
        QCOMPARE(validator->parent(), dialog.lineEdit());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Create chat"));
        QCOMPARE(typed(dialog.lineEdit(), input), kept);
        QCOMPARE(dialog.getText(), kept);
    }

    void emptyTextsAreAccepted()
    {
        MyDialog line;
        QCOMPARE(runAndFinish(line, [](QDialog& d) { press(d, QDialogButtonBox::Ok); }), int(QDialog::Accepted));
        QVERIFY(line.getText().isEmpty());
        ReportDialog report;
        QCOMPARE(report.windowTitle(), QStringLiteral("Report the bug"));
        QCOMPARE(runAndFinish(report, [](QDialog& d) { press(d, QDialogButtonBox::Ok); }), int(QDialog::Accepted));
        QVERIFY(report.getText().isEmpty());
    }

    void closingTheLastWindowKeepsTheProgram()
    {
        // Both prompts may be the only window on screen: closing one must not quit.
        QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);
        MyDialog line;
        ReportDialog report;
        QTest::keyClicks(report.editor(), QStringLiteral("crash"));
        // Return inside the editor must add a line and not trigger the dialog's default button.
        QTest::keyClick(report.editor(), Qt::Key_Return);
        QTest::keyClicks(report.editor(), QStringLiteral("on start"));
        QCOMPARE(report.getText(), QStringLiteral("crash\non start"));
        for (QDialog* dialog : {static_cast<QDialog*>(&line), static_cast<QDialog*>(&report)}) {
            QVERIFY(!dialog->testAttribute(Qt::WA_QuitOnClose));
            QCOMPARE(runAndFinish(*dialog, [](QDialog& d) { d.close(); }), int(QDialog::Rejected));
        }
        // Events left over from the two closes are handled before the count is read.
        QCoreApplication::processEvents();
        QCOMPARE(quitting.count(), 0);
    }
};

VARNO_REGISTER_TEST(TestPromptDialogs)
#include "tst_promptdialogs.moc"
