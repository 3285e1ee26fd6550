/*
 * Drives the history export and import dialog and the synchronisation window through their child
 * widgets, and checks what a user would see. The export cases are table rows: a file in a
 * temporary directory plays the existing history, a watcher answers the message boxes while OK is
 * clicked, and the boxes seen and the dialog's result are compared with the row. The progress
 * cases lead one window through waiting, counting, finished and failed. Their steps depend on each
 * other, since most checks read the state that the step before left behind.
 */
#include "ui/dialogs/ExportDialog.h"
#include "ui/dialogs/HistoryProgressWidget.h"

#include "tests/support/ModalAnswer.h"
#include "tests/support/TestRegistry.h"
#include "ui/dialogs/SecureLineEdit.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <tuple>
#include "tests/support/Waits.h"

// There are no data members and each slot builds its own widgets, so no state passes from one test
// to the next.
class TestHistoryDialogs : public QObject
{
    Q_OBJECT

private:
    // The progress window's bar, text, OK and Cancel.
    static std::tuple<QProgressBar*, QLabel*, QPushButton*, QPushButton*> partsOf(HistoryProgressWidget& widget)
    {
        // The buttons are told apart only by their order among the window's children, OK before
        // Cancel. Creating them the other way round in the window would swap the two in the tests.
        const QList<QPushButton*> buttons = widget.findChildren<QPushButton*>();
        return {widget.findChild<QProgressBar*>(), widget.findChild<QLabel*>(), buttons.value(0), buttons.value(1)};
    }

private slots:
    void exportAndImportChecks_data()
    {
        QTest::addColumn<bool>("import");
        QTest::addColumn<QString>("path"); // "@" is an existing file
        QTest::addColumn<QString>("passphrase");
        // 0 stands for a box without a Yes or No choice; the test then clicks OK in it.
        QTest::addColumn<int>("answer");
        // Texts of the boxes in the order they appear; an empty list means that none may be shown.
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<bool>("accepted");
        const QString noPath = "File path cannot be empty";
        // The "@" stays in the expected text too, because the temporary directory does not exist
        // yet when the rows are built.
        const QString replace = "File \"@\" already exist\nReplace it?";
        QTest::newRow("export, no path") << false << "" << "secret" << 0 << QStringList{noPath} << false;
        // The passphrase is empty here as well, yet one box is expected: the path is checked first
        // and the checks stop at the first failure.
        QTest::newRow("import, no path") << true << "" << "" << 0 << QStringList{noPath} << false;
        QTest::newRow("export, no passphrase") << false << "@.new" << "" << 0
                                              << QStringList{"Passphrase cannot be empty"} << false;
        QTest::newRow("import, no passphrase") << true << "@" << "" << 0
                                              << QStringList{"Passphrase cannot be empty"} << false;
        QTest::newRow("export, new file") << false << "@.new" << "secret" << 0 << QStringList{} << true;
        // The next two rows expect the same question, and the answer alone decides whether the
        // dialog is accepted.
        QTest::newRow("export, replace no") << false << "@" << "secret" << int(QMessageBox::No)
                                           << QStringList{replace} << false;
        QTest::newRow("export, replace yes") << false << "@" << "secret" << int(QMessageBox::Yes)
                                            << QStringList{replace} << true;
        // An existing file makes an export ask, but for an import it is the normal case. The
        // Cyrillic passphrase also tests the encoding: its 6 letters have to come back as 12 bytes
        // of UTF-8.
        QTest::newRow("import never asks") << true << "@" << "пароль" << 0 << QStringList{} << true;
    }

    void exportAndImportChecks()
    {
        QFETCH(bool, import);
        QFETCH(QString, path);
        QFETCH(QString, passphrase);
        QFETCH(int, answer);
        QFETCH(QStringList, boxes);
        QFETCH(bool, accepted);
        QTemporaryDir dir;
        const QString existing = dir.filePath("history.sqlite");
        // An empty file is enough, as only its existence matters. The unnamed QFile closes at the
        // end of the statement, and the file stays until dir is destroyed.
        QFile(existing).open(QIODevice::WriteOnly);
        // "@.new" becomes ".../history.sqlite.new", a path in the same directory that nobody has
        // created, so the export has nothing to replace.
        path.replace('@', existing);
        for (QString& text : boxes)
            text.replace('@', existing);

        ExportDialog dialog(import);
        QCOMPARE(dialog.windowTitle(), import ? QString("Import message history") : QString("Export message history"));
        dialog.findChild<QLineEdit*>("pathEdit")->setText(path);
        dialog.findChild<SecureLineEdit*>("passphraseEdit")->securePaste(passphrase);
        QStringList shown;
        // The watcher has to be in place before OK is clicked: a modal box can hold up click()
        // until it is answered, and code placed after the click would come too late.
        const ModalAnswer::Watch watch = ModalAnswer::each<QMessageBox>([&shown, answer](QMessageBox* box) {
            shown << box->text();
            // button() returns null for a button the box lacks, so a row may only name an answer
            // that its box offers.
            box->button(answer ? QMessageBox::StandardButton(answer) : QMessageBox::Ok)->click();
        });
        dialog.show();
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(shown, boxes);
        QCOMPARE(dialog.result() == QDialog::Accepted, accepted);
        // result() is Rejected before any decision too, so visibility is what shows that a refused
        // dialog stays open for another try.
        QCOMPARE(dialog.isVisible(), !accepted);
        if (accepted) {
            QCOMPARE(dialog.getPath(), path); // the path that was checked, typed or browsed
            // Compared by pointer and length, so the test needs no terminating zero; secret stays
            // alive while the bytes are copied out of it.
            const SecureBuffer secret = dialog.getPassphrase();
            QCOMPARE(QByteArray(secret.data(), int(secret.size())), passphrase.toUtf8());
        }
    }

    void progressStates()
    {
        HistoryProgressWidget widget;
        widget.show();
        const auto [bar, label, ok, cancel] = partsOf(widget);
        QVERIFY(!ok->isVisible() && cancel->isVisible());
        QSignalSpy started(&widget, &HistoryProgressWidget::started);

        widget.addToProgress(3); // before any count: from zero
        QCOMPARE(bar->value(), 3);
        widget.setProgress(10, 10); // equal counts: still synchronising, full bar
        QCOMPARE(bar->value(), 10);
        // Two progress calls have been made, but the signal came once: it marks the start of a
        // run, not each update.
        QCOMPARE(started.count(), 1);
        QVERIFY(bar->isVisible() && cancel->isVisible() && !ok->isVisible());
        widget.addToProgress(5); // past the maximum: ignored by the bar
        QCOMPARE(bar->value(), 10);
        widget.setProgress(10, 11); // more local than on the server: finished
        QVERIFY(!bar->isVisible() && !cancel->isVisible() && ok->isVisible());
        QCOMPARE(label->text(), QString("Your local history has been successfully synchronized with the server"));
        // Shown whole, not cut at the window's edge.
        const auto whole = [label] {
            // Lays the text out again, wrapped at the label's inner width. If the label is too low
            // for its lines, the resulting rectangle is taller than the room and the check fails.
            const QRect room = label->contentsRect();
            return room.contains(label->fontMetrics().boundingRect(room, Qt::TextWordWrap, label->text()));
        };
        // Polled, because hiding and showing widgets only posts a layout request, and the label
        // gets its final size when the event loop handles it.
        QTRY_VERIFY(whole());
        widget.setProgress(20, 4); // a new run brings the synchronising look back
        QCOMPARE(started.count(), 2);
        QVERIFY(bar->isVisible() && cancel->isVisible() && !ok->isVisible());
        QCOMPARE(label->text(), QString("History is being synchronized, please wait"));
    }

    // A sync that did not happen says why, with OK, never the success text;
    // the next one asked starts from the waiting look.
    void failedSyncSaysWhy()
    {
        HistoryProgressWidget widget;
        widget.show();
        const auto [bar, label, ok, cancel] = partsOf(widget);
        widget.setFailed("the connection was lost");
        QVERIFY(!bar->isVisible() && !cancel->isVisible() && ok->isVisible());
        QCOMPARE(label->text(), QString("History could not be synchronized: the connection was lost"));
        QSignalSpy stopped(&widget, &HistoryProgressWidget::stopped);
        QTest::keyClick(&widget, Qt::Key_Escape); // OK: nothing to stop
        QCOMPARE(stopped.count(), 0);
        QVERIFY(!widget.isVisible());
        // The same window is used again, so setWaiting has to undo both the buttons and the text
        // that the failure left.
        widget.setWaiting();
        widget.show();
        QVERIFY(cancel->isVisible() && !ok->isVisible());
        QCOMPARE(label->text(), QString("History is being synchronized, please wait"));
    }

    void cancelStopsBeforeClosing()
    {
        HistoryProgressWidget widget;
        widget.show();
        bool visibleAtStop = false;
        // The order shows only from inside the signal: the slot notes whether the window is still
        // visible while stopped is being emitted. After click() returns, it is hidden either way.
        connect(&widget, &HistoryProgressWidget::stopped, this, [&] { visibleAtStop = widget.isVisible(); });
        QSignalSpy stopped(&widget, &HistoryProgressWidget::stopped);
        widget.findChildren<QPushButton*>().value(1)->click();
        QCOMPARE(stopped.count(), 1);
        QVERIFY(visibleAtStop);
        QVERIFY(!widget.isVisible());
    }

    // Escape is Cancel while the history downloads (it stops), OK once done.
    void escapeCancelsOrCloses_data()
    {
        QTest::addColumn<bool>("finished");
        // How often a single Escape may emit stopped.
        QTest::addColumn<int>("stops");
        QTest::newRow("downloading") << false << 1;
        QTest::newRow("finished") << true << 0;
    }
    void escapeCancelsOrCloses()
    {
        QFETCH(bool, finished);
        QFETCH(int, stops);
        HistoryProgressWidget widget;
        // Counts of 10 and 2 put the window in its synchronising state; setFinished() then ends
        // that state in the second row.
        widget.setProgress(10, 2);
        if (finished)
            widget.setFinished();
        widget.show();
        // The spy starts after the state is set up, so it counts nothing but what Escape causes.
        QSignalSpy stopped(&widget, &HistoryProgressWidget::stopped);
        QTest::keyClick(&widget, Qt::Key_Escape);
        QCOMPARE(stopped.count(), stops);
        QVERIFY(!widget.isVisible());
    }
};

VARNO_REGISTER_TEST(TestHistoryDialogs)
#include "tst_historydialogs.moc"
